// Signals: a closed standard output, and runs stopped while a named temporary file exists.
#pragma once

// Ignores SIGPIPE, so that writes to a standard output whose reader has gone fail like
// any other lost output. Every other signal whose default ends the process and that comes
// from outside (SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM,
// SIGPROF, SIGXCPU, SIGXFSZ, SIGIO, SIGPWR, SIGSTKFLT and the real-time signals) removes
// the noted temporary file and then ends the process by that signal; those handlers are
// set when the first temporary is noted, as until then the default leaves nothing behind. Faults of
// the program's own (SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGTRAP, SIGSYS) keep their default,
// so that their core shows the fault as it was. A signal ignored at start stays ignored. For the
// program only: a harness that runs the tool in its own process keeps its own.
void installSignalHandlers();

// Between these two every signal that can be blocked waits instead of cutting a step
// short. Nothing is held until the handlers are installed.
void holdSignals();
void releaseSignals();

// The named temporary file that a signal removes; both called while signals are held.
void noteTemporary(const char* path);
void forgetTemporary();
