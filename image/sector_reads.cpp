#include <cstdint>

#include "image/d88_image.h"

namespace {

bool isIdByte(int v) {
    return v >= 0 && v <= 255;
}

}  // namespace

std::int64_t D88Image::trackStart(int track) const {
    if (!imageFile.isOpen() || track < 0 || track >= d88::kTrackCount) {
        return -1;
    }
    std::int32_t offset = trackOffsets[track];
    // An offset equal to the disk size is accepted.
    if (offset == 0 || offset > curDiskSize) {
        return -1;
    }
    std::int64_t start = curDiskOffset + offset;
    return start < 0 ? -1 : start;
}

int D88Image::readSector(int track, int c, int h, int r, int n, std::uint8_t* dest, int maxLen) {
    std::int64_t start = trackStart(track);
    // No header byte can equal a value outside 0 to 255.
    if (start < 0 || !isIdByte(c) || !isIdByte(h) || !isIdByte(r) || !isIdByte(n)) {
        return 0;
    }
    std::uint32_t id = static_cast<std::uint32_t>(c) | (static_cast<std::uint32_t>(h) << 8) |
                       (static_cast<std::uint32_t>(r) << 16) |
                       (static_cast<std::uint32_t>(n) << 24);
    SectorRecord found;
    if (!walkIndex.find(imageFile, start, id, found)) {
        return 0;
    }
    int len = found.dataSize < maxLen ? found.dataSize : maxLen;
    if (len <= 0) {
        return 0;
    }
    return static_cast<int>(imageFile.read(found.dataPos, dest, static_cast<std::size_t>(len)));
}

int D88Image::readSectors(int track, int c, int h, int r, int n, std::uint8_t* dest, int total) {
    if (!isIdByte(n)) {
        return 0;
    }
    // Sectors of N 24 and up are larger than any int count.
    std::int64_t nominal = n < 24 ? std::int64_t{128} << n : std::int64_t{1} << 31;
    int done = 0;
    while (done < total) {
        int piece = total - done < nominal ? total - done : static_cast<int>(nominal);
        int got = readSector(track, c, h, r, n, dest + done, piece);
        if (got < piece) {
            return done;
        }
        done += piece;
        if (r == lastSector) {
            ++track;
            if (h == 0) {
                h = 1;
            } else {
                h = 0;
                ++c;
            }
            r = firstSector;
        } else {
            ++r;
        }
    }
    return done;
}

int D88Image::readTrackIds(int track, std::uint8_t* dest, int room) {
    std::int64_t pos = trackStart(track);
    if (pos < 0) {
        return 0;
    }
    int written = 0;
    // Unlike a sector lookup, a count of 0 does not end the listing.
    for (std::int64_t i = 0; 4 * i + 4 <= room; ++i) {
        std::uint8_t header[d88::kSectorHeaderSize];
        if (imageFile.read(pos, header, sizeof header) < sizeof header) {
            break;
        }
        dest[4 * i + 0] = header[d88::kSectorIdC];
        dest[4 * i + 1] = header[d88::kSectorIdH];
        dest[4 * i + 2] = header[d88::kSectorIdR];
        dest[4 * i + 3] = header[d88::kSectorIdN];
        written += 4;
        pos += d88::kSectorHeaderSize + readLe16(header + d88::kDataSizeOffset);
        if (i == readLe16(header + d88::kSectorCountOffset) - 1) {
            break;
        }
    }
    return written;
}
