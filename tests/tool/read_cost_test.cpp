// What a run of trelk reads from its image, counted by a preloaded counter of pread and
// preadv: the passes' lookups are planned before they are read, so a track whose sectors
// lie past a long chain of other records is read through once, not once a lookup.
#include <fstream>

#include "tests/tool/call_log.h"
#include "tests/tool/tool_fixture.h"

namespace d88test {
namespace {

// Track 0 holds 150 records of 16,000 bytes that no lookup asks for, then sectors 1-18:
// 2.4 MB, more than the block cache may hold, walked from the start by every lookup of
// the track that the plan does not answer.
Bytes farSectorsImage() {
    Disk d;
    for (int k = 0; k < 150; ++k) {
        d.addSector(0, 0, 0, 0xF0, 9, Bytes(16000, 0)).count = 0xFFFF;
    }
    for (int r = 1; r <= 18; ++r) {
        d.addSector(0, 0, 0, r, 1, sectorData(0, 0, r)).count = 0xFFFF;
    }
    return buildImage({d});
}

TEST(ReadCost, TheRunPlansItsLookupsAndReadsALongTrackOnce) {
    if (!kCanPreload) {
        GTEST_SKIP() << "the sanitizer runtime must be loaded before any preloaded library";
    }
    const Bytes image = farSectorsImage();
    TrelkSandbox box;
    std::string log = box.inputs() + "/reads.log";
    RunOptions options;
    options.environment.push_back({"LD_PRELOAD", READ_COUNTER_PATH});
    options.environment.push_back({"TRELK_READ_LOG", log});
    RunResult r = box.run({box.image(image)}, options);
    ASSERT_EQ(r.status, 0) << r.err;
    long long calls = -1, bytes = -1;
    std::ifstream(log) >> calls >> bytes;
    ASSERT_GT(bytes, 0) << "the counter saw no read";
    // The sweep's pass over the file, and the sectors' data once more. Unplanned, each of
    // the track's 19 lookups would read most of the file again.
    long long size = static_cast<long long>(image.size());
    EXPECT_LE(bytes, 2 * size) << calls << " calls";
    EXPECT_LE(calls, size / 16384 + 64) << bytes << " bytes";
}

}  // namespace
}  // namespace d88test
