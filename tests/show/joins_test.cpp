// trelk-show lists each record once: a walk that reaches records an earlier walk lists
// says where it joins it instead of listing them again.
#include "tests/show/show_fixture.h"

namespace d88test {
namespace {

// Builds images whose tracks lead to the same records and checks which walk lists them and what
// the others say instead. Each case has a function that builds the image, the expected JSON for
// chosen tracks and pieces of the text layout; one loop runs both layouts on the same bytes. The
// constant is the length of a record with 256 data bytes, its 16-byte header included, and the
// cases use it to work out offsets.
constexpr int kRecord = 16 + 256;

struct Join {
    int track;  // in the JSON listing of disk `disk`
    int disk;
    // Records listed by an earlier walk are not counted here. Where a walk joins another, this
    // equals the join's step.
    std::size_t ownRecords;
    json joins;  // null, or {disk, track, record, step}
    bool capped;
};

json joinOf(int disk, int track, int record, int step) {
    return {{"disk", disk}, {"track", track}, {"record", record}, {"step", step}};
}

TEST(ShowJoins, EachRecordIsListedByOneWalk) {
    struct Case {
        const char* what;
        std::function<Bytes()> image;
        std::vector<Join> expected;
        std::vector<std::string> textLines;
    };
    const Case cases[] = {
        {"tracks that share a start",
         [] {
             // All four tracks start at 0x2B0, just after the disk header. Track 3 is expected to
             // join track 0, which lists the records, and not track 1, which only joins it.
             Disk d = standardDisk(4);
             for (int t = 1; t < 4; ++t) {
                 d.trackOffsetField[t] = 0x2B0;
             }
             return buildImage({d});
         },
         {{0, 0, 18, nullptr, false},
          {1, 0, 0, joinOf(0, 0, 0, 0), false},
          {3, 0, 0, joinOf(0, 0, 0, 0), false}},
         {"      1  0x000002b0  joins disk 0 track 0 at its record 0\n"}},
        {"a walk that runs into a track listed before it",
         [] {
             // Track 0's last record leads into track 1's record 10.
             Disk d = standardDisk(0);
             for (int r = 1; r <= 3; ++r) {
                 // A count of 13 matches none of the first three places, so the walk goes on into
                 // track 1. It takes records 10 to 17 there, which makes 3 + 8 = 11 of its own.
                 d.addSector(0, 0, 0, r, 1, Bytes(256, 0)).count = 13;
             }
             for (int r = 1; r <= 18; ++r) {
                 d.addSector(1, 0, 1, r, 1, Bytes(256, 0));
             }
             // The third record starts at 2 * 272 and its header takes 16 bytes, so a size of 2976
             // ends it at 13 * 272: past track 0's three records and ten of track 1's.
             d.sector(0, 3)->dataSize = 3 * kRecord + 10 * kRecord - 2 * kRecord - 16;
             return buildImage({d});
         },
         {{0, 0, 11, nullptr, false}, {1, 0, 10, joinOf(0, 0, 3, 10), false}},
         {"                     at step 10 joins disk 0 track 0 at its record 3\n"}},
        {"a disk whose track lies in an earlier disk",
         [] {
             // Disk 0 has no track 0: its track 1 is the first walk of the listing.
             Disk a = standardDisk(2), b = standardDisk(2);
             a.trackOffsetField[0] = 0;
             std::int32_t sizeA = 0x2B0 + 2 * 18 * kRecord;
             // Offsets count from the disk's own start, so reaching back takes a negative one:
             // 5584 - 10480 = -4896.
             b.trackOffsetField[1] = 0x2B0 + 18 * kRecord - sizeA;  // disk 0's track 1
             b.trackOffsetField[5] = 0x2B0;                         // disk 1's track 0
             return buildImage({a, b});
         },
         {{1, 1, 0, joinOf(0, 1, 0, 0), false},
          {0, 1, 18, nullptr, false},
          {5, 1, 0, joinOf(1, 0, 0, 0), false}},
         {"      1  0x",  // the offset is negative
          "  joins disk 0 track 1 at its record 0\n"}},
        {"records past an earlier walk's cap are a later walk's own",
         [] {
             Disk d;
             for (int i = 0; i < 300; ++i) {
                 d.addSector(0, 0, 0, i % 250, 0, Bytes(128, 0)).count = 0xFFFF;
             }
             // Records are 144 bytes apart. Track 0 lists records 0 to 127, so record 200 is still
             // free for track 1, while track 2 starts at record 100, which is already listed.
             d.trackOffsetField[1] = 0x2B0 + 200 * (16 + 128);
             d.trackOffsetField[2] = 0x2B0 + 100 * (16 + 128);
             return buildImage({d});
         },
         {{0, 0, 128, nullptr, true},
          {1, 0, 100, nullptr, false},  // to the end of the file
          {2, 0, 0, joinOf(0, 0, 100, 0), false}},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes image = c.image();
        json r = showJson(image);
        for (const Join& j : c.expected) {
            SCOPED_TRACE("disk " + std::to_string(j.disk) + " track " + std::to_string(j.track));
            const json& disks = r["disks"];
            ASSERT_GT(disks.size(), static_cast<std::size_t>(j.disk));
            const json* track = nullptr;
            for (const json& t : disks[static_cast<std::size_t>(j.disk)]["tracks"]) {
                // Tracks are matched by index and not by position, since the listing holds only
                // tracks that are present: track 5 of disk 1 comes third.
                if (t["index"] == j.track) {
                    track = &t;
                }
            }
            ASSERT_NE(track, nullptr);
            EXPECT_EQ((*track)["sectors"].size(), j.ownRecords);
            EXPECT_EQ((*track)["joins"], j.joins);
            EXPECT_EQ((*track)["capped"], j.capped);
        }
        TrelkSandbox box;
        RunResult t = runShow(box, {box.image(image)});
        EXPECT_EQ(t.status, 0);
        for (const std::string& line : c.textLines) {
            EXPECT_NE(t.out.find(line), std::string::npos) << line << "\n" << t.out;
        }
    }
}

}  // namespace
}  // namespace d88test
