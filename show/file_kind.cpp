#include "show/file_kind.h"

#include <cstring>

namespace show {

namespace {

struct Signature {
    std::size_t offset;
    const char* bytes;
    std::size_t length;
    // Strong: never the start of a D88 image. The others are printable words that a disk
    // name could begin with, so they count only where the file does not read as a D88.
    bool strong;
    const char* key;
    const char* text;
};

// The first that fits tells what the file is.
constexpr Signature kSignatures[] = {
    {0, "\x1f\x8b", 2, true, "gzip", "gzip-compressed data"},
    {0, "PK\x03\x04", 4, true, "zip", "a ZIP archive"},
    {0, "PK\x05\x06", 4, true, "zip", "an empty ZIP archive"},
    {0, "7z\xbc\xaf\x27\x1c", 6, true, "7z", "a 7-Zip archive"},
    {0,
     "\xfd"
     "7zXZ\x00",
     6, true, "xz", "xz-compressed data"},
    {0, "BZh", 3, true, "bzip2", "bzip2-compressed data"},
    {0, "Rar!\x1a\x07", 6, true, "rar", "a RAR archive"},
    {2, "-lh", 3, true, "lha", "an LHA archive"},
    {0, "\x89PNG\r\n\x1a\n", 8, true, "png", "a PNG image"},
    {0, "\xff\xd8\xff", 3, true, "jpeg", "a JPEG image"},
    {0, "GIF87a", 6, true, "gif", "a GIF image"},
    {0, "GIF89a", 6, true, "gif", "a GIF image"},
    {0, "%PDF-", 5, true, "pdf", "a PDF document"},
    {0, "WOZ1\xff\n\r\n", 8, true, "woz", "a WOZ disk image"},
    {0, "WOZ2\xff\n\r\n", 8, true, "woz", "a WOZ disk image"},
    {0, "HXCPICFE", 8, false, "hfe", "an HFE disk image"},
    {0, "HXCHFEV3", 8, false, "hfe", "an HFE disk image (version 3)"},
    {0, "IMD ", 4, false, "imd", "an ImageDisk (IMD) disk image"},
    {0, "TD", 2, false, "td0", "a Teledisk (TD0) disk image"},
    {0, "td", 2, false, "td0", "a Teledisk (TD0) disk image, compressed"},
    {0, "MV - CPC", 8, false, "dsk", "a CPC DSK disk image"},
    {0, "EXTENDED CPC DSK", 16, false, "dsk", "an extended CPC DSK disk image"},
    {0, "2IMG", 4, false, "2mg", "a 2MG disk image"},
    {0, "T98FDDIMAGE.R", 13, false, "nfd", "an NFD disk image"},
    {0xAB, "DIFC HEADER", 11, false, "dim", "a DIM disk image"},
};

// Sizes of the raw sector dumps of common floppies, and the geometry each size means.
struct DumpSize {
    std::int64_t size;
    const char* geometry;
};

constexpr DumpSize kDumpSizes[] = {
    {327680, "80 tracks of 16 x 256 bytes"},
    {368640, "80 tracks of 9 x 512 bytes"},
    {655360, "160 tracks of 16 x 256 or of 8 x 512 bytes"},
    {737280, "160 tracks of 9 x 512 bytes"},
    {1228800, "160 tracks of 15 x 512 bytes"},
    {1261568, "154 tracks (77 x 2) of 8 x 1024 bytes"},
    {1474560, "160 tracks of 18 x 512 bytes"},
};

bool findSignature(const std::uint8_t* head, std::size_t length, bool strong, FileKind& kind) {
    for (const Signature& s : kSignatures) {
        if (s.strong == strong && s.offset + s.length <= length &&
            std::memcmp(head + s.offset, s.bytes, s.length) == 0) {
            kind = {s.key, s.text};
            return true;
        }
    }
    return false;
}

// The length of the UTF-8 character at p, 0 when it is none; a character cut off by the
// end of what was read counts as one.
std::size_t utf8Length(const std::uint8_t* p, std::size_t left) {
    std::uint8_t b = p[0];
    std::size_t n = b < 0x80             ? 1
                    : (b & 0xE0) == 0xC0 ? 2
                    : (b & 0xF0) == 0xE0 ? 3
                    : (b & 0xF8) == 0xF0 ? 4
                                         : 0;
    if (n == 0 || (n == 2 && b < 0xC2) || b > 0xF4) {
        return 0;
    }
    for (std::size_t k = 1; k < n; ++k) {
        if (k >= left) {
            return left;
        }
        if ((p[k] & 0xC0) != 0x80) {
            return 0;
        }
    }
    return n;
}

std::size_t shiftJisLength(const std::uint8_t* p, std::size_t left) {
    std::uint8_t b = p[0];
    if (b < 0x80 || (b >= 0xA1 && b <= 0xDF)) {
        return 1;
    }
    if (!((b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC))) {
        return 0;
    }
    if (left < 2) {
        return 1;
    }
    std::uint8_t t = p[1];
    return t >= 0x40 && t <= 0xFC && t != 0x7F ? 2 : 0;
}

bool textByte(std::uint8_t b) {
    return b >= 0x20 ? b != 0x7F : b == '\t' || b == '\n' || b == '\r' || b == '\f' || b == 0x1B;
}

// ASCII, UTF-8 or Shift_JIS text, from what was read of it. Text that is not ASCII must
// break a line somewhere: a sector filled with one byte such as 0xE5 is valid Shift_JIS.
const char* textKind(const std::uint8_t* head, std::size_t length) {
    bool ascii = true, utf8 = true, sjis = true, lines = false;
    for (std::size_t i = 0; i < length; ++i) {
        if (head[i] < 0x80 && !textByte(head[i])) {
            return nullptr;
        }
        ascii = ascii && head[i] < 0x80;
        lines = lines || head[i] == '\n' || head[i] == '\r';
    }
    if (!ascii && !lines) {
        return nullptr;
    }
    for (std::size_t i = 0; utf8 && i < length;) {
        std::size_t n = utf8Length(head + i, length - i);
        utf8 = n > 0;
        i += n;
    }
    for (std::size_t i = 0; sjis && i < length;) {
        std::size_t n = shiftJisLength(head + i, length - i);
        sjis = n > 0;
        i += n;
    }
    return ascii ? "ASCII text" : utf8 ? "UTF-8 text" : sjis ? "Shift_JIS text" : nullptr;
}

}  // namespace

bool strongKind(const std::uint8_t* head, std::size_t length, FileKind& kind) {
    return findSignature(head, length, true, kind);
}

bool otherKind(const std::uint8_t* head, std::size_t length, std::int64_t fileSize,
               FileKind& kind) {
    if (findSignature(head, length, false, kind)) {
        return true;
    }
    if (length > 0) {
        if (const char* text = textKind(head, length)) {
            kind = {"text", text};
            return true;
        }
    }
    for (const DumpSize& d : kDumpSizes) {
        if (d.size == fileSize) {
            kind = {"raw-dump", std::to_string(fileSize) +
                                    " bytes: the size of a raw sector dump of " + d.geometry +
                                    " (a guess from the size alone)"};
            return true;
        }
    }
    return false;
}

}  // namespace show
