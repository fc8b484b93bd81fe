#include <signal.h>

#include "show/show.h"

int main(int argc, char** argv) {
    // A reader that has gone makes writes fail, which the run reports, instead of ending it.
    signal(SIGPIPE, SIG_IGN);
    return runShow(argc, argv);
}
