// trelk-show's disk table, track listing and anomalies.
#include <algorithm>
#include <functional>

#include "tests/show/show_fixture.h"

namespace d88test {
namespace {

TEST(ShowListing, DiskTable) {
    Disk a = standardDisk(4);
    a.name =
        "\x83\x66\x83\x42\x83\x58\x83\x4e"
        "A";  // "ディスクA" in Shift_JIS
    a.mediaType = 0x20;
    Disk b = standardDisk(2);
    b.name =
        std::string("B\xff\\\x01", 4);  // a byte no character starts with, a backslash, a control
    b.mediaType = 0x10;
    Disk c = standardDisk(1);
    c.mediaType = 0x55;
    Bytes image = buildImage({a, b, c});
    image[0x1A] = 0x10;  // disk 0 write-protected

    json r = showJson(image);
    ASSERT_EQ(r["diskCount"], 3);
    const json& disks = r["disks"];
    ASSERT_EQ(disks.size(), 3u);
    std::int64_t sizeA = 0x2B0 + 4 * 18 * (16 + 256), sizeB = 0x2B0 + 2 * 18 * (16 + 256);
    EXPECT_EQ(disks[0]["offset"], 0);
    EXPECT_EQ(disks[0]["sizeField"], sizeA);
    EXPECT_EQ(disks[1]["offset"], sizeA);
    EXPECT_EQ(disks[2]["offset"], sizeA + sizeB);
    EXPECT_EQ(disks[0]["name"],
              "\xe3\x83\x87\xe3\x82\xa3\xe3\x82\xb9\xe3\x82\xaf"
              "A");
    // 0x5C is the yen sign in Shift_JIS.
    EXPECT_EQ(disks[1]["name"], "B\\xff\xc2\xa5\\x01");
    EXPECT_EQ(disks[1]["nameBytes"], "42ff5c01");
    EXPECT_EQ(disks[0]["writeProtected"], true);
    EXPECT_EQ(disks[1]["writeProtected"], false);
    EXPECT_EQ(disks[0]["mediaType"], "2HD");
    EXPECT_EQ(disks[1]["mediaType"], "2DD");
    EXPECT_TRUE(disks[2]["mediaType"].is_null());
    EXPECT_EQ(disks[2]["mediaTypeByte"], 0x55);
    EXPECT_EQ(disks[0]["tracksPresent"], 4);
    EXPECT_EQ(disks[1]["tracksPresent"], 2);
    EXPECT_EQ(r["anomalies"].size(), 0u);

    // The same facts as text.
    TrelkSandbox box;
    RunResult t = runShow(box, {"--brief", box.image(image)});
    EXPECT_EQ(t.status, 0);
    EXPECT_NE(t.out.find("     0  0x00000000  0x00004f30  yes      2HD         4  "
                         "\"\xe3\x83\x87\xe3\x82\xa3\xe3\x82\xb9\xe3\x82\xaf"
                         "A\"\n"),
              std::string::npos)
        << t.out;
    EXPECT_NE(t.out.find("  0x55        1  \"TEST\"\n"), std::string::npos) << t.out;
    EXPECT_EQ(t.out.find("disk 0 tracks"), std::string::npos);  // --brief
}

TEST(ShowListing, SectorHeadersInFileOrder) {
    Disk d = standardDisk(0);
    // R runs 3, 1, 2 in the file, so a listing sorted by ID would fail.
    d.addSector(0, 0, 0, 3, 1, Bytes(256, 0));
    d.addSector(0, 0, 0, 1, 1, Bytes(256, 0));
    d.addSector(0, 0, 0, 2, 2, Bytes(512, 0));
    Bytes image = buildImage({d});
    // The first record follows the disk header directly; the patches below go to bytes 6, 7 and 8
    // of its 16-byte header.
    std::size_t rec0 = 0x2B0;
    image[rec0 + 6] = 0x40;  // density
    image[rec0 + 7] = 0x10;  // deleted mark
    image[rec0 + 8] = 0xA0;  // status
    json r = showJson(image);
    const json& secs = r["disks"][0]["tracks"][0]["sectors"];
    ASSERT_EQ(secs.size(), 3u);
    EXPECT_EQ(secs[0]["r"], 3);
    EXPECT_EQ(secs[1]["r"], 1);
    EXPECT_EQ(secs[2]["r"], 2);
    EXPECT_EQ(secs[2]["n"], 2);
    EXPECT_EQ(secs[2]["dataSize"], 512);
    EXPECT_EQ(secs[0]["density"], 0x40);
    EXPECT_EQ(secs[0]["deleted"], 0x10);
    EXPECT_EQ(secs[0]["status"], 0xA0);
    EXPECT_EQ(secs[1]["status"], 0);
    EXPECT_EQ(secs[0]["count"], 3);
    EXPECT_EQ(secs[1]["offset"], 0x2B0 + 16 + 256);
}

// Each case damages a well-formed image in one way.
// Tracks 4 and 5 of four empty records each, after the disk's own tracks.
Disk emptyTracks(Disk d) {
    for (int t = 4; t < 6; ++t) {
        for (int i = 0; i < 4; ++i) {
            d.addSector(t, 0, 0, 0, 0, {}).count = 0;
        }
    }
    return d;
}

TEST(ShowListing, Anomalies) {
    struct Case {
        const char* what;
        std::function<Bytes()> image;
        std::vector<std::string> expected;  // "kind disk track"
    };
    auto two = [] { return std::vector<Disk>{standardDisk(4), standardDisk(4)}; };
    const std::size_t diskSize = 0x2B0 + 4 * 18 * 272;
    const Case cases[] = {
        {"a clean image", [&] { return buildImage(two()); }, {}},
        {"a track offset beyond the disk size",
         [&] {
             auto d = two();
             d[1].trackOffsetField[2] = 0x7FFFFF;
             return buildImage(d);
         },
         {"track-offset 1 2"}},
        {"counts that disagree",
         [&] {
             auto d = two();
             d[0].sector(1, 5)->count = 17;
             return buildImage(d);
         },
         {"count-mismatch 0 1"}},
        {"a count of 0",
         [&] {
             auto d = two();
             d[0].sector(3, 1)->count = 0;
             return buildImage(d);
         },
         {"count-zero 0 3", "count-mismatch 0 3"}},
        {"tracks of empty records (16 zero bytes each), as emulators write them",
         [&] { return buildImage({emptyTracks(standardDisk(4))}); },
         {}},
        {"a header of zeros but for a byte no field uses is no empty record",
         [&] {
             Bytes image = buildImage({emptyTracks(standardDisk(4))});
             image.at(diskSize + 0x0A) = 1;  // track 4's first header
             return image;
         },
         // a lookup ends at its count of 0; its data size of 0 is not 128 << 0; the
         // walk lists 8 to the end of the file; track 5's own records are all empty
         {"count-zero 0 4", "data-size 0 4", "count-mismatch 0 4"}},
        {"a duplicate ID",
         [&] {
             auto d = two();
             d[1].sector(0, 7)->r = 6;
             return buildImage(d);
         },
         {"duplicate-id 1 0"}},
        {"a data size that is not 128 << N",
         [&] {
             auto d = two();
             d[0].sector(2, 18)->data.resize(100);
             return buildImage(d);
         },
         {"data-size 0 2"}},
        {"data cut off by the end of the file",
         [&] {
             Bytes b = buildImage(two());
             b.resize(b.size() - 10);
             return b;
         },
         {"disk-past-file 1 -", "data-cut-off 1 3"}},
        {"a disk size past the file and trailing bytes",
         [&] {
             auto d = two();
             d[1].sizeField = static_cast<std::int32_t>(diskSize + 1000);
             Bytes b = buildImage(d);
             return b;
         },
         {"disk-past-file 1 -"}},
        {"bytes after the last disk",
         [&] {
             Bytes b = buildImage(two());
             b.resize(b.size() + 100, 0);
             return b;
         },
         {"trailing-bytes - -"}},
        {"a size field of 0 counts the disk again",
         [&] {
             auto d = two();
             d[1].sizeField = 0;
             return buildImage(d);
         },
         // 63 more counts of disk 1, each the same disk: one note for them all
         [] {
             // the first count also finds every track offset beyond a size of 0: one
             // note for tracks 0-3, whose text names the size, not each offset
             std::vector<std::string> k = {"disk-size 1 -", "track-offset 1 0", "same-disk 2 -"};
             return k;
         }()},
        {"a walk that runs on into the next track",
         [&] {
             // It ends at the second record of track 2, whose place matches its count.
             auto d = two();
             for (Sector& s : d[0].tracks[1].sectors) {
                 s.count = 20;
             }
             d[0].tracks[2].sectors[0].count = 20;
             d[0].tracks[2].sectors[1].count = 20;
             return buildImage(d);
         },
         // track 1's own counts agree with its walk; track 2's do not
         {"walk-past-track 0 1", "count-mismatch 0 2"}},
        {"a disk whose last track runs past its size",
         [&] {
             std::vector<Disk> d = {standardDisk(4)};
             d[0].sizeField = static_cast<std::int32_t>(diskSize - 272);
             return buildImage(d);
         },
         {"walk-past-track 0 3", "trailing-bytes - -"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        json r = showJson(c.image(), false);
        EXPECT_EQ(anomalyKeys(r), c.expected);
    }
}

// A track of records of no data and one count for all, followed by the end of the file.
Bytes runOfRecords(int records, int count) {
    Disk d;
    d.name = "RUN";
    for (int i = 0; i < records; ++i) {
        // R runs from 1 to 250 and then starts again. Two records of the same R are 250 apart,
        // more than the 128 a walk lists, so the run of 5000 gives no duplicate-id note.
        d.addSector(0, 0, 0, (i % 250) + 1, 0, Bytes(128, 0)).count = count;
    }
    return buildImage({d});
}

TEST(ShowListing, CappedOnlyWhenARecordPastTheCapExists) {
    struct Case {
        int records;
        bool capped;
        std::size_t listed;
        std::vector<std::string> expected;
    };
    // The cap is 128 records. A track of exactly 128 ends with the file and is not capped; the
    // 129th record makes the difference.
    const Case cases[] = {
        {127, false, 127, {"count-mismatch 0 0"}},
        {128, false, 128, {"count-mismatch 0 0"}},  // the end of the file, not the cap
        {129, true, 128, {"runaway-walk 0 0"}},
        {5000, true, 128, {"runaway-walk 0 0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.records);
        // 0xFFFF is 65535, more than the place of any record here, so only the cap or the end of
        // the file can end the walk.
        json r = showJson(runOfRecords(c.records, 0xFFFF));
        const json& track = r["disks"][0]["tracks"][0];
        EXPECT_EQ(track["capped"], c.capped);
        EXPECT_EQ(track["sectors"].size(), c.listed);
        EXPECT_EQ(anomalyKeys(r), c.expected);
        // A capped walk gives a runaway-walk note in place of the count-mismatch, so this text
        // exists only for the uncapped cases.
        if (!c.capped) {
            EXPECT_EQ(r["anomalies"][0]["text"],
                      "counts disagree: the first header says 65535, the walk lists " +
                          std::to_string(c.records) + " to the end of the file");
        }
    }
}

// A lookup ends at a count of 0 before it compares the ID: what it meets is only what
// lies before that record.
TEST(ShowListing, LookupNotesStopAtACountOfZero) {
    struct Case {
        const char* what;
        // Counted from 0, as the records are. The copies of R 1 are at 1 and 5, so a zero at 3
        // hides the second copy from a lookup and a zero at 8 hides neither. The zero at 200 lies
        // past the 128 records listed and gets no count-zero note.
        int zeroAt;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"the first header", 0, {"count-zero 0 0", "count-mismatch 0 0"}},
        {"after the duplicate", 8, {"count-zero 0 0", "count-mismatch 0 0", "duplicate-id 0 0"}},
        {"between the copies", 3, {"count-zero 0 0", "count-mismatch 0 0"}},
        // a lookup goes on past the cap, as the listing does
        {"past the cap", 200, {"runaway-walk 0 0", "duplicate-id 0 0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Disk d;
        // 300 records: R 1 twice (records 1 and 5), the rest distinct; no count ends it.
        for (int i = 0; i < 300; ++i) {
            int r = i == 5 ? 1 : i;
            d.addSector(0, 0, 0, r, 0, Bytes(128, 0)).count = i == c.zeroAt ? 0 : 0xFFFF;
        }
        json r = showJson(buildImage({d}));
        EXPECT_EQ(anomalyKeys(r), c.expected);
        // Capped in each case: a count of 0 ends a lookup, but the listing goes on past it.
        EXPECT_EQ(r["disks"][0]["tracks"][0]["capped"], true);
    }
}

TEST(ShowListing, OneDuplicateNotePerId) {
    Disk d = standardDisk(1);
    d.sector(0, 3)->r = 2;
    d.sector(0, 4)->r = 2;  // three copies of R 2
    d.sector(0, 9)->r = 8;  // two of R 8
    json r = showJson(buildImage({d}), false);
    // Three copies of R 2 still give one note. Both notes have the same key, so the texts below
    // tell which ID each is about.
    EXPECT_EQ(anomalyKeys(r), (std::vector<std::string>{"duplicate-id 0 0", "duplicate-id 0 0"}));
    EXPECT_NE(r["anomalies"][0]["text"].get<std::string>().find("R 2 N 1"), std::string::npos);
    EXPECT_NE(r["anomalies"][1]["text"].get<std::string>().find("R 8 N 1"), std::string::npos);
}

TEST(ShowListing, EdgesOfTheDiskSize) {
    struct Case {
        const char* what;
        std::function<Bytes()> image;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"a size field of exactly the header", [] { return buildImage({Disk{}}); }, {}},
        {"a size field one byte smaller",
         [] {
             Disk d;
             // 687 is one less than the header needs, and the file has 688 bytes, so one byte is
             // left past the size.
             d.sizeField = 0x2B0 - 1;
             return buildImage({d});
         },
         {"disk-size 0 -", "trailing-bytes - -"}},
        {"a track offset equal to the disk size",
         [] {
             Disk d = standardDisk(2);
             // This is 10480, the disk's size itself: the highest offset that is not refused.
             d.trackOffsetField[1] = 0x2B0 + 2 * 18 * 272;
             return buildImage({d});
         },
         // the reader accepts it, and finds the end of the file there
         {"empty-track 0 1"}},
        {"a track offset one past the disk size",
         [] {
             Disk d = standardDisk(2);
             d.trackOffsetField[1] = 0x2B0 + 2 * 18 * 272 + 1;
             return buildImage({d});
         },
         {"track-offset 0 1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        json r = showJson(c.image());
        EXPECT_EQ(anomalyKeys(r), c.expected);
        // The two cases without tracks are left out here. The first also expects no notes, so
        // reading its expected[0] would be out of range.
        if (r["disks"][0].contains("tracks") && r["disks"][0]["tracks"].size() == 2) {
            // True only for the offset one past the size. An offset equal to it gives an
            // empty-track note, and the track is not refused.
            EXPECT_EQ(r["disks"][0]["tracks"][1]["refused"],
                      c.expected[0].rfind("track-offset", 0) == 0);
        }
    }
}

TEST(ShowListing, TheSameNoteOnConsecutiveTracksIsOneAnomaly) {
    // The file ends where track 6 should start: tracks 6 to 79 find no header, and so do
    // tracks 90 and 91 after a gap.
    Disk d = standardDisk(80);
    // The offset equals the disk's size, 392368, so tracks 90 and 91 are accepted and then find no
    // header.
    d.trackOffsetField[90] = 0x2B0 + 80 * 18 * 272;
    d.trackOffsetField[91] = 0x2B0 + 80 * 18 * 272;
    Bytes image = buildImage({d});
    // Keeps the header and tracks 0 to 5, which is 30064 bytes. The size field still gives the
    // full length, hence the disk-past-file note.
    image.resize(0x2B0 + 6 * 18 * 272);
    json r = showJson(image, false);
    // The key names only the first track of a group; the full ranges are checked below.
    EXPECT_EQ(anomalyKeys(r), (std::vector<std::string>{"disk-past-file 0 -", "empty-track 0 6",
                                                        "empty-track 0 90"}));
    std::vector<int> tracks;
    for (int t = 6; t < 80; ++t) {
        tracks.push_back(t);
    }
    EXPECT_EQ(r["anomalies"][1]["tracks"], json(tracks));
    EXPECT_EQ(r["anomalies"][2]["tracks"], json({90, 91}));
    // A note about the disk as a whole has no list of tracks.
    EXPECT_TRUE(r["anomalies"][0]["tracks"].is_null());
    // The summary counts groups: 3 notes, although 74 + 2 tracks are empty.
    EXPECT_EQ(r["summary"]["anomalies"], 3);
}

}  // namespace
}  // namespace d88test
