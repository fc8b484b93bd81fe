// The fields of a sector header that a walk uses, read from the image.
#pragma once

#include <cstdint>

#include "image/d88_format.h"
#include "image/image_file.h"

struct SectorHeader {
    std::uint32_t id;  // C | H << 8 | R << 16 | N << 24
    int count;         // sectors in this track
    int dataSize;
};

inline bool readSectorHeader(ImageFile& file, std::int64_t pos, SectorHeader& h) {
    std::uint8_t raw[d88::kSectorHeaderSize];
    if (file.read(pos, raw, sizeof raw) < sizeof raw) {
        return false;
    }
    h.id = std::uint32_t{raw[d88::kSectorIdC]} | (std::uint32_t{raw[d88::kSectorIdH]} << 8) |
           (std::uint32_t{raw[d88::kSectorIdR]} << 16) |
           (std::uint32_t{raw[d88::kSectorIdN]} << 24);
    h.count = readLe16(raw + d88::kSectorCountOffset);
    h.dataSize = readLe16(raw + d88::kDataSizeOffset);
    return true;
}

inline std::int64_t nextRecordPos(std::int64_t pos, const SectorHeader& h) {
    return pos + d88::kSectorHeaderSize + h.dataSize;
}
