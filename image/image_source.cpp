/*
 * Sorts an image path by what fstat says: a file or seekable device is handed back as opened,
 * while a stream is drained by copyStream and the caller gets a duplicate of the copy's
 * descriptor. One copy is held at a time, keyed by the path's text, and a newly copied stream
 * replaces it. Failures of opening and copying record their reason and errno together. All this
 * state is global and unlocked, so calls must not overlap.
 */
#include "image/image_source.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace image_source {
namespace {

Failure failure = Failure::kNone;
int copyFd = -1;
std::string copiedPath;
// One buffer serves every copy, so a second copyStream must not run before the first returns.
std::uint8_t chunk[1 << 16];

int fail(Failure why, int error) {
    failure = why;
    errno = error;
    return -1;
}

// Pipes, sockets and terminals: what cannot be read at a position of one's choosing.
bool isStream(int fd, const struct stat& st) {
    if (S_ISREG(st.st_mode) || S_ISBLK(st.st_mode)) {
        return false;
    }
    return S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode) ||
           (lseek(fd, 0, SEEK_CUR) < 0 && errno == ESPIPE);
}

}  // namespace

int unnamedFile() {
    const char* dir = std::getenv("TMPDIR");
    if (dir == nullptr || *dir == '\0') {
        dir = "/tmp";
    }
    // O_EXCL: it can never be given a name.
    int fd = ::open(dir, O_RDWR | O_TMPFILE | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
        return fd;
    }
    // A file system without unnamed files: a named one, unnamed at once.
    std::string name = std::string(dir) + "/trelk-image-XXXXXX";
    // mkostemp writes the chosen name over the X's in place, so the unlink below removes the file
    // really made.
    fd = mkostemp(name.data(), O_CLOEXEC);
    if (fd >= 0) {
        unlink(name.c_str());
    }
    return fd;
}

bool writeAll(int fd, const std::uint8_t* bytes, std::size_t len) {
    while (len > 0) {
        ssize_t n = ::write(fd, bytes, len);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            // A write of 0 bytes sets no errno, so one is supplied for the caller to report.
            if (n == 0) {
                errno = EIO;
            }
            return false;
        }
        bytes += n;
        len -= static_cast<std::size_t>(n);
    }
    return true;
}

Failure lastFailure() {
    return failure;
}

void letGo() {
    if (copyFd >= 0) {
        ::close(copyFd);
        copyFd = -1;
    }
    copiedPath.clear();
}

int copyStream(int from, std::int64_t limit) {
    int to = unnamedFile();
    if (to < 0) {
        return fail(Failure::kNotKept, errno);
    }
    std::int64_t total = 0;
    for (;;) {
        ssize_t n = ::read(from, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n == 0) {
            return to;
        }
        Failure why = Failure::kNone;
        int error = errno;
        if (n < 0) {
            why = Failure::kNotRead;
        } else if (total + n > limit) {
            // Tested before the write, so the copy never exceeds the limit: with limit 100 and
            // total 90, a read of 10 is kept and one of 11 fails.
            why = Failure::kTooLong;
            error = EFBIG;
        } else if (!writeAll(to, chunk, static_cast<std::size_t>(n))) {
            why = Failure::kNotKept;
            error = errno;
        }
        if (why != Failure::kNone) {
            ::close(to);
            return fail(why, error);
        }
        total += n;
    }
}

int open(const char* path) {
    failure = Failure::kNone;
    if (copyFd >= 0 && copiedPath == path) {
        // The duplicate is the caller's to close, but shares its file offset with copyFd, which
        // copying left at the end: read it by position, as pread does.
        int fd = fcntl(copyFd, F_DUPFD_CLOEXEC, 0);
        return fd >= 0 ? fd : fail(Failure::kCannotOpen, errno);
    }
    int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        return fail(Failure::kCannotOpen, errno);
    }
    struct stat st;
    // Saved because close may change errno; st is looked at only when fstat filled it.
    int statFailed = fstat(fd, &st) != 0 ? errno : 0;
    if (statFailed != 0 || S_ISDIR(st.st_mode)) {
        ::close(fd);
        return fail(Failure::kCannotOpen, statFailed != 0 ? statFailed : EISDIR);
    }
    if (!isStream(fd, st)) {
        return fd;
    }
    int copy = copyStream(fd, kMaxStreamBytes);
    int error = errno;
    ::close(fd);
    if (copy < 0) {
        errno = error;
        return -1;
    }
    // The older copy goes only once the new one is complete, so a failed stream leaves it usable.
    letGo();
    copyFd = copy;
    copiedPath = path;
    int again = fcntl(copyFd, F_DUPFD_CLOEXEC, 0);
    return again >= 0 ? again : fail(Failure::kCannotOpen, errno);
}

}  // namespace image_source
