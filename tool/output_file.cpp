#include "tool/output_file.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "tool/console.h"
#include "tool/tool_state.h"

namespace {

void fail(const char* name, const char* reason) {
    complain("trelk: cannot write %s: %s\n", name, reason);
    outputFailed = true;
}

bool writeAll(int fd, const std::uint8_t* data, std::size_t len) {
    while (len > 0) {
        ssize_t n = write(fd, data, len);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            if (n == 0) {
                errno = EIO;
            }
            return false;
        }
        data += n;
        len -= static_cast<std::size_t>(n);
    }
    return true;
}

// Creates a fresh temporary file beside the output; the umask sets its permissions.
int createTemporary(char* path, std::size_t room) {
    static unsigned serial = 0;
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::snprintf(path, room, ".trelk-%ld-%u.tmp", static_cast<long>(getpid()), serial++);
        int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (fd >= 0 || errno != EEXIST) {
            return fd;
        }
    }
    return -1;
}

}  // namespace

void writeOutputFile(const char* name, const std::uint8_t* data, std::size_t len) {
    struct stat st;
    if (lstat(name, &st) == 0) {
        if (S_ISDIR(st.st_mode)) {
            fail(name, std::strerror(EISDIR));
            return;
        }
        // Replacing the image would change the input, which the tool never does.
        if (theImage.isSameFile(st.st_dev, st.st_ino)) {
            fail(name, "it is the image being read");
            return;
        }
    }
    char temporary[64];
    int fd = createTemporary(temporary, sizeof temporary);
    if (fd < 0) {
        fail(name, std::strerror(errno));
        return;
    }
    bool written = writeAll(fd, data, len);
    int error = errno;
    if (close(fd) != 0 && written) {
        written = false;
        error = errno;
    }
    if (written && rename(temporary, name) != 0) {
        written = false;
        error = errno;
    }
    if (!written) {
        unlink(temporary);
        fail(name, std::strerror(error));
    }
}
