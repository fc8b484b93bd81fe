// Each file's data is written once, into an unnamed temporary file (O_TMPFILE) that gets
// its name only when it is whole: a fresh name is linked directly; an existing one is
// linked under a temporary name, the file closed, and at once renamed over the old file,
// with every signal held in between, so a named temporary exists only between those
// calls. Where the file system has no unnamed files, the data goes to a named temporary
// that is renamed into place, and the signal handlers remove it if the run is stopped
// while it exists.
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

// Why what stands under the name may not be replaced; nullptr when it may.
const char* refusal(const char* name) {
    struct stat st;
    if (lstat(name, &st) != 0) {
        return nullptr;
    }
    if (S_ISDIR(st.st_mode)) {
        return std::strerror(EISDIR);
    }
    // Replacing the image would change the input, which the tool never does.
    if (theImage.isSameFile(st.st_dev, st.st_ino)) {
        return "it is the image being read";
    }
    return nullptr;
}

// Makes a fresh temporary name beside the output: a new empty file (its descriptor), or
// a link to `linkFrom` (0). -1 on failure.
int createTemporary(char* path, std::size_t room, const char* linkFrom) {
    static const long pid = static_cast<long>(getpid());
    static unsigned serial = 0;
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::snprintf(path, room, ".trelk-%ld-%u.tmp", pid, serial++);
        int result = linkFrom != nullptr
                         ? linkat(AT_FDCWD, linkFrom, AT_FDCWD, path, AT_SYMLINK_FOLLOW)
                         : open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (result >= 0 || errno != EEXIST) {
            return result;
        }
    }
    return -1;
}

// ---- With an unnamed temporary file

// The path through which an unnamed file can be linked, or false without /proc.
bool procPath(int fd, char* path, std::size_t room) {
    std::snprintf(path, room, "/proc/self/fd/%d", fd);
    static int usable = -1;
    if (usable < 0) {
        usable = access(path, F_OK) == 0 ? 1 : 0;
    }
    return usable == 1;
}

// Closes the descriptor of a file just linked as `linked`. A failed close (a write-back
// lost, as NFS reports it) means the data may not be whole, so the name goes again.
const char* closeLinked(int fd, const char* linked) {
    if (close(fd) == 0) {
        return nullptr;
    }
    const char* reason = std::strerror(errno);
    unlink(linked);
    return reason;
}

// Names the whole unnamed file `self` and closes its descriptor `fd`: linked where the
// name is free, else linked under a temporary name, closed, and only then renamed over
// what stands there, so that a failed close leaves the older file.
const char* nameUnnamed(int fd, const char* self, const char* name) {
    if (linkat(AT_FDCWD, self, AT_FDCWD, name, AT_SYMLINK_FOLLOW) == 0) {
        return closeLinked(fd, name);
    }
    const char* reason = errno != EEXIST ? std::strerror(errno) : refusal(name);
    if (reason != nullptr) {
        close(fd);
        return reason;
    }
    char temporary[64];
    // Held from the link to the rename: no signal can end the run between them.
    holdSignals();
    if (createTemporary(temporary, sizeof temporary, self) != 0) {
        reason = std::strerror(errno);
        close(fd);
    } else if ((reason = closeLinked(fd, temporary)) == nullptr && rename(temporary, name) != 0) {
        reason = std::strerror(errno);
        unlink(temporary);
    }
    releaseSignals();
    return reason;
}

// Sets `unnamed` to false, having written nothing, when no unnamed file can be made
// here; the named way then says why if it fails too.
const char* writeThroughUnnamed(const char* name, const std::uint8_t* data, std::size_t len,
                                bool& unnamed) {
    unnamed = false;
    int fd = open(".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (fd < 0) {
        return nullptr;
    }
    char self[32];
    if (!procPath(fd, self, sizeof self)) {
        close(fd);
        return nullptr;
    }
    unnamed = true;
    if (const char* reason = writeAll(fd, data, len)) {
        close(fd);
        return reason;
    }
    return nameUnnamed(fd, self, name);
}

// ---- With a named temporary file

// Gives the finished temporary file a fresh name by a hard link, which fails as well where
// the name is taken; true when it is named and its temporary name gone.
bool linkIntoPlace(const char* temporary, const char* name) {
    if (linkat(AT_FDCWD, temporary, AT_FDCWD, name, 0) != 0) {
        return false;
    }
    unlink(temporary);
    return true;
}

// Renames the finished temporary file to the name; the reason when it may not or cannot.
// Where renaming cannot refuse to replace (EINVAL: a file system without it; ENOSYS: an
// older kernel), a link takes a fresh name; where there are no links either, the name is
// checked just before the rename, as over an older file.
const char* moveIntoPlace(const char* temporary, const char* name) {
    if (renameat2(AT_FDCWD, temporary, AT_FDCWD, name, RENAME_NOREPLACE) == 0) {
        return nullptr;
    }
    if (errno != EEXIST && errno != EINVAL && errno != ENOSYS) {
        return std::strerror(errno);
    }
    if (errno != EEXIST && linkIntoPlace(temporary, name)) {
        return nullptr;
    }
    if (const char* reason = refusal(name)) {
        return reason;
    }
    return rename(temporary, name) == 0 ? nullptr : std::strerror(errno);
}

const char* writeThroughNamed(const char* name, const std::uint8_t* data, std::size_t len) {
    char temporary[64];
    // A signal between creating the file and noting it would leave it behind.
    holdSignals();
    int fd = createTemporary(temporary, sizeof temporary, nullptr);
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

}  // namespace

void writeOutputFile(const char* name, const std::uint8_t* data, std::size_t len) {
    bool unnamed = false;
    const char* reason = writeThroughUnnamed(name, data, len, unnamed);
    if (!unnamed) {
        reason = writeThroughNamed(name, data, len);
    }
    if (reason != nullptr) {
        complain("trelk: cannot write %s: %s\n", name, reason);
        outputFailed = true;
    }
}
