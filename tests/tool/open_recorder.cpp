// Preloaded into trelk by a test. With TRELK_OPEN_LOG set, it appends one line to that
// file for every call trelk makes that creates, writes, names or removes a file:
//   open ACCMODE TMPFILE PATH FD     (TMPFILE 1 for an unnamed file)
//   write FD BYTES NAMED             (NAMED: .trelk-* names in the current directory)
//   link FROM TO RESULT
//   rename FROM TO RESULT SIZE HEAD  (SIZE and first bytes, in hex, of TO before the call)
//   renameat2 FROM TO RESULT SIZE HEAD FLAGS
//   unlink PATH RESULT
// Standard output and standard error are left out. With TRELK_NO_TMPFILE set, opening an
// unnamed file fails as on a file system that has none. TRELK_RAISE_AFTER_LINK=SIGNAL
// sends trelk that signal as soon as it has linked a file under a temporary name, and
// TRELK_RAISE_IN_WRITE=SIGNAL just before it writes a file's data. TRELK_PAUSE_AFTER_LINK=
// "W R" stops it there instead: one byte is written to descriptor W, and trelk goes on
// once a byte can be read from R (or R is closed).
//
// TRELK_FAIL="KIND FILE NTH RESULT", several joined by ';', makes the NTH call of KIND
// (rename, renameat2, linkat, write or close) made for the FILE-th file trelk opens for
// writing fail with errno RESULT, a number. Counts start at 1 and start again with each
// file; write and close count only calls on that file's descriptor. FILE 0 is every file
// and NTH 0 every call, as on a file system that never has the call. For write, RESULT
// "short" writes half the bytes and "zero" none, and the call returns the count.
#include <dirent.h>
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

template <typename Fn>
Fn next(const char* name) {
    return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
}

// The recorder's own calls must not be counted or failed.
int realClose(int fd) {
    static auto fn = next<int (*)(int)>("close");
    return fn(fd);
}

ssize_t realWrite(int fd, const void* data, size_t len) {
    static auto fn = next<ssize_t (*)(int, const void*, size_t)>("write");
    return fn(fd, data, len);
}

// ---- Faults

enum Kind { kRename, kRenameat2, kLinkat, kWrite, kClose, kKinds };
constexpr const char* kKindNames[kKinds] = {"rename", "renameat2", "linkat", "write", "close"};
constexpr int kShortWrite = -1;
constexpr int kZeroWrite = -2;

struct Fault {
    int kind;
    int file;
    int nth;
    int result;  // errno, or kShortWrite / kZeroWrite
};

Fault faults[8];
int faultCount = -1;  // -1 until TRELK_FAIL is read
int fileNumber = 0;   // files opened for writing so far
int fileFd = -1;      // the descriptor of the latest one
int calls[kKinds];    // calls of each kind for that file

void readFaults() {
    faultCount = 0;
    const char* list = getenv("TRELK_FAIL");
    while (list != nullptr && *list != '\0' && faultCount < 8) {
        char kind[16], result[16];
        Fault f = {};
        int used = 0;
        if (sscanf(list, " %15s %d %d %15[^;]%n", kind, &f.file, &f.nth, result, &used) != 4) {
            break;
        }
        f.kind = kKinds;
        for (int k = 0; k < kKinds; ++k) {
            f.kind = strcmp(kind, kKindNames[k]) == 0 ? k : f.kind;
        }
        f.result = strcmp(result, "short") == 0  ? kShortWrite
                   : strcmp(result, "zero") == 0 ? kZeroWrite
                                                 : atoi(result);
        faults[faultCount++] = f;
        list += used;
        list += *list == ';' ? 1 : 0;
    }
}

void noteFileOpened(int flags, int fd) {
    if (fd >= 0 && (flags & O_ACCMODE) != O_RDONLY) {
        ++fileNumber;
        fileFd = fd;
        memset(calls, 0, sizeof calls);
    }
}

// Counts this call and returns the fault it is to meet, or nullptr.
const Fault* faultFor(Kind kind) {
    if (faultCount < 0) {
        readFaults();
    }
    if (fileNumber == 0) {
        return nullptr;
    }
    int nth = ++calls[kind];
    for (int i = 0; i < faultCount; ++i) {
        const Fault& f = faults[i];
        if (f.kind == kind && (f.file == 0 || f.file == fileNumber) &&
            (f.nth == 0 || f.nth == nth)) {
            return &f;
        }
    }
    return nullptr;
}

