// Names of the D88 media type byte.
#pragma once

namespace show {

// "2D", "2DD", "2HD", "1D", "1DD"; nullptr for any other value.
inline const char* mediaTypeName(int type) {
    switch (type) {
        case 0x00:
            return "2D";
        case 0x10:
            return "2DD";
        case 0x20:
            return "2HD";
        case 0x30:
            return "1D";
        case 0x40:
            return "1DD";
        default:
            return nullptr;
    }
}

constexpr int kWriteProtected = 0x10;

}  // namespace show
