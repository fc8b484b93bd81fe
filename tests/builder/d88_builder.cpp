/*
 * Turns Disk descriptions into image bytes and maps music-data offsets back to sectors. A test
 * fills a Disk with standardDisk or addSector, may change sectors in place through Disk::sector or
 * putAtBufferOffset, and then calls buildImage. Optional fields replace the computed sizes, counts
 * and offsets at that last step, so an override changes what the image claims and not how its
 * bytes are laid out. The putLe functions serve both the header writing and later patches on a
 * finished image.
 */
#include "tests/builder/d88_builder.h"

#include <algorithm>
#include <cstdio>

namespace d88test {

namespace {

// The 0x20 bytes of fields and 164 table entries of four bytes: 32 + 656 = 688 = 0x2B0.
constexpr int kHeaderSize = 0x2B0;
constexpr int kTrackCount = 164;
constexpr int kMainRegionSize = 0x50000;

void appendLe16(Bytes& out, int v) {
    out.push_back(static_cast<std::uint8_t>(v & 0xFF));
    out.push_back(static_cast<std::uint8_t>((v >> 8) & 0xFF));
}

}  // namespace

// Creates track t if it is new; the numbers keep only their low 8 bits. The reference points into
// the track's vector, so adding another sector to the same track may invalidate it.
Sector& Disk::addSector(int t, int c, int h, int r, int n, Bytes data) {
    Sector s;
    s.c = static_cast<std::uint8_t>(c);
    s.h = static_cast<std::uint8_t>(h);
    s.r = static_cast<std::uint8_t>(r);
    s.n = static_cast<std::uint8_t>(n);
    s.data = std::move(data);
    Track& tr = tracks[t];
    tr.sectors.push_back(std::move(s));
    return tr.sectors.back();
}

Sector* Disk::sector(int t, int r) {
    auto it = tracks.find(t);
    if (it == tracks.end()) {
        return nullptr;
    }
    for (Sector& s : it->second.sectors) {
        if (s.r == r) {
            return &s;
        }
    }
    return nullptr;
}

Disk standardDisk(int trackCount, int firstR, int lastR, std::uint8_t fill) {
    Disk d;
    d.name = "TEST";
    for (int t = 0; t < trackCount; ++t) {
        for (int r = firstR; r <= lastR; ++r) {
            d.addSector(t, t / 2, t % 2, r, 1, Bytes(256, fill));
        }
    }
    return d;
}

Bytes buildImage(const std::vector<Disk>& disks) {
    Bytes image;
    for (const Disk& d : disks) {
        std::size_t base = image.size();
        int entries = d.tableEntries.value_or(kTrackCount);
        // The table's length decides where the first track lands: 0x2B0 with 164 entries, 0x30
        // with four.
        Bytes disk(static_cast<std::size_t>(0x20 + 4 * entries), 0);
        // Stops at 16 characters, so the byte after the name stays zero.
        for (std::size_t i = 0; i < d.name.size() && i < 16; ++i) {
            disk[i] = static_cast<std::uint8_t>(d.name[i]);
        }
        disk[0x1A] = d.writeProtect;
        disk[0x1B] = d.mediaType;
        for (const auto& [t, track] : d.tracks) {
            // Offsets count from the start of this disk, not of the image. A track outside the
            // table is still laid out, but no entry points to it.
            if (t >= 0 && t < entries) {
                putLe32(disk, 0x20 + 4 * t, static_cast<std::int64_t>(disk.size()));
            }
            for (const Sector& s : track.sectors) {
                disk.push_back(s.c);
                disk.push_back(s.h);
                disk.push_back(s.r);
                disk.push_back(s.n);
                // With the two fields and five zeros that follow, the sector header comes to 16
                // bytes. appendLe16 keeps 16 bits, so a size of 65,536 is written as 0.
                appendLe16(disk, s.count.value_or(static_cast<int>(track.sectors.size())));
                disk.push_back(s.density);
                disk.push_back(s.deleted);
                disk.push_back(s.status);
                disk.insert(disk.end(), 5, 0);
                appendLe16(disk, s.dataSize.value_or(static_cast<int>(s.data.size())));
                disk.insert(disk.end(), s.data.begin(), s.data.end());
            }
        }
        disk.insert(disk.end(), d.tail.begin(), d.tail.end());
        if (disk.size() < kHeaderSize) {
            disk.resize(kHeaderSize, 0);  // a whole header, whatever the table's length
        }
        // Overrides come after the layout and the padding, so they win over the computed offsets
        // and can also reach positions past a short table, where they overwrite track bytes.
        for (const auto& [t, value] : d.trackOffsetField) {
            putLe32(disk, 0x20 + 4 * t, value);
        }
        putLe32(disk, 0x1C, d.sizeField.value_or(static_cast<std::int32_t>(disk.size())));
        image.resize(base);
        image.insert(image.end(), disk.begin(), disk.end());
    }
    return image;
}

void putLe16(Bytes& image, std::size_t at, int value) {
    image.at(at) = static_cast<std::uint8_t>(value & 0xFF);
    image.at(at + 1) = static_cast<std::uint8_t>((value >> 8) & 0xFF);
}

// The 64-bit parameter takes both signed and unsigned 32-bit values: -1 and 0xFFFFFFFF write the
// same four bytes. A position past the end throws std::out_of_range.
void putLe32(Bytes& image, std::size_t at, std::int64_t value) {
    for (int i = 0; i < 4; ++i) {
        image.at(at + i) = static_cast<std::uint8_t>((value >> (8 * i)) & 0xFF);
    }
}

// The first 0x50000 bytes are sectors 1 to 16 of 80 tracks, 4,096 bytes a track; after them come
// sectors 17 and 18 of each track, 512 bytes a track. Offset 5000 is track 1, sector 4, byte 136;
// offset 0x50000 + 700 is track 1, sector 17, byte 188.
SectorPlace placeOfBufferOffset(int offset) {
    if (offset < kMainRegionSize) {
        return {offset / 4096, (offset / 256) % 16 + 1, offset % 256};
    }
    int o = offset - kMainRegionSize;
    return {o / 512, 17 + (o / 256) % 2, o % 256};
}

void putAtBufferOffset(Disk& disk, int offset, const Bytes& bytes) {
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        SectorPlace p = placeOfBufferOffset(offset + static_cast<int>(i));
        Sector* s = disk.sector(p.track, p.r);
        // A byte whose sector is absent or too short is dropped without notice, and the bytes
        // after it still go to their own places.
        if (s != nullptr && p.byte < static_cast<int>(s->data.size())) {
            s->data[p.byte] = bytes[i];
        }
    }
}

