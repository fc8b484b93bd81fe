// Standard output for trelk-show: every write is checked, and the first failure is kept so
// that the run can stop and say so once.
#pragma once

#include <cstddef>

namespace show {

void out(const char* format, ...) __attribute__((format(printf, 1, 2)));
void outBytes(const char* data, std::size_t length);
// Whether a write to standard output has failed since the last resetOut.
bool outFailed();
// Flushes; false when output was lost, after saying so on standard error once unless
// the reader of a pipe has gone.
bool finishOut();
void resetOut();

}  // namespace show
