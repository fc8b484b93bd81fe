#include "show/disk_name.h"

#include <iconv.h>

#include <cerrno>

#include "show/path_text.h"

namespace show {

namespace {

// Converts the one character at bytes[i]; the bytes it took, 0 when it does not convert.
std::size_t convertOne(iconv_t cd, const std::string& bytes, std::size_t i, std::string& out) {
    for (std::size_t take = 1; take <= 2 && i + take <= bytes.size(); ++take) {
        char converted[16];
        char* in = const_cast<char*>(bytes.data() + i);
        std::size_t inLeft = take;
        char* o = converted;
        std::size_t outLeft = sizeof converted;
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        if (iconv(cd, &in, &inLeft, &o, &outLeft) != static_cast<std::size_t>(-1) && inLeft == 0) {
            // Escaped as a path is, so that a character a terminal would act on is shown too.
            out += escapedPath(std::string(converted, sizeof converted - outLeft), false);
            return take;
        }
        if (errno != EINVAL) {
            return 0;  // not merely the first byte of a two-byte character
        }
    }
    return 0;
}

}  // namespace

std::string diskNameText(const std::string& bytes) {
    std::string out;
    iconv_t cd = iconv_open("UTF-8", "SHIFT_JIS");
    bool haveIconv = cd != reinterpret_cast<iconv_t>(-1);
    std::size_t i = 0;
    while (i < bytes.size()) {
        std::size_t took = haveIconv ? convertOne(cd, bytes, i, out) : 0;
        if (took == 0) {
            appendHexEscape(out, static_cast<unsigned char>(bytes[i]));
            took = 1;
        }
        i += took;
    }
    if (haveIconv) {
        iconv_close(cd);
    }
    return out;
}

}  // namespace show
