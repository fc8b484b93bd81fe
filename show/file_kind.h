// What a file that is not a D88 image is, where its first bytes or its size tell: one
// table of signatures, one of the sizes of raw sector dumps, and a test for text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace show {

// How much of the start of a file is looked at.
constexpr std::size_t kHeadBytes = 4096;

struct FileKind {
    const char* key = nullptr;  // short and stable, for --oneline and JSON: "gzip"
    std::string text;           // what a person reads: "gzip-compressed data"
};

// A signature that no D88 image starts with (a disk name is Shift_JIS text): it tells what
// the file is whatever its bytes would mean as a D88 image.
bool strongKind(const std::uint8_t* head, std::size_t length, FileKind& kind);

// What a file is that is no D88 image: a weaker signature, text, or a raw sector dump by
// its size; false when none of them fits.
bool otherKind(const std::uint8_t* head, std::size_t length, std::int64_t fileSize, FileKind& kind);

}  // namespace show