// The fault for a call that can only fail: true, with errno set, when it is due.
bool failing(Kind kind) {
    const Fault* f = faultFor(kind);
    if (f == nullptr || f->result <= 0) {
        return false;
    }
    errno = f->result;
    return true;
}

void record(const char* format, ...) {
    const char* log = getenv("TRELK_OPEN_LOG");
    if (log == nullptr) {
        return;
    }
    int saved = errno;
    static auto realOpen = next<int (*)(const char*, int, ...)>("open");
    int fd = realOpen(log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd >= 0) {
        char line[4200];
        va_list ap;
        va_start(ap, format);
        int n = vsnprintf(line, sizeof line - 1, format, ap);
        va_end(ap);
        if (n > 0) {
            size_t len =
                static_cast<size_t>(n) < sizeof line - 1 ? static_cast<size_t>(n) : sizeof line - 2;
            line[len++] = '\n';
            if (realWrite(fd, line, len) < 0) {
                // nothing to do: the test sees the missing line
            }
        }
        realClose(fd);
    }
    errno = saved;
}

bool isTmpfile(int flags) {
    return (flags & O_TMPFILE) == O_TMPFILE;
}

bool hasMode(int flags) {
    return (flags & O_CREAT) != 0 || isTmpfile(flags);
}

// Fails an unnamed file as a file system without them does; false when it may go on.
bool refuseTmpfile(int flags) {
    if (isTmpfile(flags) && getenv("TRELK_NO_TMPFILE") != nullptr) {
        errno = EOPNOTSUPP;
        return true;
    }
    return false;
}

int recordOpen(const char* path, int flags, int fd) {
    noteFileOpened(flags, fd);
    if (path != nullptr) {
        record("open %d %d %s %d", flags & O_ACCMODE, isTmpfile(flags) ? 1 : 0, path, fd);
    }
    return fd;
}

int namedTemporaries() {
    int count = 0;
    if (DIR* d = opendir(".")) {
        while (dirent* e = readdir(d)) {
            count += strncmp(e->d_name, ".trelk-", 7) == 0 ? 1 : 0;
        }
        closedir(d);
    }
    return count;
}

// TO's size and first bytes, before it is replaced.
void describe(const char* path, char* out, size_t room) {
    snprintf(out, room, "-1 -");
    static auto realOpen = next<int (*)(const char*, int, ...)>("open");
    int fd = realOpen(path, O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        return;
    }
    struct stat st;
    unsigned char head[16];
    ssize_t n = fstat(fd, &st) == 0 ? read(fd, head, sizeof head) : -1;
    realClose(fd);
    if (n < 0) {
        return;
    }
    int at = snprintf(out, room, "%lld ", static_cast<long long>(st.st_size));
    for (ssize_t i = 0; i < n && at + 3 < static_cast<int>(room); ++i) {
        at += snprintf(out + at, room - static_cast<size_t>(at), "%02x", head[i]);
    }
    if (n == 0) {
        snprintf(out + at, room - static_cast<size_t>(at), "-");
    }
}

void raiseFrom(const char* variable) {
    if (const char* sig = getenv(variable)) {
        raise(atoi(sig));
    }
}

// Tells the test that trelk has come here and waits until it says go on.
void pauseFrom(const char* variable) {
    int notify = -1, resume = -1;
    const char* fds = getenv(variable);
    if (fds == nullptr || sscanf(fds, "%d %d", &notify, &resume) != 2) {
        return;
    }
    int saved = errno;
    char byte = 'p';
    if (realWrite(notify, &byte, 1) == 1) {
        static auto realRead = next<ssize_t (*)(int, void*, size_t)>("read");
        while (realRead(resume, &byte, 1) < 0 && errno == EINTR) {
        }
    }
    errno = saved;
}

bool isTemporaryName(const char* path) {
    const char* slash = strrchr(path, '/');
    return strncmp(slash != nullptr ? slash + 1 : path, ".trelk-", 7) == 0;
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
    if (refuseTmpfile(flags)) {
        return -1;
    }
    return recordOpen(path, flags, next<int (*)(const char*, int, ...)>("open")(path, flags, mode));
}

