/*
 * Answers disk reads straight from an image's bytes in memory. The constructor follows the size
 * fields from disk to disk, selectDisk loads one disk's track table, and trackStart turns a track
 * number into a file position. From there walk steps through the records once and notes where each
 * ID first stands, for readSector and readSectors to look up. These notes are kept by start
 * position, so the bytes, held by reference, must outlive the object and stay unchanged.
 */
#include "tests/image/plain_walk.h"

#include <cstring>

namespace d88test {

namespace {

int le16(const std::uint8_t* p) {
    return p[0] + 256 * p[1];
}

std::int64_t le32(const std::uint8_t* p) {
    std::uint32_t v =
        p[0] | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
    return static_cast<std::int32_t>(v);
}

bool isByte(int v) {
    return v >= 0 && v <= 255;
}

// Bytes that arrive when len bytes are read at pos.
std::int64_t copyOut(const Bytes& file, std::int64_t pos, std::uint8_t* dest, std::int64_t len) {
    std::int64_t size = static_cast<std::int64_t>(file.size());
    if (pos < 0 || pos >= size || len <= 0) {
        return 0;
    }
    std::int64_t n = len < size - pos ? len : size - pos;
    std::memcpy(dest, file.data() + pos, static_cast<std::size_t>(n));
    return n;
}

}  // namespace

PlainWalk::PlainWalk(const Bytes& file) : file(file) {
    std::int64_t offset = 0;
    while (disks < 64) {
        diskOffsets[disks] = offset;
        std::uint8_t header[0x2B0];
        if (copyOut(file, offset, header, sizeof header) < 0x2B0) {
            break;
        }
        offset += le32(header + 0x1C);
        ++disks;
    }
}

bool PlainWalk::selectDisk(int index) {
    // Cleared before the index is checked. After a failure the old track table stays, but
    // trackStart refuses it: positive offsets exceed size 0, and negative ones end below file
    // position 0.
    diskOffset = -1;
    diskSize = 0;
    if (index < 0 || index >= disks) {
        return false;
    }
    diskOffset = diskOffsets[index];
    const std::uint8_t* header = file.data() + diskOffset;
    for (int t = 0; t < 164; ++t) {
        trackOffsets[t] = le32(header + 0x20 + 4 * t);
    }
    diskSize = le32(header + 0x1C);
    return true;
}

std::int64_t PlainWalk::trackStart(int track) const {
    // An offset equal to the disk size passes, and so does a negative one whose file position is
    // not below 0.
    if (track < 0 || track >= 164 || trackOffsets[track] == 0 || trackOffsets[track] > diskSize) {
        return -1;
    }
    std::int64_t start = diskOffset + trackOffsets[track];
    return start < 0 ? -1 : start;
}

const PlainWalk::FirstRecords& PlainWalk::walk(std::int64_t start) {
    auto known = walks.find(start);
    if (known != walks.end()) {
        return known->second;
    }
    FirstRecords& first = walks[start];
    std::int64_t pos = start;
    for (std::int64_t step = 0;; ++step) {
        std::uint8_t h[16];
        if (copyOut(file, pos, h, 16) < 16) {
            break;
        }
        int count = le16(h + 4);
        if (count == 0) {
            break;
        }
        std::uint32_t id =
            h[0] | std::uint32_t{h[1]} << 8 | std::uint32_t{h[2]} << 16 | std::uint32_t{h[3]} << 24;
        first.emplace(id, pos);  // a later record of the same ID is never reached
        // The count comes from the record at hand, so the third record (step 2) ends the walk here
        // only if it says 3 itself. The end of the file stops it at the latest, as pos grows by at
        // least 16.
        if (step == count - 1) {
            break;
        }
        pos += 16 + le16(h + 14);
    }
    return first;
}

std::int64_t PlainWalk::find(std::int64_t start, std::uint32_t id) {
    const FirstRecords& first = walk(start);
    auto hit = first.find(id);
    return hit == first.end() ? -1 : hit->second;
}

int PlainWalk::readSector(int track, int c, int h, int r, int n, std::uint8_t* dest, int maxLen) {
    std::int64_t start = trackStart(track);
    if (start < 0 || !isByte(c) || !isByte(h) || !isByte(r) || !isByte(n)) {
        return 0;
    }
    std::uint32_t id =
        static_cast<std::uint32_t>(c | h << 8 | r << 16) | static_cast<std::uint32_t>(n) << 24;
    std::int64_t pos = find(start, id);
    if (pos < 0) {
        return 0;
    }
    std::int64_t len = le16(file.data() + pos + 14);
    if (maxLen < len) {
        len = maxLen;
    }
    return static_cast<int>(copyOut(file, pos + 16, dest, len));
}

int PlainWalk::readSectors(int track, int c, int h, int r, int n, std::uint8_t* dest, int total) {
    if (!isByte(n)) {
        return 0;
    }
    // N 1 gives 256 bytes. The cap of 40 keeps the shift defined, and 128 << 40 is already more
    // than total can be.
    std::int64_t piece = std::int64_t{128} << (n < 40 ? n : 40);
    std::int64_t done = 0;
    while (done < total) {
        if (total - done < piece) {
            piece = total - done;
        }
        // A short piece ends the read uncounted, though its bytes are already in dest.
        if (readSector(track, c, h, r, n, dest + done, static_cast<int>(piece)) < piece) {
            break;
        }
        done += piece;
        // From track 4, C 2, H 0 this goes to track 5, C 2, H 1, then to track 6, C 3, H 0.
        if (r == lastSector) {
            ++track;
            h = h == 0 ? 1 : 0;
            c += h == 0 ? 1 : 0;
            r = firstSector;
        } else {
            ++r;
        }
    }
    return static_cast<int>(done);
}

}  // namespace d88test
