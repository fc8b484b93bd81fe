// The floor that trelk is timed against on a realistic image: the same work with the same
// safety and nothing more. It reads the image once front to back, 128 KiB at a time as cat
// does, and writes the files named in MANIFEST (lines "NAME<TAB>LENGTH", as an earlier run
// of trelk wrote them) with bytes taken in order from what it read, each through an unnamed
// temporary file linked under its name once complete, and one line on standard output per
// file. Where the files need more bytes than the image has, the last block read is used
// again.
//   bench-floor IMAGE MANIFEST
#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr std::size_t kBlock = 128 * 1024;

struct Output {
    std::string name;
    std::uint64_t length;
};

bool readManifest(const char* path, std::vector<Output>& out) {
    std::FILE* f = std::fopen(path, "r");
    if (f == nullptr) {
        return false;
    }
    char line[4096];
    bool ok = true;
    while (ok && std::fgets(line, sizeof line, f) != nullptr) {
        char* tab = std::strchr(line, '\t');
        char* end = nullptr;
        unsigned long long length = tab != nullptr ? std::strtoull(tab + 1, &end, 10) : 0;
        ok = tab != nullptr && tab != line && end != tab + 1 && (*end == '\n' || *end == '\0');
        if (ok) {
            out.push_back({std::string(line, tab), length});
        }
    }
    ok = ok && !std::ferror(f);
    std::fclose(f);
    return ok;
}

bool writeAll(int fd, const std::uint8_t* data, std::size_t len) {
    while (len > 0) {
        ssize_t n = write(fd, data, len);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        data += n;
        len -= static_cast<std::size_t>(n);
    }
    return true;
}

struct Reader {
    int fd;
    std::uint8_t block[kBlock];
    std::size_t have = 0, used = 0;
    bool atEnd = false;

    // The next bytes of the image, at most `want`; the last block again past the end.
    bool next(std::size_t want, const std::uint8_t*& at, std::size_t& len) {
        if (used == have) {
            if (!atEnd && !fill()) {
                return false;
            }
            if (have == 0) {
                return false;  // an empty image gives no bytes to write
            }
            used = 0;
        }
        at = block + used;
        len = want < have - used ? want : have - used;
        used += len;
        return true;
    }
    bool fill() {
        ssize_t n;
        do {
            n = read(fd, block, kBlock);
        } while (n < 0 && errno == EINTR);
        if (n < 0) {
            return false;
        }
        if (n == 0) {
            atEnd = true;
            return true;  // keeps the last block
        }
        have = static_cast<std::size_t>(n);
        return true;
    }
};

bool writeOne(const Output& file, Reader& image) {
    int fd = open(".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (fd < 0) {
        return false;
    }
    bool ok = true;
    for (std::uint64_t left = file.length; ok && left > 0;) {
        const std::uint8_t* at = nullptr;
        std::size_t len = 0;
        ok = image.next(left < kBlock ? static_cast<std::size_t>(left) : kBlock, at, len) &&
             writeAll(fd, at, len);
        left -= len;
    }
    char self[32];
    std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
    ok = ok && linkat(AT_FDCWD, self, AT_FDCWD, file.name.c_str(), AT_SYMLINK_FOLLOW) == 0;
    ok = close(fd) == 0 && ok;
    return ok && std::printf("cutting ... %s\n", file.name.c_str()) > 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: bench-floor IMAGE MANIFEST\n");
        return 2;
    }
    std::vector<Output> files;
    if (!readManifest(argv[2], files)) {
        std::fprintf(stderr, "bench-floor: cannot read %s\n", argv[2]);
        return 1;
    }
    static Reader image;
    image.fd = open(argv[1], O_RDONLY | O_CLOEXEC);
    if (image.fd < 0) {
        std::perror(argv[1]);
        return 1;
    }
    for (const Output& file : files) {
        if (!writeOne(file, image)) {
            std::fprintf(stderr, "bench-floor: cannot write %s: %s\n", file.name.c_str(),
                         std::strerror(errno));
            return 1;
        }
    }
    while (!image.atEnd) {  // the rest of the image, read as trelk reads all of it
        if (!image.fill()) {
            std::perror(argv[1]);
            return 1;
        }
    }
    return close(image.fd) == 0 && std::fflush(stdout) == 0 ? 0 : 1;
}
