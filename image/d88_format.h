// Layout facts of the D88 image format, as far as the reader uses them.
#pragma once

#include <cstdint>

namespace d88 {

// Disk header
constexpr int kDiskHeaderSize = 0x2B0;   // 688 bytes, at the start of every disk
constexpr int kDiskNameOffset = 0x00;    // +0x00 disk name, 16 bytes
constexpr int kDiskNameLength = 16;      //
constexpr int kMediaTypeOffset = 0x1B;   // +0x1B media type, 1 byte
constexpr int kDiskSizeOffset = 0x1C;    // +0x1C disk size, 4 bytes, header included
constexpr int kTrackTableOffset = 0x20;  // +0x20 track table, 4 bytes per track
constexpr int kTrackCount = 164;         // entries of the track table
constexpr int kMaxDisks = 64;            // disks one file may hold
// Shown by listings only; no read depends on it.
constexpr int kWriteProtectOffset = 0x1A;  // +0x1A write protection, 0x10 when set

// Sector record: a header followed by its data
constexpr int kSectorHeaderSize = 16;     // bytes of each sector header
constexpr int kSectorIdC = 0x00;          // +0x00 cylinder
constexpr int kSectorIdH = 0x01;          // +0x01 head
constexpr int kSectorIdR = 0x02;          // +0x02 sector number
constexpr int kSectorIdN = 0x03;          // +0x03 size code, nominal length 128 << N
constexpr int kSectorCountOffset = 0x04;  // +0x04 sectors in this track, 2 bytes
constexpr int kDataSizeOffset = 0x0E;     // +0x0E data bytes after this header, 2 bytes
// Shown by listings only; no read depends on them.
constexpr int kDensityOffset = 0x06;      // +0x06 density, 0x00 double, 0x40 single
constexpr int kDeletedMarkOffset = 0x07;  // +0x07 deleted data mark, 0x10 when set
constexpr int kStatusOffset = 0x08;       // +0x08 controller status of the sector

}  // namespace d88

namespace d88 {

// The nominal length of a sector of size code n, 128 << n; for N 24 and up, larger
// than any int count. n must be 0 to 255.
inline std::int64_t nominalLength(int n) {
    return n < 24 ? std::int64_t{128} << n : std::int64_t{1} << 31;
}

// The file position of track `track`'s first record from its disk's offset, size field
// and track table; -1 when reads refuse the track: outside the table, absent (0), or
// beyond the disk size (a size equal to the offset is accepted).
inline std::int64_t trackStartIn(std::int64_t diskOffset, std::int32_t diskSize,
                                 const std::int32_t* trackOffsets, int track) {
    if (track < 0 || track >= kTrackCount) {
        return -1;
    }
    std::int32_t offset = trackOffsets[track];
    if (offset == 0 || offset > diskSize) {
        return -1;
    }
    std::int64_t start = diskOffset + offset;
    return start < 0 ? -1 : start;
}

}  // namespace d88

// Little-endian values assembled byte by byte, whatever the host's order.
inline int readLe16(const std::uint8_t* p) {
    return p[0] | (p[1] << 8);
}

// The 32-bit fields are signed two's-complement values.
inline int readLe32(const std::uint8_t* p) {
    std::uint32_t v = std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) |
                      (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[3]} << 24);
    return static_cast<std::int32_t>(v);
}

namespace d88 {

// A disk header's track table.
inline void readTrackTable(const std::uint8_t* header, std::int32_t* trackOffsets) {
    for (int t = 0; t < kTrackCount; ++t) {
        trackOffsets[t] = readLe32(header + kTrackTableOffset + 4 * t);
    }
}

}  // namespace d88
