// Preloaded into trelk by a test: records the path and flags of every file it opens.
#include <dlfcn.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

namespace {

void record(const char* path, int flags) {
    const char* log = getenv("TRELK_OPEN_LOG");
    if (log == nullptr || path == nullptr) {
        return;
    }
    using OpenFn = int (*)(const char*, int, ...);
    static OpenFn realOpen = reinterpret_cast<OpenFn>(dlsym(RTLD_NEXT, "open"));
    int fd = realOpen(log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        return;
    }
    char line[4200];
    int n = snprintf(line, sizeof line, "%d %s\n", flags & O_ACCMODE, path);
    if (n > 0 && write(fd, line, static_cast<size_t>(n)) < 0) {
        // nothing to do: the test sees the missing line
    }
    close(fd);
}

bool hasMode(int flags) {
    return (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE;
}

template <typename Fn>
Fn next(const char* name) {
    return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
}

}  // namespace

// Only the flags of a call that creates a file are followed by a mode.
#define TAKE_MODE(flags, mode)                       \
    mode_t mode = 0;                                 \
    if (hasMode(flags)) {                            \
        va_list ap;                                  \
        va_start(ap, flags);                         \
        mode = static_cast<mode_t>(va_arg(ap, int)); \
        va_end(ap);                                  \
    }

extern "C" {

int open(const char* path, int flags, ...) {
    TAKE_MODE(flags, mode);
    record(path, flags);
    return next<int (*)(const char*, int, ...)>("open")(path, flags, mode);
}

int open64(const char* path, int flags, ...) {
    TAKE_MODE(flags, mode);
    record(path, flags);
    return next<int (*)(const char*, int, ...)>("open64")(path, flags, mode);
}

int openat(int dir, const char* path, int flags, ...) {
    TAKE_MODE(flags, mode);
    record(path, flags);
    return next<int (*)(int, const char*, int, ...)>("openat")(dir, path, flags, mode);
}

FILE* fopen(const char* path, const char* how) {
    record(path, strchr(how, 'r') != nullptr && strchr(how, '+') == nullptr ? O_RDONLY : O_RDWR);
    return next<FILE* (*)(const char*, const char*)>("fopen")(path, how);
}

}  // extern "C"
