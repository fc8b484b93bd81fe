#include "tool/signals.h"

#include <signal.h>
#include <unistd.h>

#include <cstring>

namespace {

// Those whose default ends the process and that are sent from outside it; the real-time
// signals follow at run time.
constexpr int kEndingSignals[] = {
    SIGHUP,    SIGINT,    SIGQUIT, SIGTERM, SIGUSR1, SIGUSR2,
    SIGALRM,   SIGVTALRM, SIGPROF, SIGXCPU, SIGXFSZ, SIGIO,
#ifdef SIGPWR
    SIGPWR,
#endif
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
};

bool installed = false;
sigset_t allSignals;
sigset_t maskBeforeHold;  // what was blocked at start stays blocked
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

void catchUnlessIgnored(int sig, const struct sigaction& action) {
    struct sigaction before;
    if (sigaction(sig, nullptr, &before) == 0 && before.sa_handler != SIG_IGN) {
        sigaction(sig, &action, nullptr);
    }
}

// Until a temporary has a name, an ending signal's default leaves nothing behind, so a
// run that names none sets no handler (some ninety calls at start).
void catchEndingSignals() {
    static bool caught = false;
    if (!installed || caught) {
        return;
    }
    caught = true;
    struct sigaction action = {};
    action.sa_handler = onEndingSignal;
    action.sa_mask = allSignals;  // one handler at a time, and nothing else meanwhile
    for (int sig : kEndingSignals) {
        catchUnlessIgnored(sig, action);
    }
    for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) {
        catchUnlessIgnored(sig, action);
    }
}

}  // namespace

void installSignalHandlers() {
    signal(SIGPIPE, SIG_IGN);
    sigfillset(&allSignals);
    installed = true;
}

void holdSignals() {
    if (installed) {
        sigprocmask(SIG_BLOCK, &allSignals, &maskBeforeHold);
    }
}

void releaseSignals() {
    if (installed) {
        sigprocmask(SIG_SETMASK, &maskBeforeHold, nullptr);
    }
}

void noteTemporary(const char* path) {
    catchEndingSignals();
    std::strncpy(temporaryPath, path, sizeof temporaryPath - 1);
    temporaryPath[sizeof temporaryPath - 1] = '\0';
    temporaryNoted = 1;
}

void forgetTemporary() {
    temporaryNoted = 0;
}
