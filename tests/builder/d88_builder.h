// Builds D88 images in memory for tests, samples, benchmarks and fuzz seeds. Every field
// that the reader looks at can be set, including ones that make the image malformed.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace d88test {

using Bytes = std::vector<std::uint8_t>;

struct Sector {
    std::uint8_t c = 0, h = 0, r = 1, n = 1;
    Bytes data;
    std::optional<int> count;     // "sectors in this track"; default: the track's sector count
    std::optional<int> dataSize;  // data size field; default: data.size()
    std::uint8_t density = 0, deleted = 0, status = 0;  // header bytes 0x06, 0x07, 0x08
};

struct Track {
    std::vector<Sector> sectors;  // in file order
};

struct Disk {
    std::string name;
    std::uint8_t mediaType = 0;
    std::uint8_t writeProtect = 0;                 // header byte 0x1A
    std::map<int, Track> tracks;                   // by track index, laid out in index order
    std::optional<std::int32_t> sizeField;         // default: the disk's real size
    std::map<int, std::int32_t> trackOffsetField;  // overrides of track table entries
    // A track table shorter than 164 entries: the header ends after them, and the first
    // track starts there, its bytes in place of the entries past the table.
    std::optional<int> tableEntries;
    // Bytes laid out after the tracks, inside the disk: records a test places by hand, at
    // positions of its own choosing (overlapping, woven, cut off).
    Bytes tail;

    Track& track(int t) { return tracks[t]; }
    // Appends a sector to track t and returns it.
    Sector& addSector(int t, int c, int h, int r, int n, Bytes data);
    // The first sector of track t with sector number r, or nullptr.
    Sector* sector(int t, int r);
};

// A well-formed double-sided disk: tracks 0 to trackCount - 1, each with sectors
// firstR to lastR of 256 bytes (N 1), C = t / 2, H = t % 2, data all `fill`.
Disk standardDisk(int trackCount = 80, int firstR = 1, int lastR = 18, std::uint8_t fill = 0);

// Lays the disks out one after the other.
Bytes buildImage(const std::vector<Disk>& disks);

// Raw patches on a built image.
void putLe16(Bytes& image, std::size_t at, int value);
void putLe32(Bytes& image, std::size_t at, std::int64_t value);

// Position in diskBuffer terms: the byte of a standard disk's track t, sector r, offset k
// that a whole-disk read puts at diskBuffer offset `offset`.
struct SectorPlace {
    int track, r, byte;
};
SectorPlace placeOfBufferOffset(int offset);

// Writes bytes at diskBuffer offset `offset` into a standard disk (crossing sectors).
void putAtBufferOffset(Disk& disk, int offset, const Bytes& bytes);

// A whole music block: 4,096 bytes that start with the 0x12 0x00 pair. The other bytes
// (0x80 to 0xBF) never form a signature.
Bytes wholeMusicBlock(std::uint8_t seed);

// A headed music block: the length field big-endian in bytes 2 and 3, then dataBytes
// bytes from byte 6 on that start with the 0x12 0x00 pair (the others 0xC0 to 0xEF); at
// least the pair, whatever dataBytes says.
Bytes headedMusicBlock(int lengthField, std::size_t dataBytes, std::uint8_t seed);

bool writeFile(const std::string& path, const Bytes& bytes);

}  // namespace d88test
