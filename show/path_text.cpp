#include "show/path_text.h"

#include <cstdio>

namespace show {

namespace {

void appendHexEscape(std::string& out, unsigned char b) {
    char hex[5];
    std::snprintf(hex, sizeof hex, "\\x%02x", b);
    out += hex;
}

// The length of the UTF-8 character at path[i], 0 when the bytes there are none.
std::size_t utf8At(const std::string& path, std::size_t i) {
    unsigned char b = static_cast<unsigned char>(path[i]);
    std::size_t n = b < 0x80                 ? 1
                    : b >= 0xC2 && b <= 0xDF ? 2
                    : b >= 0xE0 && b <= 0xEF ? 3
                    : b >= 0xF0 && b <= 0xF4 ? 4
                                             : 0;
    if (n == 0 || i + n > path.size()) {
        return 0;
    }
    for (std::size_t k = 1; k < n; ++k) {
        if ((static_cast<unsigned char>(path[i + k]) & 0xC0) != 0x80) {
            return 0;
        }
    }
    unsigned char second = static_cast<unsigned char>(path[i + 1 < path.size() ? i + 1 : i]);
    // Overlong forms, surrogates and values past U+10FFFF are no UTF-8.
    if ((b == 0xE0 && second < 0xA0) || (b == 0xED && second >= 0xA0) ||
        (b == 0xF0 && second < 0x90) || (b == 0xF4 && second >= 0x90)) {
        return 0;
    }
    return n;
}

}  // namespace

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

}  // namespace show
