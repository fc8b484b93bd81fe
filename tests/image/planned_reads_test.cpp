// Reads after a plan of runs, held to a plain walk: generated images of every shape that
// is hard on an answer-everything-at-once reader, the sharp edges built by hand, and the
// plan's life across calls and open().
#include <cstring>

#include "tests/image/image_fixture.h"
#include "tests/image/plan_check.h"
#include "tool/sector_runs.h"

namespace d88test {
namespace {

const Runs kToolRuns(std::begin(kPlannedRuns), std::end(kPlannedRuns));

// Other ranges, lengths that are not a multiple of the piece, starts above the last
// sector, runs across track 163, other size codes and C, H that are not t / 2, t % 2.
const Runs kRangeRuns = {
    {0, 0, 0, 1, 1, 1, 8, 16 * 256 * 3},
    {5, 2, 1, 3, 1, 3, 9, 4000},
    {7, 3, 1, 1, 1, 1, 16, 256 * 5 + 17},
    {11, 5, 1, 2, 1, 20, 2, 256 * 30},  // back to sector 20 after 2
};
const Runs kAboveRuns = {
    {2, 1, 0, 20, 1, 1, 16, 256 * 6},
    {4, 2, 0, 17, 1, 1, 16, 1024},
    {9, 4, 1, 250, 1, 1, 16, 256 * 10},  // R runs past 255
};
const Runs kEdgeTrackRuns = {
    {160, 80, 0, 1, 1, 1, 16, 256 * 16 * 6},
    {163, 81, 1, 15, 1, 1, 16, 256 * 4},
    {-1, 0, 1, 1, 1, 1, 16, 512},
    {164, 82, 0, 1, 1, 1, 16, 512},
};
const Runs kSizeRuns = {
    {0, 0, 0, 1, 0, 1, 16, 128 * 40 + 5}, {1, 0, 1, 1, 2, 1, 9, 512 * 20},
    {2, 1, 0, 1, 3, 1, 5, 1024 * 7 - 1},  {3, 1, 1, 1, 7, 1, 16, 16384 * 2},
    {0, 0, 0, 1, 30, 1, 16, 1000},        {0, 0, 0, 1, 1, 1, 16, 0},
    {0, 0, 0, 1, 1, 1, 16, -5},           {0, 0, 0, 1, -1, 1, 16, 256},
    {0, 0, 0, 1, 256, 1, 16, 256},
};
const Runs kOddHeadRuns = {
    {6, 9, 0, 1, 1, 1, 16, 256 * 40},
    {1, 0, 7, 1, 1, 1, 16, 256 * 20},
    {20, 10, 0, 17, 1, 17, 18, 256 * 9},
};

const std::vector<Runs>& runSets() {
    static const std::vector<Runs> sets = {kToolRuns,      kRangeRuns, kAboveRuns,
                                           kEdgeTrackRuns, kSizeRuns,  kOddHeadRuns};
    return sets;
}

Runs allRuns() {
    Runs all;
    for (const Runs& runs : runSets()) {
        all.insert(all.end(), runs.begin(), runs.end());
    }
    return all;
}

class PlannedReadTest : public ImageTest {
  protected:
    // Opens the image, plans `planned` and compares; `others` are read too, unplanned.
    bool planAndCompare(const Bytes& file, const Runs& planned, const Runs& others,
                        const std::string& what) {
        EXPECT_TRUE(image->open(write(file).c_str()));
        image->planRuns(planned.data(), static_cast<int>(planned.size()));
        return matchesPlainWalk(*image, file, planned, others, what);
    }
};

class GeneratedShapeTest : public PlannedReadTest,
                           public ::testing::WithParamInterface<WalkShape> {};

// Each image is read under the tool's plan, under one other plan, and under all runs at
// once; whatever is not in the plan is read as well.
TEST_P(GeneratedShapeTest, MatchesAPlainWalk) {
    const Runs all = allRuns();
    constexpr int kSeeds = 8;
    for (DiskLayout layout :
         {DiskLayout::kOne, DiskLayout::kCountedAgain, DiskLayout::kSharing, DiskLayout::kCutOff}) {
        for (std::uint32_t seed = 1; seed <= kSeeds; ++seed) {
            ShapeCase c{GetParam(), layout, seed};
            const Runs& other = runSets()[1 + seed % (runSets().size() - 1)];
            // What the two plans look for; the walks have no room for every run's IDs.
            Bytes file = makeShapeImage(c, wantedIds({kToolRuns, other}));
            std::string what = describe(c);
            ASSERT_TRUE(planAndCompare(file, kToolRuns, all, what + ", the tool's plan"));
            ASSERT_TRUE(planAndCompare(file, other, all, what + ", another plan"));
            ASSERT_TRUE(planAndCompare(file, all, {}, what + ", every run planned"));
        }
    }
}

std::string shapeName(const ::testing::TestParamInfo<WalkShape>& info) {
    const char* const names[] = {"Join", "LongRun", "Ladder", "Forward", "Overlap", "ShortEdge"};
    return names[static_cast<int>(info.param)];
}

INSTANTIATE_TEST_SUITE_P(Shapes, GeneratedShapeTest,
                         ::testing::Values(WalkShape::kJoin, WalkShape::kLongRun,
                                           WalkShape::kLadder, WalkShape::kForward,
                                           WalkShape::kOverlap, WalkShape::kShortEdge),
                         shapeName);

// Appends records one after the other and remembers where each one's header lies.
struct RecordChain {
    Bytes bytes;
    std::vector<std::int64_t> at;  // disk offsets of the headers

