// Taking a stream into a temporary file: its bound, and one copy for every opening.
#include "image/image_source.h"

#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

// A pipe whose reading end gets `length` bytes of a counting pattern, then its end.
int pipeOf(std::size_t length) {
    int ends[2];
    if (pipe(ends) != 0) {
        return -1;
    }
    // The writer is a child process because a pipe holds only so much: writing 300000 bytes here
    // would block before the caller got the reading end to drain it.
    pid_t pid = fork();
    if (pid == 0) {
        close(ends[0]);
        // A reader that stops at its bound closes the pipe early; with the signal ignored, write()
        // returns -1 and the loop ends instead of the child being killed.
        signal(SIGPIPE, SIG_IGN);
        std::vector<unsigned char> bytes(length);
        for (std::size_t i = 0; i < length; ++i) {
            bytes[i] = static_cast<unsigned char>(i * 7);
        }
        std::size_t done = 0;
        while (done < length) {
            ssize_t n = write(ends[1], bytes.data() + done, length - done);
            if (n <= 0) {
                break;
            }
            done += static_cast<std::size_t>(n);
        }
        // _exit skips the exit handlers and the stdio buffers that fork copied from the test
        // process.
        _exit(0);
    }
    // While this process held the writing end open, the reader would never see the end of the
    // stream, even after the child had exited.
    close(ends[1]);
    return ends[0];
}

// Reads from offset 0 with pread, so the descriptor's own position neither matters nor moves.
// Anything but a regular file, or a short read, gives an empty vector.
std::vector<unsigned char> contents(int fd) {
    struct stat st;
    std::vector<unsigned char> bytes;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        bytes.resize(static_cast<std::size_t>(st.st_size));
        if (pread(fd, bytes.data(), bytes.size(), 0) != st.st_size) {
            bytes.clear();
        }
    }
    return bytes;
}

TEST(ImageSource, AStreamIsTakenUpToItsBound) {
    const std::int64_t limit = 200000;  // over three pipe buffers
    const struct {
        std::size_t length;
        bool kept;
    } cases[] = {{0, true}, {1, true}, {200000, true}, {200001, false}, {300000, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.length);
        int in = pipeOf(c.length);
        ASSERT_GE(in, 0);
        int copy = image_source::copyStream(in, limit);
        // Kept at once, since close and wait may overwrite errno.
        int error = errno;
        // Closed before the wait: after a refused stream the child may still be blocked on a full
        // pipe, and losing its last reader is what lets it finish.
        close(in);
        wait(nullptr);
        if (!c.kept) {
            EXPECT_EQ(copy, -1);
            EXPECT_EQ(image_source::lastFailure(), image_source::Failure::kTooLong);
            EXPECT_EQ(error, EFBIG);
            continue;
        }
        ASSERT_GE(copy, 0);
        std::vector<unsigned char> bytes = contents(copy);
        close(copy);
        ASSERT_EQ(bytes.size(), c.length);
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            ASSERT_EQ(bytes[i], static_cast<unsigned char>(i * 7)) << i;
        }
    }
}

TEST(ImageSource, EveryOpeningOfAStreamSeesTheOneCopyUntilItIsLetGo) {
    char dir[] = "/tmp/trelk-source-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    std::string fifo = std::string(dir) + "/image";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    pid_t pid = fork();
    if (pid == 0) {
        // Opening a FIFO for writing blocks until a reader opens it, so this has to run beside the
        // parent's open.
        int fd = open(fifo.c_str(), O_WRONLY);
        ssize_t n = write(fd, "D88!", 4);
        _exit(n == 4 ? 0 : 1);
    }
    int first = image_source::open(fifo.c_str());
    ASSERT_GE(first, 0);
    // With the writer gone, the second opening can get these four bytes only from the copy already
    // taken.
    waitpid(pid, nullptr, 0);
    int second = image_source::open(fifo.c_str());
    ASSERT_GE(second, 0);
    EXPECT_EQ(contents(first), (std::vector<unsigned char>{'D', '8', '8', '!'}));
    EXPECT_EQ(contents(second), contents(first));
    close(first);
    close(second);
    // Let go, the path is read afresh: a new writer's bytes.
    image_source::letGo();
    pid = fork();
    if (pid == 0) {
        int fd = open(fifo.c_str(), O_WRONLY);
        ssize_t n = write(fd, "ab", 2);
        _exit(n == 2 ? 0 : 1);
    }
    int third = image_source::open(fifo.c_str());
    ASSERT_GE(third, 0);
    waitpid(pid, nullptr, 0);
    EXPECT_EQ(contents(third), (std::vector<unsigned char>{'a', 'b'}));
    close(third);
    image_source::letGo();
    unlink(fifo.c_str());
    rmdir(dir);
}

TEST(ImageSource, FilesAndDirectories) {
    char dir[] = "/tmp/trelk-source-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    std::string file = std::string(dir) + "/f";
    int w = open(file.c_str(), O_WRONLY | O_CREAT, 0600);
    ASSERT_EQ(write(w, "xyz", 3), 3);
    close(w);
    // A file is itself, not a copy: the same inode.
    int fd = image_source::open(file.c_str());
    ASSERT_GE(fd, 0);
    struct stat a, b;
    fstat(fd, &a);
    stat(file.c_str(), &b);
    EXPECT_EQ(a.st_ino, b.st_ino);
    close(fd);
    // Cleared so that the EISDIR below can come only from this call.
    errno = 0;
    EXPECT_EQ(image_source::open(dir), -1);
    EXPECT_EQ(errno, EISDIR);
    EXPECT_EQ(image_source::lastFailure(), image_source::Failure::kCannotOpen);
    unlink(file.c_str());
    rmdir(dir);
}

}  // namespace
