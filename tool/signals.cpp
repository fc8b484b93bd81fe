#include "tool/signals.h"

#include <signal.h>
#include <unistd.h>

#include <cstring>

namespace {

constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP};

bool installed = false;
sigset_t endingSet;
// Read by the handler, so only ever changed while the signals are held.
char temporaryPath[64];
volatile sig_atomic_t temporaryNoted = 0;

// Only async-signal-safe calls from here on.
void onEndingSignal(int sig) {
    if (temporaryNoted != 0) {
        unlink(temporaryPath);
    }
    // Ends the process as the signal would have without a handler: the status tells.
    struct sigaction original = {};
    original.sa_handler = SIG_DFL;
    sigemptyset(&original.sa_mask);
    sigaction(sig, &original, nullptr);
    raise(sig);
    sigset_t just;
    sigemptyset(&just);
    sigaddset(&just, sig);
    sigprocmask(SIG_UNBLOCK, &just, nullptr);
}

}  // namespace

void installSignalHandlers() {
    signal(SIGPIPE, SIG_IGN);
    sigemptyset(&endingSet);
    for (int sig : kEndingSignals) {
        sigaddset(&endingSet, sig);
    }
    struct sigaction action = {};
    action.sa_handler = onEndingSignal;
    action.sa_mask = endingSet;  // one handler at a time
    for (int sig : kEndingSignals) {
        struct sigaction before;
        if (sigaction(sig, nullptr, &before) == 0 && before.sa_handler != SIG_IGN) {
            sigaction(sig, &action, nullptr);
        }
    }
    installed = true;
}

void holdSignals() {
    if (installed) {
        sigprocmask(SIG_BLOCK, &endingSet, nullptr);
    }
}

void releaseSignals() {
    if (installed) {
        sigprocmask(SIG_UNBLOCK, &endingSet, nullptr);
    }
}

void noteTemporary(const char* path) {
    std::strncpy(temporaryPath, path, sizeof temporaryPath - 1);
    temporaryPath[sizeof temporaryPath - 1] = '\0';
    temporaryNoted = 1;
}

void forgetTemporary() {
    temporaryNoted = 0;
}