int open64(const char* path, int flags, ...) {
    TAKE_MODE(flags, mode);
    if (refuseTmpfile(flags)) {
        return -1;
    }
    return recordOpen(path, flags,
                      next<int (*)(const char*, int, ...)>("open64")(path, flags, mode));
}

int openat(int dir, const char* path, int flags, ...) {
    TAKE_MODE(flags, mode);
    if (refuseTmpfile(flags)) {
        return -1;
    }
    return recordOpen(path, flags,
                      next<int (*)(int, const char*, int, ...)>("openat")(dir, path, flags, mode));
}

FILE* fopen(const char* path, const char* how) {
    FILE* f = next<FILE* (*)(const char*, const char*)>("fopen")(path, how);
    int flags = strchr(how, 'r') != nullptr && strchr(how, '+') == nullptr ? O_RDONLY : O_RDWR;
    recordOpen(path, flags, f != nullptr ? fileno(f) : -1);
    return f;
}

ssize_t write(int fd, const void* data, size_t len) {
    if (fd > 2) {
        raiseFrom("TRELK_RAISE_IN_WRITE");
    }
    const Fault* fault = fd == fileFd ? faultFor(kWrite) : nullptr;
    ssize_t n;
    if (fault != nullptr && fault->result > 0) {
        errno = fault->result;
        n = -1;
    } else if (fault != nullptr && fault->result == kZeroWrite) {
        n = 0;
    } else {
        n = realWrite(fd, data, fault != nullptr && len > 1 ? len / 2 : len);
    }
    if (fd > 2 && getenv("TRELK_OPEN_LOG") != nullptr) {
        int saved = errno;
        record("write %d %lld %d", fd, static_cast<long long>(n), namedTemporaries());
        errno = saved;
    }
    return n;
}

int linkat(int fromDir, const char* from, int toDir, const char* to, int flags) {
    int rc = failing(kLinkat) ? -1
                              : next<int (*)(int, const char*, int, const char*, int)>("linkat")(
                                    fromDir, from, toDir, to, flags);
    record("link %s %s %d", from, to, rc);
    if (rc == 0 && isTemporaryName(to)) {
        raiseFrom("TRELK_RAISE_AFTER_LINK");
        pauseFrom("TRELK_PAUSE_AFTER_LINK");
    }
    return rc;
}

int link(const char* from, const char* to) {
    int rc = next<int (*)(const char*, const char*)>("link")(from, to);
    record("link %s %s %d", from, to, rc);
    return rc;
}

int rename(const char* from, const char* to) {
    char before[64];
    describe(to, before, sizeof before);
    int rc = failing(kRename) ? -1 : next<int (*)(const char*, const char*)>("rename")(from, to);
    record("rename %s %s %d %s", from, to, rc, before);
    return rc;
}

int renameat(int fromDir, const char* from, int toDir, const char* to) {
    char before[64];
    describe(to, before, sizeof before);
    int rc =
        next<int (*)(int, const char*, int, const char*)>("renameat")(fromDir, from, toDir, to);
    record("rename %s %s %d %s", from, to, rc, before);
    return rc;
}

int renameat2(int fromDir, const char* from, int toDir, const char* to, unsigned flags) {
    char before[64];
    describe(to, before, sizeof before);
    int rc = failing(kRenameat2) ? -1
                                 : next<int (*)(int, const char*, int, const char*, unsigned)>(
                                       "renameat2")(fromDir, from, toDir, to, flags);
    record("renameat2 %s %s %d %s %u", from, to, rc, before, flags);
    return rc;
}

int close(int fd) {
    const Fault* fault = fd == fileFd ? faultFor(kClose) : nullptr;
    if (fd == fileFd) {
        fileFd = -1;
    }
    int rc = realClose(fd);
    if (fault != nullptr && fault->result > 0) {
        // Closed all the same, as a close that reports a lost write-back is.
        errno = fault->result;
        return -1;
    }
    return rc;
}

int unlink(const char* path) {
    int rc = next<int (*)(const char*)>("unlink")(path);
    record("unlink %s %d", path, rc);
    return rc;
}

}  // extern "C"
