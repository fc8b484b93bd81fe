#include <signal.h>

#include "show/show.h"

int main(int argc, char** argv) {
    // A reader that has gone makes writes fail with EPIPE, which ends the run quietly with
    // status 1, instead of the signal ending it.
    signal(SIGPIPE, SIG_IGN);
    return runShow(argc, argv);
}
