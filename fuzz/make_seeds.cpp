// Writes the seed corpus of the fuzz targets into the folder named on the command line:
// small well-formed images of one to three disks, a recognised first disk, music blocks
// of both kinds, and malformed variants, and the benchmark's crafted families at the
// smallest of 1, 2 and 4 MiB each allows. Everything is made here with the image builder.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/crafted_images.h"
#include "tests/builder/d88_builder.h"

using namespace d88test;

namespace {

constexpr int kHeaderSize = 0x2B0;

void putText(Disk& disk, int track, int r, const std::string& text, std::size_t at = 0) {
    Sector* s = disk.sector(track, r);
    for (std::size_t i = 0; i < text.size() && at + i < s->data.size(); ++i) {
        s->data[at + i] = static_cast<std::uint8_t>(text[i]);
    }
}

Bytes wholeBlock(std::uint8_t seed) {
    Bytes b(4096);
    for (std::size_t i = 0; i < b.size(); ++i) {
        b[i] = static_cast<std::uint8_t>(seed + i * 5);
    }
    b[0] = 0x12;
    b[1] = 0x00;
    return b;
}

// The length field is big-endian in bytes 2 and 3; the data starts at byte 6.
Bytes headedBlock(int lengthField, int dataLength, std::uint8_t seed) {
    Bytes b(6 + static_cast<std::size_t>(dataLength));
    b[0] = 0x01;
    b[2] = static_cast<std::uint8_t>(lengthField >> 8);
    b[3] = static_cast<std::uint8_t>(lengthField & 0xFF);
    for (int i = 0; i < dataLength; ++i) {
        b[6 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(seed ^ (i * 3));
    }
    b[6] = 0x12;
    b[7] = 0x00;
    return b;
}

// Tracks 0 to 8 carry the identification sector, DEMO.SYS and FMDRV.
Disk firstDisk(int tracks) {
    Disk d = standardDisk(tracks);
    d.name = "FUZZ SEED DISK 1";  // 16 characters, no NUL
    d.mediaType = 0x10;
    putText(d, 0, 17, "SEED IDENTIFY  1");
    putText(d, 3, 9,
            "\x01\x02\x03\x04\x05\x06"
            "DEMO.SYS of a seed");
    putText(d, 4, 3, "end of DEMO.SYS");
    putText(d, 1, 17, "FMDRV of a seed");
    putText(d, 8, 17, "end of FMDRV");
    putAtBufferOffset(d, 0x1000, wholeBlock(1));
    putAtBufferOffset(d, 0x2000, headedBlock(700, 700, 2));
    putAtBufferOffset(d, 0x2300, headedBlock(0x1000, 16, 3));  // refused: too long
    putAtBufferOffset(d, 0x2400, headedBlock(0x0000, 16, 4));  // refused: empty
    putAtBufferOffset(d, 0x2500, headedBlock(0x0FFF, 250, 5));
    return d;
}

Disk otherDisk(int tracks, char mark, std::uint8_t seed) {
    Disk d = standardDisk(tracks);
    d.name = std::string("DISK ") + mark;
    putText(d, 0, 17, std::string("SEED IDENTIFY  ") + mark);
    putAtBufferOffset(d, 0x0000, headedBlock(256, 256, seed));
    putAtBufferOffset(d, 0x0800, wholeBlock(seed));
    return d;
}

bool save(const std::string& dir, const char* name, const Bytes& image) {
    std::string path = dir + "/" + name;
    if (!writeFile(path, image)) {
        std::perror(path.c_str());
        return false;
    }
    return true;
}

// Track records that the reader's walk treats in each of its odd ways.
Disk oddRecords() {
    Disk d;
    d.name = "ODD RECORDS";
    // A count of 0 in the first header ends the walk before its ID is compared.
    d.addSector(0, 0, 0, 1, 1, Bytes(256, 0x12)).count = 0;
    d.addSector(0, 0, 0, 17, 1, Bytes(256, '1'));
    // IDs that match but for N, and a duplicate ID: only the first is ever found.
    d.addSector(1, 0, 1, 1, 2, Bytes(512, 0x21));
    d.addSector(1, 0, 1, 1, 1, Bytes(256, 0x22));
    d.addSector(1, 0, 1, 1, 1, Bytes(256, 0x23));
    // A data size field larger than the data: the next header is read inside the next record.
    d.addSector(2, 1, 0, 1, 1, Bytes(256, 0x31)).dataSize = 300;
    d.addSector(2, 1, 0, 2, 1, Bytes(256, 0x32));
    // Many empty records, each claiming a long track.
    for (int r = 0; r < 40; ++r) {
        Sector& s = d.addSector(3, 1, 1, r, 1, Bytes());
        s.count = 0xFFFF;
    }
    d.addSector(3, 1, 1, 200, 1, Bytes(256, 0x41));
    // Other size codes and a short sector.
    d.addSector(4, 2, 0, 1, 0, Bytes(128, 0x51));
    d.addSector(4, 2, 0, 2, 3, Bytes(1024, 0x52));
    d.addSector(4, 2, 0, 3, 1, Bytes(10, 0x53));
    // A run that starts above the last sector stays on its track.
    for (int r = 17; r <= 20; ++r) {
        d.addSector(5, 2, 1, r, 1, Bytes(256, static_cast<std::uint8_t>(r)));
    }
    d.trackOffsetField[6] = 0x7FFFFFFF;  // beyond the disk
    d.trackOffsetField[7] = -16;         // before the disk
    return d;
}

// A track whose walk passes more records than the reader's indexes hold, with the sectors
// the tool reads after them, and tracks that start inside that walk; two such disks, so
// that the second walk finds the index full. Too large for the fuzz corpus, replayed by
// the tests.
Bytes walkPastIndex() {
    constexpr int kFillers = 300000;
    constexpr int kInsideStarts[] = {kFillers / 4, kFillers / 2, 3 * kFillers / 4};
    Disk d;
    d.name = "LONG WALK";
    for (int i = 0; i < kFillers; ++i) {
        // N 9 is never asked for by the tool. A count of 1 ends no walk but one that
        // starts at that record; the starts get 2.
        Sector& s = d.addSector(0, i & 0xFF, (i >> 8) & 0xFF, (i >> 16) & 0xFF, 9, Bytes());
        s.count = 1;
    }
    d.track(0).sectors[0].count = 2;
    for (int t = 1; t <= 3; ++t) {
        int k = kInsideStarts[t - 1];
        d.track(0).sectors[static_cast<std::size_t>(k)].count = 2;
        d.trackOffsetField[t] = kHeaderSize + 16 * k;
    }
    for (int r = 1; r <= 18; ++r) {
        Bytes data(256, static_cast<std::uint8_t>(r));
        if (r == 17) {
            data[15] = '1';
        }
        d.addSector(0, 0, 0, r, 1, data).count = 1;
    }
    d.track(0).sectors[kFillers].data[0] = 0x12;
    d.track(0).sectors[kFillers].data[1] = 0x00;
    return buildImage({d, d});
}

// One long run of records that many tracks start inside: walks that share records,
// ended by a count of 0, by a count that names one walk's last step, or by nothing.
Disk sharedChain() {
    constexpr int kFillers = 10000;
    constexpr int kZeroAt = 2000;
    constexpr int kStoppedStart = 2500;
    constexpr int kStopAt = 8000;
    Disk d;
    d.name = "SHARED CHAIN";
    for (int i = 0; i < kFillers; ++i) {
        Sector& s = d.addSector(0, i & 0xFF, (i >> 8) & 0xFF, 0xF0, 9, Bytes());
        s.count = i == kZeroAt ? 0 : (i == kStopAt ? kStopAt - kStoppedStart + 1 : 0xFFFF);
    }
    for (int t = 0; t < 10; ++t) {
        for (int r = 1; r <= 18; ++r) {
            Bytes data(256, static_cast<std::uint8_t>(t * 18 + r));
            Sector& s = d.addSector(0, t / 2, t % 2, r, 1, data);
            s.count = 0xFFFF;
        }
    }
    Sector* id = d.sector(0, 17);
    id->data[15] = '1';
    d.track(0).sectors[kFillers].data[0] = 0x12;
    d.track(0).sectors[kFillers].data[1] = 0x00;
    auto record = [](int k) { return kHeaderSize + 16 * k; };
    d.trackOffsetField[0] = record(kZeroAt + 1);  // long: the chain is built from here
    d.trackOffsetField[1] = record(kStoppedStart);
    d.trackOffsetField[2] = kHeaderSize;  // ends at the count of 0, before the chain
    for (int t = 3; t < 10; ++t) {
        d.trackOffsetField[t] = record(kZeroAt + 1 + 1000 * t);
    }
    for (int t = 10; t < 80; ++t) {
        d.trackOffsetField[t] = record(kFillers + 18 * (t % 10));
    }
    return d;
}

// Two chains of records woven through the same bytes: each record's 16 data bytes are a
// header of the other chain. Even tracks start in one chain, odd tracks in the other, so
// a whole-disk read takes turns between them.
Disk wovenChains() {
    constexpr int kPairs = 1200;
    Disk d;
    d.name = "WOVEN CHAINS";
    for (int i = 0; i < kPairs; ++i) {
        Bytes other(16, 0);
        other[0] = static_cast<std::uint8_t>(i & 0xFF);  // C, H, R, N of the woven header
        other[1] = static_cast<std::uint8_t>(i >> 8);
        other[2] = 0xE0;
        other[3] = 10;
        other[4] = 0xFF;  // a count that never ends a walk this short
        other[5] = 0xFF;
        other[14] = 16;  // its data is the next header of the first chain
        Sector& s = d.addSector(0, i & 0xFF, i >> 8, 0xE1, 10, other);
        s.count = 0xFFFF;
    }
    for (int t = 0; t < 6; ++t) {
        for (int r = 1; r <= 18; ++r) {
            Bytes data(256, static_cast<std::uint8_t>(0x40 + t * 18 + r));
            d.addSector(0, t / 2, t % 2, r, 1, data).count = 0xFFFF;
        }
    }
    d.track(0).sectors[kPairs].data[0] = 0x12;
    d.track(0).sectors[kPairs].data[1] = 0x00;
    d.sector(0, 17)->data[15] = '1';
    for (int t = 0; t < 80; ++t) {
        int pair = (t * 37) % kPairs;
        d.trackOffsetField[t] = kHeaderSize + 32 * pair + (t % 2 == 0 ? 0 : 16);
    }
    return d;
}

// Tracks that start on short private chains of records, each leading into one long run
// after a different number of steps, so that counts in the run end each walk somewhere
// else; the tool's sectors lie after the run.
Disk mergingWalks() {
    constexpr int kPrivate = 320;
    constexpr int kRun = 3000;
    Disk d;
    d.name = "MERGING WALKS";
    for (int i = 0; i < kPrivate + kRun; ++i) {
        Sector& s = d.addSector(0, i & 0xFF, (i >> 8) & 0xFF, 0xD0, 9, Bytes());
        s.count = 0xFFFF;
    }
    for (int t = 0; t < 10; ++t) {
        for (int r = 1; r <= 18; ++r) {
            Bytes data(256, static_cast<std::uint8_t>(t * 18 + r));
            d.addSector(0, t / 2, t % 2, r, 1, data).count = 0xFFFF;
        }
    }
    d.sector(0, 17)->data[15] = '1';
    d.track(0).sectors[kPrivate + kRun].data[0] = 0x12;
    d.track(0).sectors[kPrivate + kRun].data[1] = 0x00;
    auto record = [](int k) { return kHeaderSize + 16 * k; };
    std::vector<Sector>& recs = d.track(0).sectors;
    int next = 0;
    for (int t = 0; t < 80; ++t) {
        int length = 1 + t % 4;
        int into = kPrivate + (t * 131) % 1000;
        d.trackOffsetField[t] = record(next);
        next += length;
        // The last private record's data size leads into the run.
        recs[static_cast<std::size_t>(next - 1)].dataSize = record(into) - record(next - 1) - 16;
        if (t % 3 == 2) {
            // Ends this walk a little way into the run, at the step it enters with.
            int end = into + 50 + 7 * t;
            recs[static_cast<std::size_t>(end)].count = length + (end - into) + 1;
        }
    }
    return d;
}

// A record header written into raw bytes, for records placed by hand.
void putHeader(Bytes& b, std::size_t at, int c, int h, int r, int n, int count, int size) {
    b[at] = static_cast<std::uint8_t>(c);
    b[at + 1] = static_cast<std::uint8_t>(h);
    b[at + 2] = static_cast<std::uint8_t>(r);
    b[at + 3] = static_cast<std::uint8_t>(n);
    putLe16(b, at + 4, count);
    putLe16(b, at + 14, size);
}

// The tool's sectors of tracks 0 to `tracks` - 1 as records of 256 bytes from `at` on in
// raw bytes (which must have room), the identification sector recognised; returns where
// each track's sector 1 lies.
std::vector<std::size_t> putToolSectors(Bytes& b, std::size_t at, int tracks, int count) {
    std::vector<std::size_t> firsts;
    for (int t = 0; t < tracks; ++t) {
        firsts.push_back(at);
        for (int r = 1; r <= 18; ++r) {
            putHeader(b, at, t / 2, t % 2, r, 1, count, 256);
            for (int i = 0; i < 256; ++i) {
                b[at + 16 + static_cast<std::size_t>(i)] =
                    static_cast<std::uint8_t>(t * 18 + r + i);
            }
            if (t == 0 && r == 17) {
                b[at + 16 + 15] = '1';
            }
            at += 16 + 256;
        }
    }
    return firsts;
}

// Records overlapping, a header every 4 bytes: each 4-byte word is one header's ID, the
// next word's first half its count and the fourth word's second half its data size. The
// tracks start on words all over them; the tool's sectors follow.
Disk overlappingRecords() {
    constexpr int kWords = 6000;
    Disk d;
    d.name = "OVERLAP";
    d.tail.assign(4 * kWords + 10 * 18 * 272, 0);
    std::uint32_t x = 12345;
    for (int k = 0; k < kWords; ++k) {
        x = x * 1103515245u + 12345u;
        std::size_t at = 4 * static_cast<std::size_t>(k);
        int t = static_cast<int>((x >> 8) % 10);
        // Mostly IDs the tool asks for, whose halves make counts of up to 5 and data sizes
        // of 257 to 274 bytes; now and then a small word.
        if ((x >> 20) % 4 != 0) {
            d.tail[at] = static_cast<std::uint8_t>(t / 2);
            d.tail[at + 1] = static_cast<std::uint8_t>(t % 2);
            d.tail[at + 2] = static_cast<std::uint8_t>(1 + (x >> 12) % 18);
            d.tail[at + 3] = 1;
        } else {
            d.tail[at + 2] = static_cast<std::uint8_t>((x >> 12) % 8);
        }
    }
    std::vector<std::size_t> firsts = putToolSectors(d.tail, 4 * kWords, 10, 0xFFFF);
    for (int t = 0; t < 80; ++t) {
        d.trackOffsetField[t] = kHeaderSize + 4 * ((t * 577) % (kWords - 4));
    }
    d.trackOffsetField[80] = kHeaderSize + static_cast<std::int32_t>(firsts[0]);
    return d;
}

// A ladder of chains woven through one stretch of bytes: chain i's zero-length records
// lie 16 * i bytes into each row; each chain has a rung that moves its walks one chain on,
// and the last chain leads to the tool's sectors. Tracks start on every chain.
Disk ladderOfChains() {
    constexpr int kChains = 40, kRows = 200;
    Disk d;
    d.name = "LADDER";
    std::size_t rows = 16 * static_cast<std::size_t>(kChains * kRows);
    d.tail.assign(rows + 10 * 18 * 272, 0);
    for (int row = 0; row < kRows; ++row) {
        for (int i = 0; i < kChains; ++i) {
            std::size_t at = 16 * static_cast<std::size_t>(row * kChains + i);
            int size = 16 * (kChains - 1);
            if (row == (i * 37) % (kRows - 1) && i + 1 < kChains) {
                size += 16;  // the rung
            }
            if (row == kRows - 1) {
                size = static_cast<int>(rows - at) - 16;  // onto the sectors
            }
            putHeader(d.tail, at, i, 2 + row % 200, 0xE0, 9, 0xFFFF, size);
        }
    }
    putToolSectors(d.tail, rows, 10, 0xFFFF);
    for (int t = 0; t < 80; ++t) {
        d.trackOffsetField[t] = kHeaderSize + 16 * ((t % 8) * kChains + t % kChains);
    }
    return d;
}

// Counts of 0 on a matching record and before one, a count that ends a walk at the
// matching record and one that ends it a record before, and a header cut off by the end
// of the file that two walks share.
Bytes countsAtTheMatch() {
    Disk d;
    d.name = "COUNTS";
    d.tail.assign(18 * 272 * 4 + 64, 0);
    std::size_t at = 0;
    auto add = [&](int t, int r, int count) {
        std::size_t pos = at;
        putHeader(d.tail, pos, t / 2, t % 2, r, 1, count, 256);
        d.tail[pos + 16] = 0x12;  // a whole music block's signature, if read
        if (t == 0 && r == 17) {
            d.tail[pos + 16 + 15] = '1';
        }
        at += 272;
        return pos;
    };
    // Track 0: sector 1 with a count of 0; track 1 starts on sector 1 after it.
    d.trackOffsetField[0] = kHeaderSize + static_cast<std::int32_t>(add(0, 2, 0xFFFF));
    add(0, 1, 0);
    d.trackOffsetField[1] = kHeaderSize + static_cast<std::int32_t>(add(1, 1, 0xFFFF));
    // Track 2 ends at its step 1, on its sector 1; track 3 one record before its sector 1.
    d.trackOffsetField[2] = kHeaderSize + static_cast<std::int32_t>(add(2, 2, 0xFFFF));
    add(2, 1, 2);
    d.trackOffsetField[3] = kHeaderSize + static_cast<std::int32_t>(add(3, 2, 0xFFFF));
    add(3, 3, 2);
    add(3, 1, 0xFFFF);
    // The identification sector, and tracks 4 and 5 sharing a header cut off at the end.
    d.trackOffsetField[4] = kHeaderSize + static_cast<std::int32_t>(add(0, 17, 0xFFFF));
    d.trackOffsetField[5] = kHeaderSize + static_cast<std::int32_t>(add(2, 3, 0xFFFF));
    putHeader(d.tail, at, 2, 0, 1, 1, 0xFFFF, 256);
    d.tail.resize(at + 16);
    Bytes image = buildImage({d});
    image.resize(image.size() - 6);
    return image;
}

// One chain of zero-length records longer than 65,535 steps; the tracks start on its
// first records, so each reaches its step 65,534 at another record. Records 65,534 to
// 65,537 carry a count of 65,535, which ends the walk that is at its step 65,534 there;
// track 4's walk is not ended and finds the tool's sectors after step 65,535, where no
// count can end a walk. Too large for the fuzz corpus, replayed by the tests.
Bytes step65534() {
    constexpr int kRecords = 65600;
    Disk d;
    d.name = "STEP 65534";
    std::size_t chain = 16 * static_cast<std::size_t>(kRecords);
    d.tail.assign(chain + 5 * 18 * 272, 0);
    for (int i = 0; i < kRecords; ++i) {
        // i + 2 is a step at which no walk stands on record i.
        int count = i + 2 <= 0xFFFF ? i + 2 : 1;
        if (i >= 65534 && i <= 65537) {
            count = 0xFFFF;
        }
        putHeader(d.tail, 16 * static_cast<std::size_t>(i), i & 0xFF, 2 + ((i >> 8) & 0x7F), 0xF0,
                  9, count, 0);
    }
    // Sector 1 of tracks 0 to 3 among the records where their walks end.
    for (int t = 0; t < 4; ++t) {
        putHeader(d.tail, 16 * static_cast<std::size_t>(65534 + t), t / 2, t % 2, 1, 1, 0xFFFF, 0);
    }
    putToolSectors(d.tail, chain, 5, 0xFFFF);
    for (int t = 0; t < 5; ++t) {
        d.trackOffsetField[t] = kHeaderSize + 16 * t;
    }
    return buildImage({d});
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: make-fuzz-seeds SEED-FOLDER LARGE-INPUT-FOLDER\n");
        return 1;
    }
    const std::string dir = argv[1];
    bool ok = save(argv[2], "walk-past-index.d88", walkPastIndex());

    ok &= save(dir, "recognised-one-disk.d88", buildImage({firstDisk(10)}));
    ok &= save(dir, "two-disks.d88", buildImage({firstDisk(9), otherDisk(4, '2', 7)}));

    // The second disk lacks the identification sector and the third sector 17 of track 0,
    // so both are judged and scanned over what earlier disks left in the buffer.
    Disk noId = standardDisk(3, 1, 16);
    noId.name = "NO ID SECTOR";
    putAtBufferOffset(noId, 0x0200, wholeBlock(9));
    Disk noExtra = otherDisk(3, '3', 11);
    noExtra.track(0).sectors.resize(16);
    ok &= save(dir, "three-disks-stale.d88", buildImage({firstDisk(9), noId, noExtra}));

    // Only sectors 17 and 18: blocks near the end of the buffer, and one at the start of
    // the last block, which is never examined.
    Disk extra = standardDisk(80, 17, 18);
    extra.name = "EXTRA REGION";
    putAtBufferOffset(extra, 0x59100, wholeBlock(13));
    putAtBufferOffset(extra, 0x59E00, headedBlock(0x0FFF, 0x1F8, 14));
    putAtBufferOffset(extra, 0x59F00, Bytes{0x12, 0x00});
    ok &= save(dir, "extra-region-end.d88", buildImage({extra}));

    // The one full-size disk: a block across the boundary of the two regions.
    Disk full = firstDisk(80);
    putAtBufferOffset(full, 0x4F800, wholeBlock(15));
    putAtBufferOffset(full, 0x59000, headedBlock(0x0FFF, 0xF00, 16));
    putText(full, 0, 17, "1", 15);  // the crossing block ran over the identification byte
    ok &= save(dir, "full-disk.d88", buildImage({full}));

    // A size field of 0 counts the same disk again, 64 times.
    Disk again = otherDisk(2, '1', 17);
    again.sizeField = 0;
    ok &= save(dir, "size-zero.d88", buildImage({again}));

    Bytes cut = buildImage({firstDisk(9)});
    cut.resize(kHeaderSize + 16 * 272 + 100);  // ends inside track 0, sector 17
    ok &= save(dir, "truncated.d88", cut);

    Bytes headerOnly = buildImage({Disk{}});
    ok &= save(dir, "header-only.d88", headerOnly);
    ok &= save(dir, "short.d88", Bytes(100, 0x12));

    ok &= save(dir, "odd-records.d88", buildImage({oddRecords()}));
    ok &= save(dir, "shared-chain.d88", buildImage({sharedChain()}));
    ok &= save(dir, "woven-chains.d88", buildImage({wovenChains()}));

    std::vector<Disk> many;
    for (int i = 0; i < 65; ++i) {
        Disk d;
        d.addSector(0, 0, 0, 1, 1, Bytes(256, static_cast<std::uint8_t>(i == 64 ? 0x12 : 0)));
        many.push_back(d);
    }
    ok &= save(dir, "many-disks.d88", buildImage(many));

    Bytes trailing = buildImage({otherDisk(2, '2', 19)});
    trailing.insert(trailing.end(), 100, 0x12);
    ok &= save(dir, "trailing-piece.d88", trailing);

    Disk negative = otherDisk(2, '2', 21);
    negative.sizeField = -kHeaderSize;
    ok &= save(dir, "negative-size.d88", buildImage({negative, otherDisk(2, '1', 23)}));

    // Every track entry names the same records, which carry the IDs of ten tracks.
    Disk shared;
    shared.name = "SHARED TRACKS";
    for (int t = 0; t < 10; ++t) {
        for (int r = 1; r <= 18; ++r) {
            shared.addSector(0, t / 2, t % 2, r, 1,
                             Bytes(256, static_cast<std::uint8_t>(t * 18 + r)));
        }
    }
    for (int t = 1; t < 80; ++t) {
        shared.trackOffsetField[t] = kHeaderSize;
    }
    shared.track(0).sectors[0].data[0] = 0x12;
    shared.track(0).sectors[0].data[1] = 0x00;
    ok &= save(dir, "shared-tracks.d88", buildImage({shared}));
    ok &= save(dir, "merging-walks.d88", buildImage({mergingWalks()}));
    ok &= save(dir, "overlapping-records.d88", buildImage({overlappingRecords()}));
    ok &= save(dir, "ladder-of-chains.d88", buildImage({ladderOfChains()}));
    ok &= save(dir, "counts-at-the-match.d88", countsAtTheMatch());
    ok &= save(argv[2], "step-65534.d88", step65534());

    // For the lister: a walk of exactly its cap of 128 records ended by the end of the file,
    // and one whose first header has a count of 0, with a duplicate ID behind it.
    Disk atCap;
    atCap.name = "AT THE CAP";
    for (int i = 0; i < 128; ++i) {
        atCap.addSector(0, 0, 0, i + 1, 0, Bytes(128, 0x33)).count = 0xFFFF;
    }
    ok &= save(dir, "walk-at-cap.d88", buildImage({atCap}));
    Disk zeroFirst = standardDisk(2);
    zeroFirst.name = "ZERO FIRST";
    zeroFirst.sector(0, 1)->count = 0;
    zeroFirst.sector(0, 5)->r = 4;
    ok &= save(dir, "zero-count-first.d88", buildImage({zeroFirst}));

    // 64 disks whose every track starts at one run of 128 records in the first disk, and a
    // walk that runs into a track listed before it; both answered by joins.
    Bytes run;
    for (int i = 0; i < 128; ++i) {
        Bytes header(16, 0);
        header[2] = static_cast<std::uint8_t>(i + 1);
        header[4] = 128;
        run.insert(run.end(), header.begin(), header.end());
    }
    std::vector<Disk> sharing(64);
    std::int64_t diskAt = 0;
    for (int k = 0; k < 64; ++k) {
        Disk& d = sharing[static_cast<std::size_t>(k)];
        d.name = "SHARED RUN";
        if (k == 0) {
            d.sizeField = static_cast<std::int32_t>(kHeaderSize + run.size());
        }
        for (int t = 0; t < 164; ++t) {
            d.trackOffsetField[t] = static_cast<std::int32_t>(kHeaderSize - diskAt);
        }
        diskAt += k == 0 ? kHeaderSize + static_cast<std::int64_t>(run.size()) : kHeaderSize;
    }
    Bytes shared64 = buildImage(sharing);
    shared64.insert(shared64.begin() + kHeaderSize, run.begin(), run.end());
    ok &= save(dir, "one-run-64-disks.d88", shared64);
    Disk into = standardDisk(0);
    into.name = "RUNS INTO";
    for (int r = 1; r <= 3; ++r) {
        into.addSector(0, 0, 0, r, 1, Bytes(256, 0x44)).count = 13;
    }
    for (int r = 1; r <= 18; ++r) {
        into.addSector(1, 0, 1, r, 1, Bytes(256, 0x45));
    }
    into.sector(0, 3)->dataSize = 11 * 272 - 16;  // to track 1's record 10
    ok &= save(dir, "walk-into-earlier.d88", buildImage({into}));

    // The benchmark's crafted families: walks that the reader's sweep and plan must take in
    // their stride, as large as the fuzzers' inputs go.
    for (const char* family : bench::craftedFamilies()) {
        Bytes image;
        for (int mib : {1, 2, 4}) {
            if (bench::craftedImage(family, std::int64_t{mib} << 20, 2, image)) {
                std::string name =
                    std::string("crafted-") + family + "-" + std::to_string(mib) + "mib.d88";
                ok &= save(dir, name.c_str(), image);
                break;
            }
        }
        if (image.empty()) {
            std::fprintf(stderr, "make-fuzz-seeds: no %s image of 4 MiB or less\n", family);
            ok = false;
        }
    }

    return ok ? 0 : 1;
}
