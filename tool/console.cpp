/*
 * Remembers the first failure of standard output in stdoutError, so callers of say need not check
 * each line; finishConsole turns it into one message and a false result.
 */
#include "tool/console.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

int stdoutError = 0;  // errno of the first failed write to standard output

void noteStdout(bool failed) {
    if (failed && stdoutError == 0) {
        stdoutError = errno != 0 ? errno : EIO;
    }
}

}  // namespace

void say(const char* format, ...) {
    va_list args;
    va_start(args, format);
    // A failure that sets no errno would otherwise be recorded with a stale value; zero makes
    // noteStdout fall back to EIO.
    errno = 0;
    int rc = std::vprintf(format, args);
    va_end(args);
    noteStdout(rc < 0 || std::ferror(stdout));
}

void complain(const char* format, ...) {
    errno = 0;
    noteStdout(std::fflush(stdout) != 0);
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
}

bool finishConsole() {
    errno = 0;
    noteStdout(std::fflush(stdout) != 0 || std::ferror(stdout));
    if (stdoutError != 0) {
        std::fprintf(stderr, "trelk: cannot write standard output: %s\n",
                     std::strerror(stdoutError));
        return false;
    }
    return true;
}

void resetConsole() {
    stdoutError = 0;
    std::clearerr(stdout);
}
