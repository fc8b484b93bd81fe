/*
 * Installs the signal handlers before the run can create any file.
 */
#include "tool/run.h"
#include "tool/signals.h"

int main(int argc, char** argv) {
    installSignalHandlers();
    return runTrelk(argc, argv);
}
