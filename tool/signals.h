// Signals: a closed standard output, and interrupts while a named temporary file exists.
#pragma once

// Ignores SIGPIPE, so that writes to a standard output whose reader has gone fail like
// any other lost output, and makes SIGINT, SIGTERM and SIGHUP remove the temporary file
// being written before they end the process. A signal ignored at start stays ignored.
// For the program only: a harness that runs the tool in its own process keeps its own.
void installSignalHandlers();

// Between these two, the signals above wait instead of cutting a step short. Nothing is
// held until the handlers are installed.
void holdSignals();
void releaseSignals();

// The named temporary file that a signal removes; both called while signals are held.
void noteTemporary(const char* path);
void forgetTemporary();
