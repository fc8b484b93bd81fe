/*
 * Builds an image in a byte buffer that grows as records and headers are written at absolute
 * offsets, which may overlap earlier ones. A family places its fillers first, passes the offset
 * after them to putTargets, and gives the offset that returns to repeatDisk or distinctDisks,
 * which write the disk headers last.
 */
#include "bench/crafted_layout.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace bench {

using d88test::putLe16;
using d88test::putLe32;

void layoutBug(const char* what) {
    std::fprintf(stderr, "make-bench-images: layout bug: %s\n", what);
    std::abort();
}

// A count of 0xFFFF ends a walk only at step 0xFFFE, so it serves when the range lies wholly below
// or above that step. Otherwise 1 is used, which ends a walk at step 0 and so needs lo above 0:
// steps 5 to 70000 give 1.
int passCount(std::int64_t lo, std::int64_t hi) {
    if (hi < kLastCountedStep || lo > kLastCountedStep) {
        return 0xFFFF;
    }
    if (lo <= 0) {
        layoutBug("no count lets every walk pass");
    }
    return 1;
}

void Image::ensure(std::int64_t end) {
    if (end > static_cast<std::int64_t>(bytes.size())) {
        bytes.resize(static_cast<std::size_t>(end));
    }
}

void Image::header(std::int64_t at, const std::uint8_t id[4], int count, int dataSize) {
    if (dataSize < 0 || dataSize > kMaxData || count < 0 || count > 0xFFFF) {
        layoutBug("field out of range");
    }
    // Room is made for the data but nothing is written there, and header bytes 6 to 13 are left
    // alone too. Records nested in another's data or header rely on this.
    ensure(at + kRecordHeader + dataSize);
    std::size_t p = static_cast<std::size_t>(at);
    for (int k = 0; k < 4; ++k) {
        bytes[p + k] = id[k];
    }
    putLe16(bytes, p + kCountOffset, count);
    putLe16(bytes, p + kDataSizeOffset, dataSize);
}

void Image::filler(std::int64_t at, int count, int dataSize) {
    std::uint32_t v = serial++;
    // Serial 0x01020304 gives the bytes 04 03 03 02.
    const std::uint8_t id[4] = {
        static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(2 + (v >> 24)),
        static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v >> 16)};
    header(at, id, count, dataSize);
}

void Image::diskHeader(std::int64_t at, std::int64_t size, const Starts& starts) {
    ensure(at + kDiskHeader);
    std::size_t p = static_cast<std::size_t>(at);
    putLe32(bytes, p + kDiskSizeOffset, size);
    for (int t = 0; t < kTracks; ++t) {
        if (starts[t] != 0) {
            // Entries are relative to their own header, so a start that lies before it gives a
            // negative value: start 0x2B0 seen from a header at 0x10000 is -0xFD50.
            putLe32(bytes, p + kTrackTableOffset + 4 * t, starts[t] - at);
        }
    }
}

std::vector<Bytes> targetContents() {
    // The fixed seed and the order of draws, all sectors first and then the music block, decide
    // the bytes.
    Rng rng{0xB0D1E5ull};
    std::vector<Bytes> data(kTargets, Bytes(kSectorSize));
    for (Bytes& d : data) {
        fillSector(d, rng);
    }
    // A music block at buffer offset 0x8000 (track 8, sectors 1 to 16); disk 1 recognised.
    Bytes whole = wholeBlock(rng);
    for (int k = 0; k < kWholeBlocks; ++k) {
        std::copy(whole.begin() + k * kSectorSize, whole.begin() + (k + 1) * kSectorSize,
                  data[static_cast<std::size_t>(8 * kSectors + k)].begin());
    }
    constexpr int kIdSector = 17, kIdByte = 15;
    data[kIdSector - 1][kIdByte] = '1';
    return data;
}

void targetId(int j, bool absent, std::uint8_t id[4]) {
    // Sector 163 is on track 9 with R 2, so C is 4 and H is 1.
    int t = j / kSectors, r = j % kSectors + 1;
    id[0] = static_cast<std::uint8_t>(t / 2);
    id[1] = static_cast<std::uint8_t>(absent ? 0x80 : t % 2);
    id[2] = static_cast<std::uint8_t>(r);
    id[3] = 1;
}

std::int64_t putTargets(Image& im, std::int64_t at, std::int64_t firstLo, std::int64_t firstHi,
                        const std::map<int, int>& cuts, const std::set<int>& absent) {
    im.ensure(at + kTargetBytes);
    std::vector<Bytes> data = targetContents();
    for (int j = 0; j < kTargets; ++j) {
        std::uint8_t id[4];
        targetId(j, absent.count(j) != 0, id);
        auto cut = cuts.find(j);
        // Each sector is one step further along the walk, so both bounds move with j. A cut
        // replaces the count outright and must be the ending step plus 1.
        int count = cut != cuts.end() ? cut->second : passCount(firstLo + j, firstHi + j);
        std::int64_t pos = at + j * kTargetRecord;
        im.header(pos, id, count, kSectorSize);
        const Bytes& d = data[static_cast<std::size_t>(j)];
        std::copy(d.begin(), d.end(),
                  im.bytes.begin() + static_cast<std::ptrdiff_t>(pos + kRecordHeader));
    }
    return at + kTargetBytes;
}

void repeatDisk(Image& im, std::int64_t repeatAt, const Starts& first, const Starts& repeated) {
    im.diskHeader(0, repeatAt, first);
    im.diskHeader(repeatAt, 0, repeated);
}

void distinctDisks(Image& im, std::int64_t headersAt, const std::vector<Starts>& starts) {
    // Disk 0's size leads to the first of the other headers, and each of those is exactly one
    // header long, so the next follows at once. The vector must hold kDisks entries.
    im.diskHeader(0, headersAt, starts[0]);
    for (int d = 1; d < kDisks; ++d) {
        im.diskHeader(headersAt + (d - 1) * kDiskHeader, kDiskHeader,
                      starts[static_cast<std::size_t>(d)]);
    }
}

// An offset of 0 would leave the tracks absent.
Starts allAt(std::int64_t at) {
    Starts s;
    s.fill(at);
    return s;
}

}  // namespace bench
