/*
 * Unpacks a gzip file, member after member, into an unnamed temporary file that can then be opened
 * through a path of this process's own descriptors. One loop reads by position, inflates and
 * writes out each piece before it makes the next. What was unpacked before a failure stays in the
 * result beside a note, so the result has to be closed even when it is not whole.
 */
#include "show/gzip_content.h"

#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cstring>

#include "image/image_source.h"

namespace show {

namespace {

// Shared by all calls, so two unpackings must not run at once.
std::uint8_t input[1 << 16], output[1 << 16];

}  // namespace

GzipContent unpackGzip(const char* path) {
    GzipContent c;
    // A pipe was taken whole at its first opening: this gives that copy, read by position.
    int in = image_source::open(path);
    std::int64_t at = 0;
    if (in < 0) {
        c.note = std::string("it cannot be read: ") + std::strerror(errno);
        return c;
    }
    c.fd = image_source::unnamedFile();
    if (c.fd < 0) {
        c.note = std::string("no temporary file for its content: ") + std::strerror(errno);
        ::close(in);
        return c;
    }
    z_stream z = {};
    inflateInit2(&z, 15 + 16);  // a gzip header and trailer, checked
    bool between = true;        // no member begun since the last one ended
    int members = 0;
    for (;;) {
        if (z.avail_in == 0) {
            ssize_t n = ::pread(in, input, sizeof input, at);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n < 0) {
                c.note = std::string("reading it failed: ") + std::strerror(errno);
                break;
            }
            if (n == 0) {
                // A file of no bytes counts as whole too, since `between` starts out true.
                c.whole = between;
                if (!between) {
                    c.note = "the file ends inside its gzip stream";
                }
                break;
            }
            at += n;
            z.next_in = input;
            z.avail_in = static_cast<uInt>(n);
        }
        z.next_out = output;
        z.avail_out = sizeof output;
        int rc = inflate(&z, Z_NO_FLUSH);
        std::size_t made = sizeof output - z.avail_out;
        // Tested before the write, so the piece that would cross the limit is dropped entirely.
        if (c.size + static_cast<std::int64_t>(made) > image_source::kMaxStreamBytes) {
            c.note = std::string("its content is larger than ") + image_source::kMaxStreamText +
                     ": the rest is not unpacked";
            break;
        }
        if (!image_source::writeAll(c.fd, output, made)) {
            c.note = std::string("writing its content failed: ") + std::strerror(errno);
            break;
        }
        c.size += static_cast<std::int64_t>(made);
        if (rc == Z_STREAM_END) {
            ++members;
            between = true;
            // Leaves next_in and avail_in alone, so the next member goes on from the input already
            // read, and sets total_in back to 0.
            inflateReset(&z);
        } else if (rc == Z_OK || (rc == Z_BUF_ERROR && z.avail_in == 0)) {
            // Once inflate has taken a byte of a member, the end of the file cuts that member
            // short.
            between = between && made == 0 && z.total_in == 0;
        } else if (between && members > 0) {
            // A run of zero bytes after a finished member fails the header check and ends here; at
            // the file's start, with `members` 0, it is damage.
            c.whole = true;
            c.note = "bytes that are no gzip member follow its stream and are not unpacked";
            break;
        } else {
            c.note = std::string("its gzip stream is damaged: ") +
                     (z.msg != nullptr ? z.msg : "no more can be unpacked");
            break;
        }
    }
    inflateEnd(&z);
    ::close(in);
    return c;
}

// Good only in this process and until closeContent.
std::string contentPath(const GzipContent& c) {
    return "/proc/self/fd/" + std::to_string(c.fd);
}

void closeContent(GzipContent& c) {
    if (c.fd >= 0) {
        ::close(c.fd);
        // Makes a second call do nothing.
        c.fd = -1;
    }
}

}  // namespace show
