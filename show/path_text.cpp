/*
 * Turns raw path bytes into text for terminal lines and JSON strings, and measures how wide such
 * text is. escapedPath goes byte by byte without regard to encoding, while pathForJson asks utf8At
 * where each character ends and escapes what belongs to none. Both write their escapes through
 * appendHexEscape, and no state is kept between calls.
 */
#include "show/path_text.h"

#include <cstdint>
#include <cstdio>

namespace show {

void appendHexEscape(std::string& out, unsigned char b) {
    // Room for the backslash, the x, two hex digits and the closing NUL: byte 0x0A becomes \x0a.
    char hex[5];
    std::snprintf(hex, sizeof hex, "\\x%02x", b);
    out += hex;
}

std::size_t utf8At(const std::string& text, std::size_t i) {
    unsigned char b = static_cast<unsigned char>(text[i]);
    std::size_t n = b < 0x80                 ? 1
                    : b >= 0xC2 && b <= 0xDF ? 2
                    : b >= 0xE0 && b <= 0xEF ? 3
                    : b >= 0xF0 && b <= 0xF4 ? 4
                                             : 0;
    if (n == 0 || i + n > text.size()) {
        return 0;
    }
    for (std::size_t k = 1; k < n; ++k) {
        if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) {
            return 0;
        }
    }
    // A one-byte character at the very end has no second byte and is read again instead; none of
    // the tests below matches a lead byte under 0x80.
    unsigned char second = static_cast<unsigned char>(text[i + 1 < text.size() ? i + 1 : i]);
    if ((b == 0xE0 && second < 0xA0) || (b == 0xED && second >= 0xA0) ||
        (b == 0xF0 && second < 0x90) || (b == 0xF4 && second >= 0x90)) {
        return 0;
    }
    return n;
}

std::string escapedPath(const std::string& path, bool spaces) {
    std::string text;
    for (unsigned char b : path) {
        if (b < 0x20 || b == 0x7F || (spaces && b == ' ')) {
            appendHexEscape(text, b);
        } else if (b == '\\') {
            text += "\\\\";
        } else {
            text += static_cast<char>(b);
        }
    }
    return text;
}

std::string pathForJson(const std::string& path) {
    bool utf8 = true;
    for (std::size_t i = 0; utf8 && i < path.size();) {
        std::size_t n = utf8At(path, i);
        utf8 = n > 0;
        i += n;
    }
    // One bad byte changes the form of the whole path: a\b is left alone in a UTF-8 path, but
    // becomes a\\b once some other byte needs \xNN.
    if (utf8) {
        return path;
    }
    std::string text;
    for (std::size_t i = 0; i < path.size();) {
        std::size_t n = utf8At(path, i);
        if (n == 0) {
            appendHexEscape(text, static_cast<unsigned char>(path[i]));
            n = 1;
        } else if (path[i] == '\\') {
            text += "\\\\";
        } else {
            text.append(path, i, n);
        }
        i += n;
    }
    return text;
}

// Columns a terminal gives UTF-8 text: two for wide characters such as kana and kanji.
int displayWidth(const std::string& text) {
    int width = 0;
    for (std::size_t i = 0; i < text.size();) {
        unsigned char b = static_cast<unsigned char>(text[i]);
        std::size_t len = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
        std::uint32_t cp = b;
        if (len > 1 && i + len <= text.size()) {
            // The mask keeps the payload bits of the lead byte: for E3 81 82 it is 0x0F, so cp
            // goes 3, 0xC1, 0x3042, which counts as two columns.
            cp = b & (0x7F >> len);
            for (std::size_t k = 1; k < len; ++k) {
                cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
            }
        }
        width += cp >= 0x1100 && !(cp >= 0xFF61 && cp <= 0xFF9F) ? 2 : 1;
        i += len;
    }
    return width;
}

}  // namespace show
