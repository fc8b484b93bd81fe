// The reader's work, counted and not timed: on crafted images of a few hundred KB, the
// headers it reads, the table slots it probes and the bytes and calls it asks of the file
// stay within a small multiple of the records and lookups, whatever the shape.
#include <string>

#include "tests/image/image_fixture.h"
#include "tool/sector_runs.h"

namespace d88test {
namespace {

constexpr int kTracks = 164;
constexpr int kHeader = 0x2B0;

// One chain of zero-length records in disk 0, ending in a count of 0, entered by the
// tracks of `disks` disks one record after another: disk d's track t at record
// `spacing` * (d * 164 + t). Every later disk is a header whose track entries point back
// into disk 0. With `sectors`, the sectors of tracks 0 to 79 that the tool reads lie just
// before the chain's end, so every walk finds all of them there; else none does.
Bytes joinerImage(int disks, int spacing, int tailRecords, bool sectors, int& records) {
    int walks = disks * kTracks;
    int fillers = walks * spacing + tailRecords;
    int wanted = sectors ? 80 * 18 : 0;
    records = fillers + wanted + 1;
    Bytes chain(static_cast<std::size_t>(fillers + 1) * 16 +
                static_cast<std::size_t>(wanted) * (16 + 256));
    std::size_t at = 0;
    for (int k = 0; k < records; ++k) {
        bool isSector = k >= fillers && k < fillers + wanted;
        int t = (k - fillers) / 18, r = 1 + (k - fillers) % 18;
        chain[at] = static_cast<std::uint8_t>(isSector ? t / 2 : k);
        // H 2 and up, N 9: asked by none
        chain[at + 1] = static_cast<std::uint8_t>(isSector ? t % 2 : 2 + (k >> 8) % 200);
        chain[at + 2] = static_cast<std::uint8_t>(isSector ? r : 0xF0);
        chain[at + 3] = isSector ? 1 : 9;
        putLe16(chain, at + 4, k + 1 == records ? 0 : 0xFFFF);
        putLe16(chain, at + 14, isSector ? 256 : 0);
        at += isSector ? 16 + 256 : 16;
    }
    std::vector<Disk> layout(static_cast<std::size_t>(disks));
    layout[0].tail = chain;
    std::int64_t firstSize = kHeader + static_cast<std::int64_t>(chain.size());
    for (int d = 0; d < disks; ++d) {
        std::int64_t offset = d == 0 ? 0 : firstSize + kHeader * (d - 1);
        for (int t = 0; t < kTracks; ++t) {
            std::int64_t record = static_cast<std::int64_t>(spacing) * (d * kTracks + t);
            layout[static_cast<std::size_t>(d)].trackOffsetField[t] =
                static_cast<std::int32_t>(kHeader + 16 * record - offset);
        }
    }
    return buildImage(layout);
}

class WorkCountTest : public ImageTest {
  protected:
    // Plans the tool's runs and reads them on every disk, as the passes do; returns the
    // lookups the reads made.
    std::int64_t readAsTheTool(const Bytes& file) {
        image = std::make_unique<D88Image>();  // its counts from 0
        EXPECT_TRUE(image->open(write(file).c_str()));
        image->planRuns(kPlannedRuns, static_cast<int>(std::size(kPlannedRuns)));
        static std::uint8_t buf[0x50000];
        std::int64_t lookups = 0;
        for (int d = 0; d < image->getDiskCount(); ++d) {
            EXPECT_TRUE(image->selectDisk(d));
            for (const SectorRun& run : kPlannedRuns) {
                image->setSectorRange(run.firstSector, run.lastSector);
                image->readSectors(run.track, run.c, run.h, run.r, run.n, buf, run.length);
                lookups += (run.length + 255) / 256;
            }
        }
        return lookups;
    }
};

// 2,624 walks that join one chain one record after another, each group the one before
// with one walk more, and all walk on to the chain's end: the merges, the plan and the
// sweep each cost a bounded amount per record, walk and lookup.
TEST_F(WorkCountTest, WalksJoiningOneByOneCostLinearWork) {
    for (int spacing : {1, 3}) {
        for (bool sectors : {false, true}) {
            int records = 0;
            Bytes file = joinerImage(16, spacing, 2000, sectors, records);
            std::int64_t lookups = readAsTheTool(file);
            WorkCounts w = image->getWorkCounts();
            std::int64_t walks = 16 * kTracks;
            std::string what = std::string(sectors ? "sectors found, " : "none found, ") +
                               "spacing " + std::to_string(spacing) + ", " +
                               std::to_string(records) + " records, " + std::to_string(lookups) +
                               " lookups";
            // Each walk is tried alone for a short way; past that, the sweep reads each record
            // once and the reads find every lookup in the plan. The disk headers are read
            // through the cache, a block each.
            const std::int64_t shortWalk = ReadPlan::kShortWalk;
            EXPECT_LE(w.headersRead, static_cast<std::uint64_t>(2 * records + shortWalk * walks))
                << what;
            EXPECT_LE(w.probes, static_cast<std::uint64_t>(64 * (records + walks + lookups) +
                                                           8 * shortWalk * walks))
                << what;
            // Every disk reads the sectors once more.
            EXPECT_LE(w.bytesRead, static_cast<std::uint64_t>(3 * file.size() + 16 * 256 * lookups))
                << what;
            EXPECT_LE(w.systemCalls, static_cast<std::uint64_t>(file.size() / 4096 + lookups / 8))
                << what;
        }
    }
}

// Tracks read without a plan, as another caller reads them: each walk's headers come
// from the block cache, which the file is read into once, not once per header.
TEST_F(WorkCountTest, UnplannedWalksReadTheFileThroughTheCache) {
    int records = 0;
    Bytes file = joinerImage(1, 1, 20000, false, records);
    load(file);
    std::vector<std::uint8_t> ids(static_cast<std::size_t>(records) * 4);
    EXPECT_EQ(image->readTrackIds(0, ids.data(), static_cast<int>(ids.size())), 4 * records);
    std::uint8_t buf[256];
    for (int t = 0; t < 40; t += 7) {
        EXPECT_EQ(image->readSector(t, 0xF0 & 0, 0, 1, 1, buf, 256), 0);  // walks to the end
    }
    WorkCounts w = image->getWorkCounts();
    std::uint64_t blocks = file.size() / 16384 + 1;
    EXPECT_LE(w.headersRead, static_cast<std::uint64_t>(7 * records));
    EXPECT_LE(w.systemCalls, 4 * blocks) << w.headersRead << " headers";
    EXPECT_LE(w.bytesRead, 4 * file.size()) << w.headersRead << " headers";
}

// Realistic disks read with and without the plan: each sector's data once, in few calls.
TEST_F(WorkCountTest, RealisticDisksReadEachSectorOnce) {
    Disk disk = patternDisk(82);
    Bytes file = buildImage({disk, disk, disk, disk});
    std::int64_t lookups = readAsTheTool(file);
    WorkCounts w = image->getWorkCounts();
    // The sweep reads the file once, the runs read their sectors' data once more, and the
    // runs of sectors 17 and 18 take a few records between into each call.
    EXPECT_LE(w.bytesRead, 3 * file.size());
    EXPECT_LE(w.systemCalls, static_cast<std::uint64_t>(2 * file.size() / 16384 + lookups / 16));
    // Every walk settles its lookups within its 18 records, so each lookup walks its track
    // up to its sector, after a first walk of the track.
    EXPECT_LE(w.headersRead, static_cast<std::uint64_t>(4 * 80 * 18 + lookups * 18));
}

// Both sides of the short walk: a walk that finds its one sector at step kShortWalk - 1,
// with its records within kShortSpan bytes, is left to walk its track when the lookup
// comes (it reads headers then); one step later, or one filler's data past the span, the
// sweep answers it (the lookup reads none). A lookup on a long walk of another track has
// the plan made first.
TEST_F(WorkCountTest, ShortWalksWalkTheirTrackAndTheOthersArePlanned) {
    struct Case {
        int fillers, fillerData;
        bool planned;
    };
    const int k = ReadPlan::kShortWalk;
    const int span = static_cast<int>(ReadPlan::kShortSpan);
    // Two fillers whose data put the sector's last byte at the span's end, or one past.
    const int atEnd = (span - 3 * 16 - 256) / 2;
    const Case cases[] = {
        {k - 1, 0, false}, {k, 0, true}, {2, atEnd, false}, {2, atEnd + 1, true}, {0, 0, false},
    };
    for (const Case& c : cases) {
        Disk disk;
        for (int i = 0; i < c.fillers; ++i) {
            disk.addSector(0, 0, 0, 0xF0, 9, Bytes(static_cast<std::size_t>(c.fillerData)));
        }
        disk.addSector(0, 0, 0, 1, 1, patternData(0, 1));
        // Track 1's walk is long: a lookup on it has the plan made.
        for (int i = 0; i < k; ++i) {
            disk.addSector(1, 0, 1, 0xF0, 9, {});
        }
        disk.addSector(1, 0, 1, 1, 1, patternData(1, 1));
        ASSERT_TRUE(image->open(write(buildImage({disk})).c_str()));
        const SectorRun run = {0, 0, 0, 1, 1, 1, 16, 256};
        image->planRuns(&run, 1);
        ASSERT_TRUE(image->selectDisk(0));
        std::uint8_t buf[256];
        EXPECT_EQ(image->readSector(1, 0, 1, 1, 1, buf, 256), 256);
        std::uint64_t planned = image->getWorkCounts().headersRead;
        EXPECT_EQ(image->readSector(0, 0, 0, 1, 1, buf, 256), 256);
        std::uint64_t walked = image->getWorkCounts().headersRead - planned;
        std::string what =
            std::to_string(c.fillers) + " fillers of " + std::to_string(c.fillerData) + " bytes";
        EXPECT_EQ(walked, c.planned ? 0u : static_cast<std::uint64_t>(c.fillers + 1)) << what;
    }
}

// The first step of a walk past the short span has the plan made, however the lookup
// reaches it: a run's next sector read from the block at hand, the record after the kept
// ones asked alone, or a walk over the records. R 1 holds data to just short of the span,
// so R 2 to R 4 lie together in the next block, R 3 the last record within the span and
// R 4 the first past it. Only lookups that the plan answers probe it.
TEST_F(WorkCountTest, TheFirstStepPastTheSpanHasThePlanMade) {
    const int span = static_cast<int>(ReadPlan::kShortSpan);
    Disk disk;
    disk.addSector(0, 0, 0, 1, 1, Bytes(static_cast<std::size_t>(span - 368), 0x11));
    for (int r = 2; r <= 4; ++r) {
        disk.addSector(0, 0, 0, r, 1, patternData(0, r));
    }
    Bytes file = buildImage({disk});
    const SectorRun run = {0, 0, 0, 1, 1, 1, 16, 4 * 256};
    struct Case {
        const char* what;
        bool asRun;
        int sectors;  // how many of R 1 to R 4 are asked
        bool planned;
    };
    const Case cases[] = {
        {"run of R 1 to R 3", true, 3, false},
        {"run of R 1 to R 4", true, 4, true},
        {"R 1 to R 3 alone", false, 3, false},
        {"R 1 to R 4 alone", false, 4, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(image->open(write(file).c_str()));
        image->planRuns(&run, 1);
        ASSERT_TRUE(image->selectDisk(0));
        std::uint64_t probes = image->getWorkCounts().probes;
        std::uint8_t buf[4 * 256];
        if (c.asRun) {
            ASSERT_EQ(image->readSectors(0, 0, 0, 1, 1, buf, c.sectors * 256), c.sectors * 256);
        } else {
            for (int r = 1; r <= c.sectors; ++r) {
                ASSERT_EQ(image->readSector(0, 0, 0, r, 1, buf + (r - 1) * 256, 256), 256);
            }
        }
        EXPECT_EQ(Bytes(buf, buf + 256), Bytes(256, 0x11));
        for (int r = 2; r <= c.sectors; ++r) {
            EXPECT_EQ(Bytes(buf + (r - 1) * 256, buf + r * 256), patternData(0, r)) << "R " << r;
        }
        EXPECT_EQ(image->getWorkCounts().probes > probes, c.planned);
    }
}

// A run that comes back to a track for the sectors after the ones an earlier run read
// there, as the tool's second region does after its first, reads only the headers after
// those: each track keeps its own first records, though the first run went on through
// every other track in between.
TEST_F(WorkCountTest, ARunBackOnATrackReadsOnlyTheHeadersAfterTheKeptOnes) {
    Disk disk = patternDisk(8);
    Bytes file = buildImage({disk});
    ASSERT_TRUE(image->open(write(file).c_str()));
    ASSERT_TRUE(image->selectDisk(0));
    static std::uint8_t buf[8 * 16 * 256];
    image->setSectorRange(1, 16);
    ASSERT_EQ(image->readSectors(0, 0, 0, 1, 1, buf, 8 * 16 * 256), 8 * 16 * 256);
    std::uint64_t first = image->getWorkCounts().headersRead;
    EXPECT_EQ(first, 8u * 16);
    image->setSectorRange(17, 18);
    ASSERT_EQ(image->readSectors(0, 0, 0, 17, 1, buf, 8 * 2 * 256), 8 * 2 * 256);
    EXPECT_EQ(image->getWorkCounts().headersRead - first, 8u * 2);
    for (int t = 0; t < 8; ++t) {
        for (int k = 0; k < 2; ++k) {
            const std::uint8_t* got = buf + (2 * t + k) * 256;
            EXPECT_EQ(Bytes(got, got + 256), patternData(t, 17 + k)) << "track " << t;
        }
    }
}

// Sectors that lie in file order but far apart, each followed by a record of `gap` data
// bytes that no lookup asks for. A run's staged read takes the next sector along only
// while it brings at most 16 times the bytes the sectors hold, so across such gaps each
// sector is read alone, through the cache or not; staged two at a time, the runs would
// read the file about once more after the sweep.
TEST_F(WorkCountTest, StagedReadsDoNotBringTheGapsBetweenFarSectors) {
    for (int gap : {15000, 15800}) {
        SCOPED_TRACE("gap " + std::to_string(gap));
        Disk disk;
        for (int t = 0; t < 12; ++t) {
            for (int r = 1; r <= 18; ++r) {
                disk.addSector(t, t / 2, t % 2, r, 1, patternData(t, r)).count = 36;
                disk.addSector(t, t / 2, t % 2, 0xF0, 9, Bytes(static_cast<std::size_t>(gap)))
                    .count = 36;
            }
        }
        Bytes file = buildImage({disk});
        readAsTheTool(file);
        WorkCounts w = image->getWorkCounts();
        // Past the sweep's one pass over the file.
        double past = static_cast<double>(w.bytesRead) - static_cast<double>(file.size());
        EXPECT_LE(past, 0.65 * static_cast<double>(file.size()))
            << w.bytesRead << " bytes of " << file.size();
    }
}

}  // namespace
}  // namespace d88test