    int add(SectorId id, int count, int dataSize) {
        std::size_t pos = bytes.size();
        bytes.resize(pos + 16 + static_cast<std::size_t>(dataSize));
        bytes[pos] = static_cast<std::uint8_t>(id.c);
        bytes[pos + 1] = static_cast<std::uint8_t>(id.h);
        bytes[pos + 2] = static_cast<std::uint8_t>(id.r);
        bytes[pos + 3] = static_cast<std::uint8_t>(id.n);
        putLe16(bytes, pos + 4, count);
        putLe16(bytes, pos + 14, dataSize);
        for (int i = 0; i < dataSize; ++i) {
            bytes[pos + 16 + static_cast<std::size_t>(i)] =
                static_cast<std::uint8_t>(at.size() * 7 + static_cast<std::size_t>(i));
        }
        at.push_back(0x2B0 + static_cast<std::int64_t>(pos));
        return static_cast<int>(at.size()) - 1;
    }
};

SectorId filler(int k) {
    return SectorId{k & 0xFF, 2 + ((k >> 8) & 0x7F), 0xF0, 9};
}

// One chain of 65,540 records and more, tracks 0 to 3 starting on its first four: each
// walk reaches its step 65,534 at a record whose count is 65,535, and ends there; track 4
// is at step 65,534 on a record whose count is 65,534, goes on past step 65,535, where no
// count can end it, and finds what lies further.
TEST_F(PlannedReadTest, CountEndsAWalkAtStep65534) {
    RecordChain chain;
    const SectorId x = {0x40, 0x40, 1, 1};
    constexpr int kLast = 65900;
    for (int i = 0; i <= kLast; ++i) {
        // i + 2 is a step no walk stands on at record i (they stand on i to i - 4).
        int count = i + 2 <= 0xFFFF ? i + 2 : 1;
        SectorId id = filler(i);
        int size = 1;  // headers 17 bytes apart lie across every block boundary there is
        if (i >= 65534 && i <= 65538) {
            count = i <= 65537 ? 0xFFFF : 0xFFFE;
            id = SectorId{x.c, x.h, 1 + (i - 65534), x.n};  // R 1 to 5
            size = 40;
        } else if (i == kLast) {
            id = SectorId{x.c, x.h, 6, x.n};
            size = 300;
        }
        chain.add(id, count, size);
    }
    Disk d;
    d.tail = chain.bytes;
    Runs runs;
    for (int t = 0; t < 5; ++t) {
        d.trackOffsetField[t] = static_cast<std::int32_t>(chain.at[static_cast<std::size_t>(t)]);
        runs.push_back(SectorRun{t, x.c, x.h, 1, 1, 1, 16, 6 * 256});
    }
    Bytes file = buildImage({d});
    // The image is what it means to be: track t finds R 1 to t + 1, track 4 all six.
    PlainWalk plain(file);
    ASSERT_TRUE(plain.selectDisk(0));
    std::uint8_t buf[256];
    for (int t = 0; t < 5; ++t) {
        for (int r = 1; r <= 6; ++r) {
            bool found = plain.readSector(t, x.c, x.h, r, x.n, buf, 256) > 0;
            EXPECT_EQ(found, t == 4 || r <= t + 1) << "track " << t << " R " << r;
        }
    }
    ASSERT_TRUE(planAndCompare(file, runs, kToolRuns, "step 65,534"));
    ASSERT_TRUE(planAndCompare(file, kToolRuns, runs, "step 65,534, unplanned"));
}

// The record that matches has a count of 0, or lies after one; a count that ends the
// walk at the matching record, or one before it.
TEST_F(PlannedReadTest, CountsAtAndBeforeTheMatch) {
    RecordChain chain;
    const SectorId x = {0, 0, 1, 1};  // track 0, sector 1 as the tool asks
    std::vector<int> starts;
    // Track 0: a count of 0 on the match; track 1 starts on the copy after it.
    starts.push_back(chain.add(filler(1), 0xFFFF, 16));
    chain.add(x, 0, 32);
    starts.push_back(chain.add(x, 0xFFFF, 48));
    // Track 2: count 2 ends the walk at its step 1, the match: found.
    starts.push_back(chain.add(filler(2), 0xFFFF, 16));
    chain.add(x, 2, 64);
    // Track 3: count 2 ends the walk one record before the match; track 4 enters one
    // record later, at step 0 of that count, and goes on to it.
    starts.push_back(chain.add(filler(3), 0xFFFF, 16));
    starts.push_back(chain.add(filler(4), 2, 16));
    chain.add(x, 0xFFFF, 80);
    // Track 5: a count of 0 right after a first copy: the first copy is found.
    starts.push_back(chain.add(x, 0xFFFF, 96));
    chain.add(filler(5), 0, 16);
    chain.add(x, 0xFFFF, 112);
    // Track 6: two copies, both on a walk; the first wins. Track 7 starts between them.
    starts.push_back(chain.add(x, 0xFFFF, 120));
    starts.push_back(chain.add(filler(6), 0xFFFF, 16));
    chain.add(x, 0xFFFF, 130);
    chain.add(filler(7), 0, 16);
    Disk d;
    d.tail = chain.bytes;
    Runs runs;
    for (std::size_t t = 0; t < starts.size(); ++t) {
        int track = static_cast<int>(t);
        d.trackOffsetField[track] =
            static_cast<std::int32_t>(chain.at[static_cast<std::size_t>(starts[t])]);
        // Sector 2 is on no walk: a walk still waits for it after it found sector 1.
        runs.push_back(SectorRun{track, x.c, x.h, x.r, x.n, 1, 16, 2 * 256});
    }
    Bytes file = buildImage({d});
    PlainWalk plain(file);
    ASSERT_TRUE(plain.selectDisk(0));
    const int expected[] = {0, 48, 64, 0, 80, 96, 120, 130};
    for (std::size_t t = 0; t < starts.size(); ++t) {
        std::uint8_t buf[256];
        EXPECT_EQ(plain.readSector(static_cast<int>(t), x.c, x.h, x.r, x.n, buf, 256), expected[t])
            << "track " << t;
    }
    ASSERT_TRUE(planAndCompare(file, runs, kToolRuns, "counts at the match"));
    ASSERT_TRUE(planAndCompare(file, kToolRuns, runs, "counts at the match, tool's plan"));
}

// A header and data cut off by the end of the file, on walks that share them.
TEST_F(PlannedReadTest, RecordsCutOffByTheEndOfTheFile) {
    for (int cut = 1; cut < 16 + 40; cut += 3) {
        RecordChain chain;
        int a = chain.add(SectorId{0, 0, 2, 1}, 0xFFFF, 8);
        int b = chain.add(SectorId{0, 0, 1, 1}, 0xFFFF, 20);
        chain.add(SectorId{0, 0, 3, 1}, 0xFFFF, 40);
        Disk d;
        d.tail = chain.bytes;
        d.trackOffsetField[0] = static_cast<std::int32_t>(chain.at[static_cast<std::size_t>(a)]);
        d.trackOffsetField[1] = static_cast<std::int32_t>(chain.at[static_cast<std::size_t>(b)]);
        Bytes file = buildImage({d});
        file.resize(file.size() - static_cast<std::size_t>(cut));
        Runs runs = {{0, 0, 0, 1, 1, 1, 16, 3 * 256}, {1, 0, 0, 1, 1, 1, 16, 3 * 256}};
        ASSERT_TRUE(planAndCompare(file, runs, kToolRuns, "cut " + std::to_string(cut)));
    }
}

Bytes sampleImage(std::uint32_t seed) {
    return makeShapeImage(ShapeCase{WalkShape::kJoin, DiskLayout::kSharing, seed},
                          wantedIds(runSets()));
}

TEST_F(PlannedReadTest, LookupsBeforeAnyPlan) {
    Bytes file = sampleImage(3);
    ASSERT_TRUE(image->open(write(file).c_str()));
    EXPECT_TRUE(matchesPlainWalk(*image, file, kToolRuns, allRuns(), "no plan"));
}

TEST_F(PlannedReadTest, SecondPlanReplacesTheFirst) {
    Bytes file = sampleImage(4);
    ASSERT_TRUE(image->open(write(file).c_str()));
    image->planRuns(kRangeRuns.data(), static_cast<int>(kRangeRuns.size()));
    ASSERT_TRUE(matchesPlainWalk(*image, file, kRangeRuns, kToolRuns, "first plan"));
    image->planRuns(kToolRuns.data(), static_cast<int>(kToolRuns.size()));
    ASSERT_TRUE(matchesPlainWalk(*image, file, kToolRuns, kRangeRuns, "second plan"));
    image->planRuns(nullptr, 0);
    ASSERT_TRUE(matchesPlainWalk(*image, file, kToolRuns, allRuns(), "empty plan"));
}

TEST_F(PlannedReadTest, PlanOnAClosedReader) {
    image->planRuns(kToolRuns.data(), static_cast<int>(kToolRuns.size()));
    std::uint8_t buf[256];
    EXPECT_EQ(image->readSector(0, 0, 0, 1, 1, buf, 256), 0);
    EXPECT_EQ(image->readSectors(0, 0, 0, 1, 1, buf, 256), 0);
    Bytes file = sampleImage(5);
    ASSERT_TRUE(image->open(write(file).c_str()));
    ASSERT_TRUE(matchesPlainWalk(*image, file, kToolRuns, allRuns(), "planned while closed"));
    ASSERT_TRUE(image->open(nullptr));
    image->planRuns(kToolRuns.data(), static_cast<int>(kToolRuns.size()));
    EXPECT_EQ(image->readSector(0, 0, 0, 1, 1, buf, 256), 0);
    ASSERT_TRUE(image->open(write(file).c_str()));
    ASSERT_TRUE(matchesPlainWalk(*image, file, kToolRuns, allRuns(), "planned after close"));
}

// The file changes under the same name between two open() calls: the same size and
// track table, other records.
TEST_F(PlannedReadTest, PlanDoesNotSurviveOpen) {
    for (std::uint32_t seed = 1; seed <= 6; ++seed) {
        Bytes before = sampleImage(seed);
        Bytes after = sampleImage(seed + 100);
        after.resize(before.size());
        std::copy(before.begin(), before.begin() + 0x2B0, after.begin());
        std::string path = write(before);
        ASSERT_TRUE(image->open(path.c_str()));
        image->planRuns(kToolRuns.data(), static_cast<int>(kToolRuns.size()));
        ASSERT_TRUE(matchesPlainWalk(*image, before, kToolRuns, {}, "before"));
        write(after);
        ASSERT_TRUE(image->open(path.c_str()));
        ASSERT_TRUE(matchesPlainWalk(*image, after, kToolRuns, {}, "reopened, changed"));
        write(before);
        ASSERT_TRUE(image->open(path.c_str()));
        image->planRuns(kToolRuns.data(), static_cast<int>(kToolRuns.size()));
        write(after, "other.d88");
        ASSERT_TRUE(image->open((dir + "/other.d88").c_str()));
        ASSERT_TRUE(matchesPlainWalk(*image, after, kToolRuns, {}, "another file"));
    }
}

// What the sweep answered stands for the file as it was when planned, so rewriting every
// sector header in place, IDs changed and data kept, shows that the plan answered every
// sector of every run handed to it, on tracks whose sectors lie behind more filler
// records than a short walk takes (ShortWalksWalkTheirTrackAndTheOthersArePlanned shows
// the other side).
TEST_F(PlannedReadTest, EveryLookupOfALongWalkIsAnsweredByTheSweep) {
    Disk disk = patternDisk(82);
    for (auto& [t, track] : disk.tracks) {
        std::vector<Sector> fillers(ReadPlan::kShortWalk);
        for (Sector& f : fillers) {
            f.c = static_cast<std::uint8_t>(t / 2);
            f.h = static_cast<std::uint8_t>(t % 2);
            f.r = 0xF0;
            f.n = 9;
        }
        track.sectors.insert(track.sectors.begin(), fillers.begin(), fillers.end());
    }
    Bytes before = buildImage({disk, disk});
    for (auto& [t, track] : disk.tracks) {
        for (Sector& s : track.sectors) {
            s.c = s.h = 0xEE;
        }
    }
    Bytes renamed = buildImage({disk, disk});
    ASSERT_EQ(renamed.size(), before.size());
    std::string path = write(before);
    ASSERT_TRUE(image->open(path.c_str()));
    image->planRuns(kToolRuns.data(), static_cast<int>(kToolRuns.size()));
    // The first lookup walks further than a short walk, so the plan is made now.
    ASSERT_TRUE(image->selectDisk(0));
    std::uint8_t first[256];
    ASSERT_EQ(image->readSector(0, 0, 0, 17, 1, first, 256), 256);
    std::FILE* f = std::fopen(path.c_str(), "r+b");  // the same file, rewritten in place
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(std::fwrite(renamed.data(), 1, renamed.size(), f), renamed.size());
    ASSERT_EQ(std::fclose(f), 0);
    static std::uint8_t buf[0x50000];
    for (int d = 0; d < 2; ++d) {
        ASSERT_TRUE(image->selectDisk(d));
        for (const SectorRun& run : kToolRuns) {
            image->setSectorRange(run.firstSector, run.lastSector);
            EXPECT_EQ(image->readSectors(run.track, run.c, run.h, run.r, run.n, buf, run.length),
                      run.length)
                << "disk " << d << " run from track " << run.track << " R " << run.r;
        }
    }
}

}  // namespace
}  // namespace d88test
