// Preloaded into trelk-show or trelk by a test. With TRELK_READ_LOG set, it counts the
// calls to pread and preadv and the bytes they return, and writes "CALLS BYTES" to that
// file at exit.
#include <dlfcn.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <unistd.h>

namespace {

long long calls = 0, bytes = 0;

using PreadFn = ssize_t (*)(int, void*, size_t, off_t);

ssize_t tally(ssize_t n) {
    ++calls;
    if (n > 0) {
        bytes += n;
    }
    return n;
}

ssize_t counted(const char* name, int fd, void* buf, size_t count, off_t offset) {
    static PreadFn real = reinterpret_cast<PreadFn>(dlsym(RTLD_NEXT, name));
    return tally(real(fd, buf, count, offset));
}

using PreadvFn = ssize_t (*)(int, const iovec*, int, off_t);

ssize_t countedV(const char* name, int fd, const iovec* parts, int count, off_t offset) {
    static PreadvFn real = reinterpret_cast<PreadvFn>(dlsym(RTLD_NEXT, name));
    return tally(real(fd, parts, count, offset));
}

__attribute__((destructor)) void report() {
    const char* log = getenv("TRELK_READ_LOG");
    if (log == nullptr) {
        return;
    }
    FILE* f = fopen(log, "w");
    if (f != nullptr) {
        fprintf(f, "%lld %lld\n", calls, bytes);
        fclose(f);
    }
}

}  // namespace

extern "C" ssize_t pread(int fd, void* buf, size_t count, off_t offset) {
    return counted("pread", fd, buf, count, offset);
}

extern "C" ssize_t pread64(int fd, void* buf, size_t count, off_t offset) {
    return counted("pread64", fd, buf, count, offset);
}

extern "C" ssize_t preadv(int fd, const iovec* parts, int count, off_t offset) {
    return countedV("preadv", fd, parts, count, offset);
}

extern "C" ssize_t preadv64(int fd, const iovec* parts, int count, off_t offset) {
    return countedV("preadv64", fd, parts, count, offset);
}
