#include "show/out.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace show {

namespace {

int outError = 0;  // errno of the first failed write

void note(bool failed) {
    if (failed && outError == 0) {
        outError = errno != 0 ? errno : EIO;
    }
}

}  // namespace

void out(const char* format, ...) {
    if (outError != 0) {
        return;
    }
    va_list args;
    va_start(args, format);
    errno = 0;
    int rc = std::vprintf(format, args);
    va_end(args);
    note(rc < 0 || std::ferror(stdout));
}

void outBytes(const char* data, std::size_t length) {
    if (outError != 0) {
        return;
    }
    errno = 0;
    note(std::fwrite(data, 1, length, stdout) < length || std::ferror(stdout));
}

bool outFailed() {
    return outError != 0;
}

bool finishOut() {
    if (outError == 0) {
        errno = 0;
        note(std::fflush(stdout) != 0 || std::ferror(stdout));
    }
    // A reader that has gone (`trelk-show x.d88 | head`) wanted no more: said by the status
    // alone. Any other loss is said once.
    if (outError == EPIPE) {
        return false;
    }
    if (outError != 0) {
        std::fprintf(stderr, "trelk-show: cannot write standard output: %s\n",
                     std::strerror(outError));
        return false;
    }
    return true;
}

void resetOut() {
    outError = 0;
    std::clearerr(stdout);
}

}  // namespace show
