// The fields of a sector header that a walk uses, read from the image.
#pragma once

#include <cstdint>

#include "image/d88_format.h"
#include "image/image_file.h"

// The four ID bytes as one value, C in the low byte.
inline std::uint32_t sectorId(std::uint32_t c, std::uint32_t h, std::uint32_t r, std::uint32_t n) {
    return c | (h << 8) | (r << 16) | (n << 24);
}

struct SectorHeader {
    std::uint32_t id;  // C | H << 8 | R << 16 | N << 24
    int count;         // sectors in this track
    int dataSize;
};

// The walk's rule for one record, the same for every walk of a track. A walk takes the
// record at its step (its place in the walk, from 0): a lookup ends at a count of 0 before
// it compares the ID, while a listing shows that record and goes on; and the record is
// the walk's last when its step is its count - 1.
struct RecordTurn {
    bool endsLookup;
    std::int64_t lastStep;  // -1 for a count of 0: no step ends there
};

inline RecordTurn recordTurn(const SectorHeader& h) {
    return {h.count == 0, std::int64_t{h.count} - 1};
}

inline SectorHeader parseSectorHeader(const std::uint8_t* raw) {
    return {sectorId(raw[d88::kSectorIdC], raw[d88::kSectorIdH], raw[d88::kSectorIdR],
                     raw[d88::kSectorIdN]),
            readLe16(raw + d88::kSectorCountOffset), readLe16(raw + d88::kDataSizeOffset)};
}

// False when the header is cut off by the end of the file.
inline bool readSectorHeader(ImageFile& file, std::int64_t pos, SectorHeader& h) {
    std::uint8_t raw[d88::kSectorHeaderSize];
    if (file.read(pos, raw, sizeof raw) < sizeof raw) {
        return false;
    }
    ++file.work().headersRead;
    h = parseSectorHeader(raw);
    return true;
}

inline std::int64_t nextRecordPos(std::int64_t pos, const SectorHeader& h) {
    return pos + d88::kSectorHeaderSize + h.dataSize;
}
