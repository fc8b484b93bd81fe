// The content of a gzip-compressed file, unpacked so that the D88 image inside it can be
// listed beside the file itself. trelk never unpacks: for it the file is not an image.
// The content goes to an unnamed temporary file, never to memory, and stops at
// image_source::kMaxStreamBytes, the most trelk reads through a pipe: a gzip bomb fills
// at most that much of TMPDIR, and only while it is listed.
#pragma once

#include <cstdint>
#include <string>

namespace show {

struct GzipContent {
    int fd = -1;            // the unpacked bytes from offset 0; -1 when none could be kept
    std::int64_t size = 0;  // bytes unpacked
    bool whole = false;     // every member of the stream unpacked to its end
    std::string note;       // why not whole, or what followed the stream
};

// Unpacks the gzip members of the file at path, one after the other as gunzip does.
GzipContent unpackGzip(const char* path);

// The path by which the reader opens the content.
std::string contentPath(const GzipContent& c);

void closeContent(GzipContent& c);

}  // namespace show
