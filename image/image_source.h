// Where an image's bytes come from. A file is read where it lies. A pipe, a socket or a
// terminal cannot be read at random positions and gives its bytes only once: it is taken
// whole, at its first opening, into an unnamed temporary file (in TMPDIR, else /tmp) that
// then stands for it. Until the copy is let go, opening the same path again gives the
// copy, so that every reader of one image sees the same bytes.
#pragma once

#include <cstddef>
#include <cstdint>

namespace image_source {

// The most an image may bring through a pipe: far more than 64 disks of any real format.
constexpr std::int64_t kMaxStreamBytes = std::int64_t{1} << 30;
constexpr char kMaxStreamText[] = "1 GiB";

enum class Failure {
    kNone,
    kCannotOpen,  // errno tells
    kTooLong,     // a stream of more than kMaxStreamBytes
    kNotKept,     // the temporary file could not be made or written; errno tells
    kNotRead,     // reading the stream failed; errno tells
};

// A descriptor for reading the image at `path`, or -1 with lastFailure() saying why (and
// errno, where it tells more). A directory fails with EISDIR.
int open(const char* path);
Failure lastFailure();

// Forgets the copy of a stream, so that the next opening of its path reads it afresh.
void letGo();

// A new unnamed temporary file open for reading and writing (in TMPDIR, else /tmp; a
// named one unlinked at once where the file system has no unnamed files), or -1.
int unnamedFile();
// Writes all `len` bytes, going on after short writes; false, with errno, when it cannot.
bool writeAll(int fd, const std::uint8_t* bytes, std::size_t len);

// Copies what `from` gives until its end into an unnamed temporary file, at most `limit`
// bytes; its descriptor, or -1 with lastFailure() set.
int copyStream(int from, std::int64_t limit);

}  // namespace image_source