Bytes wholeMusicBlock(std::uint8_t seed) {
    Bytes b(4096);
    for (std::size_t i = 0; i < b.size(); ++i) {
        // The seed shifts a pattern that repeats every 64 bytes, so seeds 64 apart give equal
        // blocks.
        b[i] = static_cast<std::uint8_t>(0x80 + (seed + i) % 0x40);
    }
    b[0] = 0x12;
    b[1] = 0x00;
    return b;
}

// The length field is independent of dataBytes, so a test can make the two disagree; only its low
// 16 bits are kept.
Bytes headedMusicBlock(int lengthField, std::size_t dataBytes, std::uint8_t seed) {
    // The signature's two bytes are there even when the data is shorter.
    Bytes b(6 + std::max<std::size_t>(dataBytes, 2));
    b[2] = static_cast<std::uint8_t>(lengthField >> 8);
    b[3] = static_cast<std::uint8_t>(lengthField & 0xFF);
    for (std::size_t i = 6; i < b.size(); ++i) {
        b[i] = static_cast<std::uint8_t>(0xC0 + (seed + i) % 0x30);
    }
    b[6] = 0x12;
    b[7] = 0x00;
    return b;
}

bool writeFile(const std::string& path, const Bytes& bytes) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) {
        return false;
    }
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // fclose comes first in the expression so that the file is closed after a short write too, and
    // its result counts because buffered bytes may fail only then.
    return std::fclose(f) == 0 && ok;
}

}  // namespace d88test
