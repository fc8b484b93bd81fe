// Finding sectors by ID, runs of sectors across tracks and listing a track's IDs.
#include <cstring>
#include <map>
#include <random>

#include "tests/image/image_fixture.h"

namespace d88test {
namespace {

using SectorReadTest = ImageTest;

Bytes concat(const std::vector<Bytes>& parts) {
    Bytes out;
    for (const Bytes& p : parts) {
        out.insert(out.end(), p.begin(), p.end());
    }
    return out;
}

Bytes head(const Bytes& b, std::size_t n) {
    return Bytes(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(n));
}

TEST_F(SectorReadTest, RefusedTracks) {
    Disk d = patternDisk(4);
    d.trackOffsetField[2] = 0;  // absent
    Bytes bytes = buildImage({d});
    std::int32_t size = static_cast<std::int32_t>(bytes.size());
    Disk beyond = d;
    beyond.trackOffsetField[3] = size + 1;
    load(buildImage({beyond}));
    std::uint8_t buf[256];
    std::uint8_t ids[64];
    struct Case {
        const char* what;
        int track, c, h;
    };
    const Case cases[] = {
        {"track 164", 164, 82, 0},
        {"track -1", -1, 0, 1},
        {"absent track", 2, 1, 0},
        {"offset beyond the disk size", 3, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(image->readSector(c.track, c.c, c.h, 1, 1, buf, 256), 0);
        EXPECT_EQ(image->readSectors(c.track, c.c, c.h, 1, 1, buf, 256), 0);
        EXPECT_EQ(image->readTrackIds(c.track, ids, sizeof ids), 0);
    }
    EXPECT_EQ(image->readSector(1, 0, 1, 1, 1, buf, 256), 256);
}

TEST_F(SectorReadTest, OffsetEqualToDiskSizeIsAccepted) {
    // The track's records lie just after the disk, in bytes that follow it in the file.
    Disk d = patternDisk(1);
    Bytes bytes = buildImage({d});
    std::size_t end = bytes.size();
    putLe32(bytes, 0x20 + 4 * 5, static_cast<std::int64_t>(end));
    Disk extra;
    extra.addSector(0, 2, 1, 7, 1, patternData(5, 7));
    Bytes tail = buildImage({extra});
    bytes.insert(bytes.end(), tail.begin() + 0x2B0, tail.end());
    load(bytes);
    std::uint8_t buf[256];
    ASSERT_EQ(image->readSector(5, 2, 1, 7, 1, buf, 256), 256);
    EXPECT_EQ(Bytes(buf, buf + 256), patternData(5, 7));
}

TEST_F(SectorReadTest, PositionBeforeTheFileIsARefusedRead) {
    Disk d = patternDisk(2);
    d.trackOffsetField[1] = -100;
    load(buildImage({d}));
    std::uint8_t buf[256];
    EXPECT_EQ(image->readSector(1, 0, 1, 1, 1, buf, 256), 0);
    std::uint8_t ids[16];
    EXPECT_EQ(image->readTrackIds(1, ids, sizeof ids), 0);
}

TEST_F(SectorReadTest, NegativeTrackOffsetReadsBackwardsInTheFile) {
    // Disk 1's track 0 points back into disk 0's track 0.
    Disk a = patternDisk(1);
    Disk b = patternDisk(1);
    Bytes bytes = buildImage({a, b});
    std::size_t diskSize = bytes.size() / 2;
    putLe32(bytes, diskSize + 0x20, -static_cast<std::int64_t>(diskSize) + 0x2B0);
    ASSERT_TRUE(image->open(write(bytes).c_str()));
    ASSERT_TRUE(image->selectDisk(1));
    std::uint8_t buf[256];
    ASSERT_EQ(image->readSector(0, 0, 0, 3, 1, buf, 256), 256);
    EXPECT_EQ(Bytes(buf, buf + 256), patternData(0, 3));
}

TEST_F(SectorReadTest, MatchesAllFourIdBytes) {
    Disk d;
    d.addSector(0, 0, 0, 1, 2, patternData(0, 1));
    d.addSector(0, 0, 1, 1, 1, patternData(0, 2));
    d.addSector(0, 1, 0, 1, 1, patternData(0, 3));
    d.addSector(0, 0, 0, 1, 1, patternData(0, 4));
    load(buildImage({d}));
    std::uint8_t buf[256];
    struct Case {
        int c, h, r, n;
        int sourceR;  // 0: not found
    };
    const Case cases[] = {
        {0, 0, 1, 1, 4}, {0, 0, 1, 2, 1},   {0, 1, 1, 1, 2},   {1, 0, 1, 1, 3},    {0, 0, 1, 3, 0},
        {0, 0, 2, 1, 0}, {256, 0, 1, 1, 0}, {0, 0, 1, 257, 0}, {-256, 0, 1, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.c << "/" << c.h << "/" << c.r << "/" << c.n);
        std::memset(buf, 0xEE, sizeof buf);
        int got = image->readSector(0, c.c, c.h, c.r, c.n, buf, 256);
        if (c.sourceR == 0) {
            EXPECT_EQ(got, 0);
        } else {
            ASSERT_EQ(got, 256);
            EXPECT_EQ(Bytes(buf, buf + 256), patternData(0, c.sourceR));
        }
    }
}

TEST_F(SectorReadTest, CopiesAtMostMaxLen) {
    load(buildImage({patternDisk(2)}));
    std::uint8_t buf[300];
    std::memset(buf, 0xEE, sizeof buf);
    ASSERT_EQ(image->readSector(1, 0, 1, 5, 1, buf, 56), 56);
    EXPECT_EQ(Bytes(buf, buf + 56), head(patternData(1, 5), 56));
    EXPECT_EQ(buf[56], 0xEE);
    EXPECT_EQ(image->readSector(1, 0, 1, 5, 1, buf, 0), 0);
    EXPECT_EQ(image->readSector(1, 0, 1, 5, 1, buf, -5), 0);
    // A maxLen above the data size copies the data size.
    ASSERT_EQ(image->readSector(1, 0, 1, 5, 1, buf, 300), 256);
    EXPECT_EQ(buf[256], 0xEE);
}

// Each header's own count decides where the walk ends.
TEST_F(SectorReadTest, WalkEndsWhereARecordsCountSaysItIsTheLast) {
    struct Rec {
        int r, count;
    };
    struct Case {
        const char* what;
        std::vector<Rec> records;
        int wanted;
        bool found;
    };
    const Case cases[] = {
        {"count 0 in the first header ends before its ID", {{1, 0}, {2, 2}}, 1, false},
        {"count 0 later ends the walk", {{1, 3}, {2, 0}, {3, 3}}, 3, false},
        {"the last record by its count still matches", {{1, 2}, {2, 2}, {3, 2}}, 2, true},
        {"a record past the walk's end", {{1, 2}, {2, 2}, {3, 2}}, 3, false},
        {"counts that never equal the place run on", {{1, 3}, {2, 1}, {3, 1}, {4, 1}}, 4, true},
        {"a later header's smaller count ends it", {{1, 5}, {2, 2}, {3, 5}}, 3, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Disk d;
        for (const Rec& rec : c.records) {
            d.addSector(0, 0, 0, rec.r, 1, patternData(0, rec.r)).count = rec.count;
        }
        load(buildImage({d}));
        std::uint8_t buf[256];
        EXPECT_EQ(image->readSector(0, 0, 0, c.wanted, 1, buf, 256), c.found ? 256 : 0);
    }
}

TEST_F(SectorReadTest, SixteenSectorTrackWithoutTheSector) {
    Disk d = patternDisk(1, 16);
    for (Sector& s : d.tracks[0].sectors) {
        s.count = 16;
    }
    d.addSector(0, 0, 0, 17, 1, patternData(0, 17)).count = 16;  // a 17th record
    load(buildImage({d}));
    std::uint8_t buf[256];
    EXPECT_EQ(image->readSector(0, 0, 0, 17, 1, buf, 256), 0);
    EXPECT_EQ(image->readSector(0, 0, 0, 16, 1, buf, 256), 256);
}

TEST_F(SectorReadTest, FirstRecordOfAnIdWins) {
    Disk d;
    d.addSector(0, 0, 0, 1, 1, patternData(0, 1));
    d.addSector(0, 0, 0, 2, 1, patternData(9, 9));
    d.addSector(0, 0, 0, 2, 1, patternData(0, 2));
    load(buildImage({d}));
    std::uint8_t buf[256];
    ASSERT_EQ(image->readSector(0, 0, 0, 2, 1, buf, 256), 256);
    EXPECT_EQ(Bytes(buf, buf + 256), patternData(9, 9));
}

TEST_F(SectorReadTest, DataSizeFieldDecidesWhereTheNextRecordStarts) {
    Disk d;
    d.addSector(0, 0, 0, 1, 1, patternData(0, 1, 100));  // shorter than nominal
    d.addSector(0, 0, 0, 2, 1, patternData(0, 2, 600));  // longer than nominal
    d.addSector(0, 0, 0, 3, 1, {});                      // no data at all
    d.addSector(0, 0, 0, 4, 1, patternData(0, 4));
    load(buildImage({d}));
    std::uint8_t buf[600];
    EXPECT_EQ(image->readSector(0, 0, 0, 1, 1, buf, 256), 100);
    EXPECT_EQ(image->readSector(0, 0, 0, 2, 1, buf, 600), 600);
    EXPECT_EQ(Bytes(buf, buf + 600), patternData(0, 2, 600));
    EXPECT_EQ(image->readSector(0, 0, 0, 3, 1, buf, 256), 0);
    ASSERT_EQ(image->readSector(0, 0, 0, 4, 1, buf, 256), 256);
    EXPECT_EQ(Bytes(buf, buf + 256), patternData(0, 4));
}

TEST_F(SectorReadTest, WalkedDataAcrossABlockComesThroughTheCache) {
    // Sector 2's data runs from 100 bytes before the cache's second block into it, and
    // sector 3 lies in that block: the block that brings the rest of sector 2 serves it.
    Disk d;
    d.addSector(0, 0, 0, 1, 1, patternData(0, 1, 16384 - 100 - 0x2B0 - 32));
    d.addSector(0, 0, 0, 2, 1, patternData(0, 2));
    d.addSector(0, 0, 0, 3, 1, patternData(0, 3));
    d.addSector(0, 0, 0, 4, 1, patternData(0, 4, 0xF000));  // the file past block 4
    d.addSector(0, 0, 0, 5, 1, patternData(0, 5, 0xF000));
    load(buildImage({d}));
    std::uint64_t before = image->getWorkCounts().systemCalls;
    std::uint8_t buf[256];
    for (int r = 2; r <= 3; ++r) {
        ASSERT_EQ(image->readSector(0, 0, 0, r, 1, buf, 256), 256);
        EXPECT_EQ(Bytes(buf, buf + 256), patternData(0, r)) << "sector " << r;
    }
    // The first block is there from opening the disk; one call brings the second.
    EXPECT_EQ(image->getWorkCounts().systemCalls - before, 1u);
}

TEST_F(SectorReadTest, ShortSectorAtTheEndOfTheFileCountsOnlyWhatArrived) {
    Disk d = patternDisk(1, 3);
    Bytes bytes = buildImage({d});
    bytes.resize(bytes.size() - 200);  // sector 3 keeps 56 of its 256 bytes
    load(bytes);
    std::uint8_t buf[256];
    std::memset(buf, 0xEE, sizeof buf);
    ASSERT_EQ(image->readSector(0, 0, 0, 3, 1, buf, 256), 56);
    EXPECT_EQ(Bytes(buf, buf + 56), head(patternData(0, 3), 56));
    EXPECT_EQ(buf[56], 0xEE);
    // The end of the file spoils no later read.
    ASSERT_EQ(image->readSector(0, 0, 0, 1, 1, buf, 256), 256);
    EXPECT_EQ(Bytes(buf, buf + 256), patternData(0, 1));
    std::uint8_t run[768];
    std::memset(run, 0xEE, sizeof run);
    EXPECT_EQ(image->readSectors(0, 0, 0, 1, 1, run, 768), 512);
    // The short piece is not counted; what did arrive of it is in place.
    EXPECT_EQ(Bytes(run + 512, run + 568), head(patternData(0, 3), 56));
    EXPECT_EQ(run[568], 0xEE);
    EXPECT_EQ(image->readSectors(0, 0, 0, 1, 1, run, 512 + 56), 512 + 56);
}

TEST_F(SectorReadTest, HeaderCutOffByTheEndOfTheFile) {
    Disk d = patternDisk(1, 2);
    Bytes bytes = buildImage({d});
    bytes.resize(bytes.size() - 256 - 8);  // sector 2's header is half there
    load(bytes);
    std::uint8_t buf[256];
    EXPECT_EQ(image->readSector(0, 0, 0, 2, 1, buf, 256), 0);
    EXPECT_EQ(image->readSector(0, 0, 0, 1, 1, buf, 256), 256);
}

class SectorRunTest : public ImageTest {
  protected:
    void SetUp() override {
        ImageTest::SetUp();
        disk = patternDisk(80);
        load(buildImage({disk}));
    }
    Bytes sectors(const std::vector<std::pair<int, int>>& trackAndR) {
        Bytes out;
        for (auto [t, r] : trackAndR) {
            Bytes s = patternData(t, r);
            out.insert(out.end(), s.begin(), s.end());
        }
        return out;
    }
    Disk disk;
};

TEST_F(SectorRunTest, RunAcrossTheEndOfATrackUnderRange1To16) {
    image->setSectorRange(1, 16);
    std::vector<std::uint8_t> buf(2616 + 10, 0xEE);
    ASSERT_EQ(image->readSectors(3, 1, 1, 9, 1, buf.data(), 2616), 2616);
    std::vector<std::pair<int, int>> order;
    for (int r = 9; r <= 16; ++r) {
        order.push_back({3, r});
    }
    order.push_back({4, 1});
    order.push_back({4, 2});
    order.push_back({4, 3});
    Bytes expected = head(sectors(order), 2616);
    EXPECT_EQ(head(buf, 2616), expected);
    EXPECT_EQ(buf[2616], 0xEE);
}

TEST_F(SectorRunTest, RunAcrossTracksUnderRange17To18) {
    image->setSectorRange(17, 18);
    std::vector<std::uint8_t> buf(3840);
    ASSERT_EQ(image->readSectors(1, 0, 1, 17, 1, buf.data(), 3840), 3840);
    std::vector<std::pair<int, int>> order;
    for (int t = 1; t <= 7; ++t) {
        order.push_back({t, 17});
        order.push_back({t, 18});
    }
    order.push_back({8, 17});
    EXPECT_EQ(buf, sectors(order));
}

TEST_F(SectorRunTest, WholeDiskRunsLikeTheScan) {
    std::vector<std::uint8_t> main(0x50000), extra(0xA000);
    image->setSectorRange(1, 16);
    ASSERT_EQ(image->readSectors(0, 0, 0, 1, 1, main.data(), 0x50000), 0x50000);
    image->setSectorRange(17, 18);
    ASSERT_EQ(image->readSectors(0, 0, 0, 17, 1, extra.data(), 0xA000), 0xA000);
    for (int o = 0; o < 0x50000; o += 256) {
        ASSERT_EQ(main[o], o / 4096);
        ASSERT_EQ(main[o + 1], (o / 256) % 16 + 1);
    }
    for (int o = 0; o < 0xA000; o += 256) {
        ASSERT_EQ(extra[o], o / 512);
        ASSERT_EQ(extra[o + 1], 17 + (o / 256) % 2);
    }
}

TEST_F(SectorRunTest, RangeChangesOnlyWhereARunWraps) {
    image->setSectorRange(3, 5);
    std::vector<std::uint8_t> buf(5 * 256);
    ASSERT_EQ(image->readSectors(0, 0, 0, 4, 1, buf.data(), 5 * 256), 5 * 256);
    EXPECT_EQ(buf, sectors({{0, 4}, {0, 5}, {1, 3}, {1, 4}, {1, 5}}));
    // H 1 wraps to the next cylinder.
    ASSERT_EQ(image->readSectors(1, 0, 1, 5, 1, buf.data(), 2 * 256), 2 * 256);
    EXPECT_EQ(head(buf, 512), sectors({{1, 5}, {2, 3}}));
}

TEST_F(SectorRunTest, RunStartingAboveLastSectorStaysOnItsTrack) {
    image->setSectorRange(1, 16);
    std::vector<std::uint8_t> buf(4 * 256, 0xEE);
    // Sectors 17 and 18 exist, 19 does not: the run never moves to track 1.
    EXPECT_EQ(image->readSectors(0, 0, 0, 17, 1, buf.data(), 4 * 256), 512);
    EXPECT_EQ(head(buf, 512), sectors({{0, 17}, {0, 18}}));
    EXPECT_EQ(buf[512], 0xEE);
}

TEST_F(SectorRunTest, StopsAtTheFirstMissingSector) {
    Disk d = disk;
    auto& secs = d.tracks[0].sectors;
    secs.erase(secs.begin() + 3);  // sector 4
    load(buildImage({d}));
    image->setSectorRange(1, 16);
    std::vector<std::uint8_t> buf(2048, 0xEE);
    EXPECT_EQ(image->readSectors(0, 0, 0, 1, 1, buf.data(), 2048), 768);
    EXPECT_EQ(head(buf, 768), sectors({{0, 1}, {0, 2}, {0, 3}}));
    for (std::size_t i = 768; i < buf.size(); ++i) {
        ASSERT_EQ(buf[i], 0xEE);
    }
}

TEST_F(SectorRunTest, PieceSizeComesFromN) {
    Disk d;
    for (int r = 1; r <= 3; ++r) {
        d.addSector(0, 0, 0, r, 0, patternData(0, r, 128));
    }
    d.addSector(1, 0, 1, 1, 0, patternData(1, 1, 300));  // more data than the piece
    d.addSector(1, 0, 1, 2, 0, patternData(1, 2, 100));  // less than the piece
    for (int n : {24, 40, 255}) {
        for (int r = 1; r <= 2; ++r) {
            d.addSector(2, 1, 0, r, static_cast<std::uint8_t>(n), patternData(n, r, 300));
        }
    }
    load(buildImage({d}));
    image->setSectorRange(1, 3);
    std::vector<std::uint8_t> buf(1024, 0xEE);
    EXPECT_EQ(image->readSectors(0, 0, 0, 1, 0, buf.data(), 1024), 4 * 128);
    Bytes expected = concat({patternData(0, 1, 128), patternData(0, 2, 128), patternData(0, 3, 128),
                             head(patternData(1, 1, 300), 128)});
    EXPECT_EQ(head(buf, 512), expected);
    EXPECT_EQ(image->readSectors(0, 0, 0, 1, 0, buf.data(), 0), 0);
    EXPECT_EQ(image->readSectors(0, 0, 0, 1, 0, buf.data(), -1), 0);
    // The last piece may be short: 100 bytes of sector 2 on track 1 are enough.
    EXPECT_EQ(image->readSectors(0, 0, 0, 1, 0, buf.data(), 4 * 128 + 100), 4 * 128 + 100);
    // N 24 and up: 128 << N is past any int count, so the whole total is one piece,
    // taken from the first sector alone.
    for (int n : {24, 40, 255}) {
        SCOPED_TRACE(n);
        EXPECT_EQ(image->readSectors(2, 1, 0, 1, n, buf.data(), 250), 250);
        EXPECT_EQ(head(buf, 250), head(patternData(n, 1, 300), 250));
        // One piece longer than the sector holds is a short piece: nothing is counted.
        EXPECT_EQ(image->readSectors(2, 1, 0, 1, n, buf.data(), 500), 0);
    }
    EXPECT_EQ(image->readSectors(0, 0, 0, 1, -1, buf.data(), 100), 0);
}

TEST_F(SectorReadTest, TrackIdsListedInFileOrder) {
    Disk d;
    d.addSector(0, 1, 0, 5, 1, Bytes(10));
    d.addSector(0, 2, 1, 3, 2, Bytes(600));
    d.addSector(0, 3, 0, 9, 0, {});
    load(buildImage({d}));
    std::uint8_t ids[64];
    std::memset(ids, 0xEE, sizeof ids);
    ASSERT_EQ(image->readTrackIds(0, ids, sizeof ids), 12);
    EXPECT_EQ(Bytes(ids, ids + 12), (Bytes{1, 0, 5, 1, 2, 1, 3, 2, 3, 0, 9, 0}));
    EXPECT_EQ(ids[12], 0xEE);
    EXPECT_EQ(image->readTrackIds(0, ids, 10), 8);  // room for two entries only
    EXPECT_EQ(image->readTrackIds(0, ids, 3), 0);
}

TEST_F(SectorReadTest, TrackIdsGoOnPastACountOfZero) {
    Disk d;
    d.addSector(0, 0, 0, 1, 1, Bytes(4)).count = 0;
    d.addSector(0, 0, 0, 2, 1, Bytes(4)).count = 0;
    d.addSector(0, 0, 0, 3, 1, Bytes(4)).count = 3;  // i = 2 = count - 1: the end
    d.addSector(0, 0, 0, 4, 1, Bytes(4)).count = 0;
    load(buildImage({d}));
    std::uint8_t ids[64];
    EXPECT_EQ(image->readTrackIds(0, ids, sizeof ids), 12);
    EXPECT_EQ(ids[10], 3);
    std::uint8_t buf[4];
    EXPECT_EQ(image->readSector(0, 0, 0, 2, 1, buf, 4), 0);

    // Without a count that ends it, the listing runs to the end of the file.
    Disk open;
    for (int r = 1; r <= 5; ++r) {
        open.addSector(0, 0, 0, r, 1, Bytes(3)).count = 0;
    }
    load(buildImage({open}));
    EXPECT_EQ(image->readTrackIds(0, ids, sizeof ids), 20);
}

// A plain walk over the bytes, record by record, as the reader's rules describe it.
int referenceRead(const Bytes& file, std::int64_t start, int c, int h, int r, int n,
                  std::uint8_t* dest, int maxLen) {
    std::int64_t pos = start;
    for (std::int64_t i = 0;; ++i) {
        if (pos < 0 || pos + 16 > static_cast<std::int64_t>(file.size())) {
            return 0;
        }
        const std::uint8_t* hd = file.data() + pos;
        int count = hd[4] | (hd[5] << 8);
        int size = hd[14] | (hd[15] << 8);
        if (count == 0) {
            return 0;
        }
        if (hd[0] == c && hd[1] == h && hd[2] == r && hd[3] == n) {
            std::int64_t len = std::min(size, maxLen);
            std::int64_t avail = static_cast<std::int64_t>(file.size()) - (pos + 16);
            len = std::max<std::int64_t>(0, std::min(len, avail));
            std::memcpy(dest, hd + 16, static_cast<std::size_t>(len));
            return static_cast<int>(len);
        }
        pos += 16 + size;
        if (i == count - 1) {
            return 0;
        }
    }
}

struct Lookup {
    int track;
    std::uint32_t id;  // C | H << 8 | R << 16 | N << 24
};

// Plans exactly these lookups, as runs of one sector each, on every disk.
void planLookups(D88Image& image, const std::vector<Lookup>& lookups) {
    std::vector<SectorRun> runs;
    for (const Lookup& k : lookups) {
        runs.push_back({k.track, static_cast<int>(k.id & 0xFF),
                        static_cast<int>((k.id >> 8) & 0xFF), static_cast<int>((k.id >> 16) & 0xFF),
                        static_cast<int>(k.id >> 24), 1, 16, 1});
    }
    image.planRuns(runs.data(), static_cast<int>(runs.size()));
}

// Tracks that share records, repeat IDs and disagree about their counts, compared
// lookup by lookup with the plain walk: short tracks, and long walks through thousands
// of records that many tracks start inside.
TEST_F(SectorReadTest, AgreesWithAPlainWalkOnTangledTracks) {
    std::mt19937 rng(12345);
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE(round);
        bool longWalks = round % 2 == 1;
        Bytes file(0x2B0, 0);
        int records =
            longWalks ? 5000 + static_cast<int>(rng() % 8000) : 1 + static_cast<int>(rng() % 300);
        std::vector<std::int64_t> starts;
        for (int k = 0; k < records; ++k) {
            starts.push_back(static_cast<std::int64_t>(file.size()));
            std::uint8_t hd[16] = {};
            hd[0] = static_cast<std::uint8_t>(rng() % 3);
            hd[1] = static_cast<std::uint8_t>(rng() % 2);
            hd[2] = static_cast<std::uint8_t>(rng() % (longWalks ? 200 : 8));
            hd[3] = static_cast<std::uint8_t>(rng() % 2);
            int count = longWalks ? (rng() % 30000 == 0 ? 0 : static_cast<int>(rng() % 20000))
                                  : static_cast<int>(rng() % 12);
            int size = static_cast<int>(rng() % 5 == 0 ? 0 : rng() % 40);
            hd[4] = static_cast<std::uint8_t>(count & 0xFF);
            hd[5] = static_cast<std::uint8_t>(count >> 8);
            hd[14] = static_cast<std::uint8_t>(size);
            file.insert(file.end(), hd, hd + 16);
            for (int i = 0; i < size; ++i) {
                file.push_back(static_cast<std::uint8_t>(rng()));
            }
        }
        if (rng() % 2 == 0) {
            file.resize(file.size() - rng() % 40);
        }
        putLe32(file, 0x1C, static_cast<std::int64_t>(file.size()));
        for (int t = 0; t < 164; ++t) {
            // Some tracks start off the records, on other chains through the same bytes.
            std::int64_t skew = longWalks && t % 3 == 0 ? 1 + rng() % 15 : 0;
            putLe32(file, 0x20 + 4 * t, starts[rng() % starts.size()] + skew);
        }
        load(file);
        struct Query {
            int t, c, h, r, n, maxLen;
        };
        std::vector<Query> queries;
        std::vector<Lookup> planned;
        for (int q = 0; q < 400; ++q) {
            Query k = {
                static_cast<int>(rng() % 164), static_cast<int>(rng() % 3),
                static_cast<int>(rng() % 2),   static_cast<int>(rng() % (longWalks ? 200 : 8)),
                static_cast<int>(rng() % 2),   static_cast<int>(rng() % 50)};
            queries.push_back(k);
            if (q % 4 != 0) {  // the rest are asked outside the plan
                planned.push_back(
                    {k.t, static_cast<std::uint32_t>(k.c | k.h << 8 | k.r << 16 | k.n << 24)});
            }
        }
        planLookups(*image, planned);
        for (const Query& k : queries) {
            int t = k.t, c = k.c, h = k.h, r = k.r, n = k.n, maxLen = k.maxLen;
            std::int64_t start = readLe32(file.data() + 0x20 + 4 * t);
            std::uint8_t want[64] = {}, got[64] = {};
            int expected = referenceRead(file, start, c, h, r, n, want, maxLen);
            ASSERT_EQ(image->readSector(t, c, h, r, n, got, maxLen), expected)
                << "track " << t << " id " << c << h << r << n;
            ASSERT_EQ(std::memcmp(want, got, sizeof want), 0);
        }
    }
}

// Every track's lookups held to the plain walk, the tracks visited in a shuffled order
// and each one more than once.
// disks: the file offsets of the image's disks, visited in turn.
void expectPlainWalkAnswers(D88Image& image, const Bytes& file, std::mt19937& rng,
                            const std::vector<std::uint32_t>& ids, int rounds,
                            const std::vector<std::int64_t>& disks = {0}) {
    struct Query {
        int disk, track;
        std::uint32_t id;
    };
    std::vector<Query> queries;
    std::vector<Lookup> planned;
    for (int q = 0; q < rounds; ++q) {
        int d = static_cast<int>(rng() % disks.size());
        int t = static_cast<int>(rng() % 164);
        for (int k = 0; k < 6; ++k) {
            queries.push_back({d, t, ids[rng() % ids.size()]});
            if (k != 5) {  // one in six is asked outside the plan
                planned.push_back({t, queries.back().id});
            }
        }
    }
    // The plan covers each track on every disk, so it holds more than is asked.
    planLookups(image, planned);
    for (const Query& q : queries) {
        ASSERT_TRUE(image.selectDisk(q.disk));
        const std::uint8_t* header = file.data() + disks[static_cast<std::size_t>(q.disk)];
        int t = q.track;
        std::int64_t start =
            disks[static_cast<std::size_t>(q.disk)] + readLe32(header + 0x20 + 4 * t);
        std::uint32_t id = q.id;
        int c = id & 0xFF, h = (id >> 8) & 0xFF, r = (id >> 16) & 0xFF, n = id >> 24;
        std::uint8_t want[64] = {}, got[64] = {};
        int expected = referenceRead(file, start, c, h, r, n, want, 40);
        ASSERT_EQ(image.readSector(t, c, h, r, n, got, 40), expected)
            << "track " << t << " start " << start << " id " << c << "," << h << "," << r << ","
            << n;
        ASSERT_EQ(std::memcmp(want, got, sizeof want), 0);
    }
}

struct Record {
    std::uint32_t id;
    int count;
    int size;
};

void putRecord(Bytes& file, std::size_t at, const Record& rec) {
    for (int b = 0; b < 4; ++b) {
        file[at + b] = static_cast<std::uint8_t>(rec.id >> (8 * b));
    }
    putLe16(file, at + 4, rec.count);
    putLe16(file, at + 14, rec.size);
}

// Walks from many starts that meet one shared run of records: after private prefixes of
// different lengths (so that each enters the run at its own step and the count rule ends
// each one somewhere else), at records that are and are not the run's first, from inside
// the run, and after a prefix long enough to be indexed on its own. IDs repeat, so a
// lookup may find a record that another walk has already passed its end for.
TEST_F(SectorReadTest, AgreesWithAPlainWalkWhereWalksMerge) {
    std::mt19937 rng(777);
    for (int round = 0; round < 24; ++round) {
        SCOPED_TRACE(round);
        const int runLength = 2000 + static_cast<int>(rng() % 6000);
        const int branchSlots = 1400;  // private records sit here, 24 bytes apart
        const std::size_t branchArea = 0x2B0;
        const std::size_t runStart = branchArea + 24 * branchSlots;
        // Few IDs: most lookups find a record soon; many: most go far into the run.
        const int idCount = round % 3 == 0 ? 40 : round % 3 == 1 ? 600 : 4000;
        std::vector<std::uint32_t> ids;
        for (int i = 0; i < idCount; ++i) {
            ids.push_back(static_cast<std::uint32_t>(i) | 1u << 24);
        }
        auto anyCount = [&]() {
            switch (rng() % 8) {
                case 0:
                    return static_cast<int>(rng() % 3000) + 1;  // may end some walk
                case 1:
                    return 0xFFFF;
                default:
                    return 20000 + static_cast<int>(rng() % 40000);
            }
        };
        std::vector<std::size_t> run;
        std::vector<Record> runRecords;
        std::size_t pos = runStart;
        for (int k = 0; k < runLength; ++k) {
            run.push_back(pos);
            Record rec{ids[rng() % ids.size()], anyCount(), static_cast<int>(rng() % 24)};
            if (rng() % 4000 == 0) {
                rec.count = 0;
            }
            runRecords.push_back(rec);
            pos += 16 + static_cast<std::size_t>(rec.size);
        }
        Bytes file(pos + rng() % 20, 0);
        for (std::size_t i = runStart; i < file.size(); ++i) {
            file[i] = static_cast<std::uint8_t>(rng());
        }
        // The first walk to be indexed ends early, so that later ones need more of the run.
        runRecords[700].count = 701;

        std::vector<std::int64_t> starts;
        int slot = 0;
        auto prefix = [&](int length, std::size_t into) {
            // A private chain of `length` records, its last one leading into the run.
            std::size_t first = branchArea + 24 * static_cast<std::size_t>(slot);
            for (int i = 0; i < length; ++i) {
                std::size_t at = branchArea + 24 * static_cast<std::size_t>(slot++);
                std::size_t next =
                    i + 1 < length ? branchArea + 24 * static_cast<std::size_t>(slot) : into;
                Record rec{ids[rng() % ids.size()], 0xFFFF, static_cast<int>(next - at - 16)};
                if (rng() % 200 == 0) {
                    rec.count = i + 1;  // the walk ends inside its own prefix
                }
                putRecord(file, at, rec);
            }
            return static_cast<std::int64_t>(first);
        };
        starts.push_back(static_cast<std::int64_t>(run[0]));
        starts.push_back(prefix(600, run[rng() % 50]));  // long enough for its own chain
        while (starts.size() < 164) {
            int r = static_cast<int>(rng() % 400);
            switch (rng() % 4) {
                case 0:
                    starts.push_back(static_cast<std::int64_t>(run[static_cast<std::size_t>(r)]));
                    break;
                case 1:
                    starts.push_back(static_cast<std::int64_t>(run[static_cast<std::size_t>(r)]) +
                                     1 + rng() % 15);  // off the run's records
                    break;
                default: {
                    int length = 1 + static_cast<int>(rng() % 5);
                    if (slot + length > branchSlots) {
                        length = 1;
                    }
                    std::size_t into = run[static_cast<std::size_t>(r)];
                    std::int64_t s = prefix(length, into);
                    // Ends the walk a little way into the run, at the step it enters with.
                    std::size_t endAt = static_cast<std::size_t>(r) + rng() % 3000;
                    if (endAt < run.size() && rng() % 2 == 0) {
                        runRecords[endAt].count = length + static_cast<int>(endAt) - r + 1;
                    }
                    starts.push_back(s);
                }
            }
        }
        for (int k = 0; k < runLength; ++k) {
            putRecord(file, run[static_cast<std::size_t>(k)],
                      runRecords[static_cast<std::size_t>(k)]);
        }
        putLe32(file, 0x1C, static_cast<std::int64_t>(file.size()));
        std::shuffle(starts.begin() + 1, starts.end(), rng);
        for (int t = 0; t < 164; ++t) {
            putLe32(file, 0x20 + 4 * t, starts[static_cast<std::size_t>(t)]);
        }
        // More disks after the records, whose tracks start on the same walks in another
        // order and at other records of the run: each disk's walks meet those indexed before.
        std::vector<std::int64_t> disks{0};
        for (int more = 0; more < 3; ++more) {
            std::int64_t at = static_cast<std::int64_t>(file.size());
            disks.push_back(at);
            file.resize(file.size() + 0x2B0, 0);
            putLe32(file, static_cast<std::size_t>(at) + 0x1C, 0x2B0);
            std::shuffle(starts.begin(), starts.end(), rng);
            for (int t = 0; t < 164; ++t) {
                std::int64_t start = t % 4 == 0 ? static_cast<std::int64_t>(run[rng() % run.size()])
                                                : starts[static_cast<std::size_t>(t)];
                putLe32(file, static_cast<std::size_t>(at) + 0x20 + 4 * t, start - at);
            }
        }
        load(file);
        ASSERT_EQ(image->getDiskCount(), 4);
        ids.push_back(0x01020304);  // on no record: every lookup walks to its end
        expectPlainWalkAnswers(*image, file, rng, ids, 400, disks);
    }
}

// Three chains woven 8 bytes apart (each record's header and data hold the headers of the
// other two) have more records than the index takes for a file of this size; the walks
// past what it holds still agree, asked the same again and again. A walk that starts
// late in a chain, past what the index holds, is ended there by a count; one that joins
// the first chain before the index ends is ended past it by a count, at its own step.
TEST_F(SectorReadTest, AgreesWithAPlainWalkPastAFullIndex) {
    const int perChain = 1 << 18;
    const std::size_t stride = 24;  // 16-byte header and 8 bytes of data
    Bytes file(0x2B0 + stride * static_cast<std::size_t>(perChain) + 16, 0);
    std::vector<std::uint32_t> ids;
    for (int chain = 0; chain < 3; ++chain) {
        for (int k = 0; k < perChain; ++k) {
            std::size_t at = 0x2B0 + 8 * static_cast<std::size_t>(chain) + stride * k;
            std::uint32_t id = static_cast<std::uint32_t>(k) | (chain + 2u) << 24;
            // A count of 1 ends only a walk's first record: these walks end at the file's end.
            putRecord(file, at, Record{id, k == 0 ? 2 : 1, 8});
        }
        for (int k : {0, 1, 200, 70000, 200000, perChain - 1}) {
            ids.push_back(static_cast<std::uint32_t>(k) | (chain + 2u) << 24);
        }
    }
    // The index ends at about record 174,700 of each chain.
    const int lateStart = 200000, lateEnd = lateStart + 1000;
    const int joinStart = 170000, joinEnd = joinStart + 10000;
    for (int from : {lateStart, joinStart}) {
        int end = from == lateStart ? lateEnd : joinEnd;
        // The first record's count of 1 would end the walk at once.
        putLe16(file, 0x2B0 + stride * static_cast<std::size_t>(from) + 4, 0xFFFF);
        putLe16(file, 0x2B0 + stride * static_cast<std::size_t>(end) + 4, end - from + 1);
        for (int k : {end, end + 1}) {
            ids.push_back(static_cast<std::uint32_t>(k) | 2u << 24);
        }
    }
    putLe32(file, 0x1C, static_cast<std::int64_t>(file.size()));
    for (int t = 0; t < 164; ++t) {
        std::size_t late = t % 8 == 3 ? lateStart : joinStart;
        std::size_t start = t % 4 < 3 ? 0x2B0 + 8 * (t % 4) : 0x2B0 + stride * late;
        putLe32(file, 0x20 + 4 * t, static_cast<std::int64_t>(start));
    }
    // A second disk, swept once the index is full, starts inside what it holds: its walk
    // meets indexed records again a few records on, and a count ends it past the index.
    const int bridgeStart = 150005, bridgeEnd = 185005;
    putLe16(file, 0x2B0 + stride * static_cast<std::size_t>(bridgeStart) + 4, 0xFFFF);
    putLe16(file, 0x2B0 + stride * static_cast<std::size_t>(bridgeEnd) + 4,
            bridgeEnd - bridgeStart + 1);
    for (int k : {bridgeStart - 1, bridgeStart, bridgeStart + 30, bridgeEnd, bridgeEnd + 1}) {
        ids.push_back(static_cast<std::uint32_t>(k) | 2u << 24);
    }
    // Sectors 1 to 16 of C 0x11, H 0x22 past the index on the first chain; R 1 to 3 also
    // stand earlier, where the index holds them.
    const std::uint32_t runBase = 0x11 | 0x22 << 8 | 2u << 24;
    for (int i = 0; i < 16; ++i) {
        putRecord(file, 0x2B0 + stride * static_cast<std::size_t>(230000 + i),
                  Record{runBase | static_cast<std::uint32_t>(1 + i) << 16, 1, 8});
    }
    const std::int64_t second = static_cast<std::int64_t>(file.size());
    file.resize(file.size() + 0x2B0, 0);
    putLe32(file, static_cast<std::size_t>(second) + 0x1C, 0x2B0);
    for (int t = 0; t < 164; ++t) {
        putLe32(file, static_cast<std::size_t>(second) + 0x20 + 4 * t,
                static_cast<std::int64_t>(0x2B0 + stride * bridgeStart) - second);
    }
    load(file);
    std::mt19937 queries(5);
    expectPlainWalkAnswers(*image, file, queries, ids, 40);
    expectPlainWalkAnswers(*image, file, queries, ids, 40, {0, second});
    ASSERT_TRUE(image->selectDisk(0));
    // The same records past the index, asked first of the walk that a count ends there.
    for (int k : {joinEnd, joinEnd + 1, lateEnd, lateEnd + 1}) {
        std::uint32_t id = static_cast<std::uint32_t>(k) | 2u << 24;
        for (int t : {7, 3, 0}) {
            std::uint8_t want[64] = {}, got[64] = {};
            std::int64_t start = readLe32(file.data() + 0x20 + 4 * t);
            int expected = referenceRead(file, start, id & 0xFF, (id >> 8) & 0xFF,
                                         (id >> 16) & 0xFF, id >> 24, want, 40);
            ASSERT_EQ(image->readSector(t, id & 0xFF, (id >> 8) & 0xFF, (id >> 16) & 0xFF, id >> 24,
                                        got, 40),
                      expected)
                << "track " << t << " record " << k;
        }
    }
    // Runs of sectors, cut short by their first piece, tell the index what else they would
    // have asked; each of those answers is still the plain walk's.
    const int tracks[] = {0, 1, 3, 4};
    image->setSectorRange(1, 16);
    for (int t : tracks) {
        for (int first : {15, 5, 1}) {
            std::uint8_t run[16 * 512] = {};
            EXPECT_EQ(image->readSectors(t, 0x11, 0x22, first, 2, run, sizeof run), 0);
        }
    }
    for (int t : tracks) {
        for (int r = 1; r <= 16; ++r) {
            std::uint8_t want[64] = {}, got[64] = {};
            std::int64_t start = readLe32(file.data() + 0x20 + 4 * t);
            int expected = referenceRead(file, start, 0x11, 0x22, r, 2, want, 40);
            ASSERT_EQ(image->readSector(t, 0x11, 0x22, r, 2, got, 40), expected)
                << "track " << t << " sector " << r;
            ASSERT_EQ(std::memcmp(want, got, sizeof want), 0);
        }
    }
}

// In a run of many distinct counts, a record before the point where a walk enters would
// end that walk at the step it enters with; only the record after it does.
TEST_F(SectorReadTest, OnlyRecordsAfterTheEntryEndAWalk) {
    const int records = 3000, prefix = 20, entry = 110;
    const std::size_t runStart = 0x2B0 + 16 * prefix;
    Bytes file(runStart + 17 * static_cast<std::size_t>(records), 0xAA);
    std::fill(file.begin(), file.begin() + 0x2B0, 0);
    auto runId = [](int k) { return static_cast<std::uint32_t>(k) | 1u << 24; };
    for (int k = 0; k < records; ++k) {
        // Ends a walk only at the step 30,000 - 1 + k, which none of these walks reaches.
        putRecord(file, runStart + 17 * static_cast<std::size_t>(k),
                  Record{runId(k), 30000 + k, 1});
    }
    for (int i = 0; i < prefix; ++i) {  // the prefix leads into run record `entry`
        std::size_t at = 0x2B0 + 16 * static_cast<std::size_t>(i);
        int size = i + 1 < prefix ? 0 : 17 * entry;
        putRecord(file, at, Record{0x00FF0000u | static_cast<std::uint32_t>(i), 0xFFFF, size});
    }
    // The prefix's walk is at step prefix + r - entry on run record r: record 100 would end
    // it there, record 200 does (further on than a walk short enough to list).
    for (int r : {100, 200}) {
        putLe16(file, runStart + 17 * static_cast<std::size_t>(r) + 4, prefix + r - entry + 1);
    }
    putLe32(file, 0x1C, static_cast<std::int64_t>(file.size()));
    for (int t = 0; t < 164; ++t) {
        putLe32(file, 0x20 + 4 * t, t % 2 == 0 ? static_cast<std::int64_t>(runStart) : 0x2B0);
    }
    load(file);
    struct Case {
        int track, record, expected;
    } cases[] = {
        {1, entry, 1}, {1, 200, 1},  {1, 201, 0},  // the prefix's walk ends at record 200
        {0, 99, 1},    {0, 2999, 1},               // the run's own walk never ends
    };
    std::vector<Lookup> planned;
    for (const Case& c : cases) {
        planned.push_back({c.track, runId(c.record)});
    }
    planLookups(*image, planned);
    for (const Case& c : cases) {
        std::uint32_t id = runId(c.record);
        std::uint8_t buf[4] = {};
        EXPECT_EQ(image->readSector(c.track, id & 0xFF, (id >> 8) & 0xFF, (id >> 16) & 0xFF,
                                    id >> 24, buf, 4),
                  c.expected)
            << "track " << c.track << " record " << c.record;
    }
}

// The largest count, 0xFFFF, ends a walk at its step 0xFFFE, whichever record the walk
// started at; a walk that enters the run after a prefix ends that much earlier in it.
TEST_F(SectorReadTest, LargestCountEndsTheWalkAtItsLastCountedStep) {
    const int records = 70000;
    const std::size_t runStart = 0x2B0 + 17 * 4;  // four private records first
    Bytes file(runStart + 17 * static_cast<std::size_t>(records), 0xAA);
    std::fill(file.begin(), file.begin() + 0x2B0, 0);
    for (int k = 0; k < records; ++k) {
        putRecord(file, runStart + 17 * static_cast<std::size_t>(k),
                  Record{static_cast<std::uint32_t>(k) | 1u << 24, 0xFFFF, 1});
    }
    for (int i = 0; i < 4; ++i) {  // a prefix of 4 records into run record 3
        std::size_t at = 0x2B0 + 17 * static_cast<std::size_t>(i);
        std::size_t next = i < 3 ? at + 17 : runStart + 17 * 3;
        putRecord(file, at, Record{0x00FFFFFFu, 0xFFFF, static_cast<int>(next - at - 16)});
    }
    putLe32(file, 0x1C, static_cast<std::int64_t>(file.size()));
    const std::int64_t starts[] = {static_cast<std::int64_t>(runStart),
                                   static_cast<std::int64_t>(runStart) + 17 * 10, 0x2B0};
    for (int t = 0; t < 164; ++t) {
        putLe32(file, 0x20 + 4 * t, starts[t % 3]);
    }
    load(file);
    struct Case {
        int track, record, expected;
    } cases[] = {
        {0, 0xFFFE, 1},      {0, 0xFFFF, 0},       // from the run's first record
        {1, 10 + 0xFFFE, 1}, {1, 10 + 0xFFFF, 0},  // from its 11th
        {2, 3 + 0xFFFA, 1},  {2, 3 + 0xFFFB, 0},   // after 4 records of its own
    };
    std::vector<Lookup> planned;
    for (const Case& c : cases) {
        planned.push_back({c.track, static_cast<std::uint32_t>(c.record) | 1u << 24});
    }
    planLookups(*image, planned);
    for (const Case& c : cases) {
        std::uint8_t buf[4] = {};
        EXPECT_EQ(image->readSector(c.track, c.record & 0xFF, (c.record >> 8) & 0xFF,
                                    c.record >> 16, 1, buf, 4),
                  c.expected)
            << "track " << c.track << " record " << c.record;
    }
}

// A walk with more distinct IDs than an index holds is still searched to its end.
TEST_F(SectorReadTest, VeryLongWalkWithDistinctIds) {
    const int records = 140000;
    const int kSecondStart = 130972;  // close to the end of what an index holds
    const int kSecondEnd = kSecondStart + 199;
    // Records with data, so that a lookup that finds them gives more than 0: early in
    // the first walk, inside the second, its last record, just past it, the very last.
    const std::map<int, Bytes> withData = {
        {5, {5, 5, 5}},
        {kSecondStart + 150, {1, 5, 0}},
        {kSecondEnd, {1, 9, 9, 0}},
        {kSecondEnd + 1, {2, 0, 0}},
        {records - 1, {1, 2, 3, 4, 5, 6, 7, 8}},
    };
    Bytes file(0x2B0, 0);
    file.reserve(0x2B0 + 16 * records + 256);
    std::size_t secondStartPos = 0;
    for (int k = 0; k < records; ++k) {
        std::uint8_t hd[16] = {};
        hd[0] = static_cast<std::uint8_t>(k);
        hd[1] = static_cast<std::uint8_t>(k >> 8);
        hd[2] = static_cast<std::uint8_t>(k >> 16);
        hd[3] = 9;
        hd[4] = 1;  // a count of 1 ends only a walk's first record
        if (k == 0 || k == kSecondStart) {
            hd[4] = 2;  // so that a walk can start here
        }
        if (k == kSecondEnd) {
            hd[4] = 200;  // ends the walk from kSecondStart, not the one from record 0
        }
        if (k == kSecondStart) {
            secondStartPos = file.size();
        }
        auto data = withData.find(k);
        hd[14] = data == withData.end() ? 0 : static_cast<std::uint8_t>(data->second.size());
        file.insert(file.end(), hd, hd + 16);
        if (data != withData.end()) {
            file.insert(file.end(), data->second.begin(), data->second.end());
        }
    }
    putLe32(file, 0x1C, static_cast<std::int64_t>(file.size()));
    putLe32(file, 0x20, 0x2B0);
    putLe32(file, 0x24, static_cast<std::int64_t>(secondStartPos));
    load(file);
    std::vector<Lookup> planned;
    for (int track : {0, 1}) {
        for (int k : {5, kSecondStart + 150, kSecondEnd, kSecondEnd + 1, records - 1}) {
            planned.push_back({track, static_cast<std::uint32_t>(k) | 9u << 24});
        }
    }
    planLookups(*image, planned);
    auto read = [&](int track, int k) {
        std::uint8_t buf[8] = {};
        int got = image->readSector(track, k & 0xFF, (k >> 8) & 0xFF, k >> 16, 9, buf, 8);
        return Bytes(buf, buf + (got > 0 ? got : 0));
    };
    // The walk from record 0 goes through every record, the other walk's end included.
    for (const auto& [k, data] : withData) {
        EXPECT_EQ(read(0, k), data) << "track 0, record " << k;
    }
    // From the second start the walk ends 200 records on, before the last record.
    EXPECT_EQ(read(1, kSecondStart + 150), withData.at(kSecondStart + 150));
    EXPECT_EQ(read(1, kSecondEnd), withData.at(kSecondEnd));
    EXPECT_EQ(read(1, kSecondEnd + 1), Bytes{});
    EXPECT_EQ(read(1, records - 1), Bytes{});
    EXPECT_EQ(read(1, 5), Bytes{});                     // before the walk's start
    EXPECT_EQ(read(0, 1 | 2 << 8 | 3 << 16), Bytes{});  // no such record
}

// Where a run takes its data: the listing's positions of the sectors readSectors reads,
// the short one that stops it included, none past a missing one, at most `room`.
TEST_F(SectorReadTest, RunRecordsAreWhereReadSectorsReads) {
    Disk d = patternDisk(3);
    d.sector(1, 3)->data.resize(100);
    auto& t2 = d.track(2).sectors;
    t2.erase(t2.begin() + 4);  // R 5
    load(buildImage({d}));
    std::map<std::pair<int, int>, std::int64_t> at;  // (track, R): header position
    for (int t = 0; t < 3; ++t) {
        TrackRecord records[32];
        int n = image->readTrackRecords(t, records, 32);
        for (int k = 0; k < n; ++k) {
            at[{t, records[k].header[2]}] = records[k].pos;
        }
    }
    struct Case {
        const char* what;
        int first, last;  // the range in force
        int track, r, total, room;
        std::vector<std::pair<int, int>> sectors;
    };
    auto span = [](int t, int from, int to) {
        std::vector<std::pair<int, int>> v;
        for (int r = from; r <= to; ++r) {
            v.push_back({t, r});
        }
        return v;
    };
    std::vector<std::pair<int, int>> toShort = span(0, 1, 18);
    toShort.insert(toShort.end(), {{1, 1}, {1, 2}, {1, 3}});
    const Case cases[] = {
        {"across a track to the short sector", 1, 18, 0, 1, 36 * 256, 64, toShort},
        {"up to the missing sector", 1, 18, 2, 1, 10 * 256, 64, span(2, 1, 4)},
        {"no more than the room", 1, 18, 0, 1, 36 * 256, 2, span(0, 1, 2)},
        {"a last piece of part of a sector", 1, 18, 0, 1, 300, 64, span(0, 1, 2)},
        {"in the range 17-18", 17, 18, 0, 17, 4 * 256, 64, {{0, 17}, {0, 18}, {1, 17}, {1, 18}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        image->setSectorRange(c.first, c.last);
        std::int64_t got[64];
        int n =
            image->findRunRecords(c.track, c.track / 2, c.track % 2, c.r, 1, c.total, got, c.room);
        std::vector<std::int64_t> want;
        for (auto [t, r] : c.sectors) {
            want.push_back(at.at({t, r}));
        }
        EXPECT_EQ(std::vector<std::int64_t>(got, got + n), want);
    }
}

}  // namespace
}  // namespace d88test
