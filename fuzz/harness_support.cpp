/*
 * Turns fuzz input into call parameters and wraps the POSIX file calls a harness needs. Parameters
 * are consumed from the input's last byte backwards, one byte at a time, and wider values are
 * built from those single bytes. The file helpers return no error codes: a failed open, read or
 * write ends in fail(), which aborts the process. Scratch directories are collected in one list
 * that an exit handler walks.
 */
#include "fuzz/harness_support.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace trelkfuzz {

bool unboundedLookups = false;
std::int64_t inputsCut = 0;

std::uint8_t InputParams::byte() {
    if (left == 0) {
        return 0;
    }
    --left;
    return data[left];
}

std::uint16_t InputParams::u16() {
    // Separate statements fix the draw order, which operands of | would not. Input ending in 12 34
    // (hex) gives lo 0x34, hi 0x12, so 0x1234.
    std::uint16_t lo = byte();
    std::uint16_t hi = byte();
    return static_cast<std::uint16_t>(lo | (hi << 8));
}

std::uint32_t InputParams::u32() {
    std::uint32_t lo = u16();
    std::uint32_t hi = u16();
    return lo | (hi << 16);
}

void fail(const char* format, ...) {
    // abort() need not flush stdio, so buffered output could be lost. It also skips atexit
    // handlers, so scratch directories outlive a failure.
    std::fflush(stdout);
    std::fputs("trelk fuzz check failed: ", stderr);
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
    std::fputc('\n', stderr);
    std::abort();
}

namespace {

std::vector<std::string> scratchRoots;

void removeScratchRoots() {
    for (const std::string& root : scratchRoots) {
        // With an error_code, a filesystem error does not throw, and the remaining roots are still
        // tried.
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }
}

}  // namespace

std::string makeScratchRoot(const char* tag) {
    const char* tmp = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset; otherwise the directory would land in the filesystem root.
    std::string pattern =
        std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/" + tag + "-XXXXXX";
    // mkdtemp overwrites the XXXXXX in place, so it needs a writable, terminated copy; pattern
    // stays intact for the message.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (mkdtemp(buffer.data()) == nullptr) {
        fail("mkdtemp %s: %s", pattern.c_str(), std::strerror(errno));
    }
    // Only the first root registers the handler.
    if (scratchRoots.empty()) {
        std::atexit(removeScratchRoots);
    }
    scratchRoots.emplace_back(buffer.data());
    return scratchRoots.back();
}

void writeWholeFile(const std::string& path, const std::uint8_t* data, std::size_t size) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        fail("create %s: %s", path.c_str(), std::strerror(errno));
    }
    std::size_t done = 0;
    while (done < size) {
        ssize_t n = write(fd, data + done, size - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            fail("write %s: %s", path.c_str(), std::strerror(errno));
        }
        // A write may be partial, so the next one resumes at done.
        done += static_cast<std::size_t>(n);
    }
    if (close(fd) != 0) {
        fail("close %s: %s", path.c_str(), std::strerror(errno));
    }
}

Bytes readWholeFile(const std::string& path) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        fail("open %s: %s", path.c_str(), std::strerror(errno));
    }
    Bytes out;
    std::uint8_t chunk[65536];
    for (;;) {
        ssize_t n = read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            fail("read %s: %s", path.c_str(), std::strerror(errno));
        }
        if (n == 0) {
            break;
        }
        out.insert(out.end(), chunk, chunk + n);
    }
    close(fd);
    return out;
}

std::vector<std::string> listDirectory(const std::string& path) {
    DIR* dir = opendir(path.c_str());
    if (dir == nullptr) {
        fail("opendir %s: %s", path.c_str(), std::strerror(errno));
    }
    std::vector<std::string> names;
    while (dirent* e = readdir(dir)) {
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) {
            names.emplace_back(e->d_name);
        }
    }
    closedir(dir);
    // readdir promises no order; sorting makes listings comparable.
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace trelkfuzz
