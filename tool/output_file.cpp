#include "tool/output_file.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "tool/console.h"
#include "tool/signals.h"
#include "tool/tool_state.h"

namespace {

// nullptr when all of it was written, else the reason.
const char* writeAll(int fd, const std::uint8_t* data, std::size_t len) {
    while (len > 0) {
        ssize_t n = write(fd, data, len);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return std::strerror(errno);
        }
        if (n == 0) {
            return std::strerror(EIO);
        }
        data += n;
        len -= static_cast<std::size_t>(n);
    }
    return nullptr;
}

// Creates a fresh temporary file beside the output; the umask sets its permissions.
int createTemporary(char* path, std::size_t room) {
    static const long pid = static_cast<long>(getpid());
    static unsigned serial = 0;
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::snprintf(path, room, ".trelk-%ld-%u.tmp", pid, serial++);
        int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (fd >= 0 || errno != EEXIST) {
            return fd;
        }
    }
    return -1;
}

// Renames the finished temporary file to the name; the reason when it may not or cannot.
const char* moveIntoPlace(const char* temporary, const char* name) {
    if (renameat2(AT_FDCWD, temporary, AT_FDCWD, name, RENAME_NOREPLACE) == 0) {
        return nullptr;
    }
    if (errno != EEXIST && errno != EINVAL && errno != ENOSYS) {
        return std::strerror(errno);
    }
    struct stat st;
    if (lstat(name, &st) == 0) {
        if (S_ISDIR(st.st_mode)) {
            return std::strerror(EISDIR);
        }
        // Replacing the image would change the input, which the tool never does.
        if (theImage.isSameFile(st.st_dev, st.st_ino)) {
            return "it is the image being read";
        }
    }
    return rename(temporary, name) == 0 ? nullptr : std::strerror(errno);
}

// Through a named temporary file, renamed over whatever stands under the name.
const char* writeReplacing(const char* name, const std::uint8_t* data, std::size_t len) {
    char temporary[64];
    // A signal between creating the file and noting it would leave it behind.
    holdSignals();
    int fd = createTemporary(temporary, sizeof temporary);
    if (fd < 0) {
        int error = errno;
        releaseSignals();
        return std::strerror(error);
    }
    noteTemporary(temporary);
    releaseSignals();
    const char* reason = writeAll(fd, data, len);
    if (close(fd) != 0 && reason == nullptr) {
        reason = std::strerror(errno);
    }
    holdSignals();
    if (reason == nullptr) {
        reason = moveIntoPlace(temporary, name);
    }
    if (reason != nullptr) {
        unlink(temporary);
    }
    forgetTemporary();
    releaseSignals();
    return reason;
}

// Through an unnamed temporary file, which gets the name only once it is complete and
// only if nothing stands under it; cheaper than a rename. Sets `replace` when the
// other way is needed.
const char* writeFresh(const char* name, const std::uint8_t* data, std::size_t len, bool& replace) {
    int fd = open(".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (fd < 0) {
        replace = true;  // not every file system has unnamed files
        return nullptr;
    }
    const char* reason = writeAll(fd, data, len);
    bool linked = false;
    if (reason == nullptr) {
        char self[32];
        std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
        if (linkat(AT_FDCWD, self, AT_FDCWD, name, AT_SYMLINK_FOLLOW) == 0) {
            linked = true;
        } else if (errno == EEXIST || errno == ENOENT) {
            replace = true;  // something stands under the name, or there is no /proc
        } else {
            reason = std::strerror(errno);
        }
    }
    if (close(fd) != 0 && reason == nullptr && !replace) {
        reason = std::strerror(errno);
        if (linked) {
            unlink(name);  // ours: linkat never replaces
        }
    }
    return reason;
}

}  // namespace

void writeOutputFile(const char* name, const std::uint8_t* data, std::size_t len) {
    bool replace = false;
    const char* reason = writeFresh(name, data, len, replace);
    if (replace) {
        reason = writeReplacing(name, data, len);
    }
    if (reason != nullptr) {
        complain("trelk: cannot write %s: %s\n", name, reason);
        outputFailed = true;
    }
}
