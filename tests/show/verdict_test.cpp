// trelk-show's verdict on whether a file is a D88 image, each disk's geometry, and the
// names of the sector marks.
#include <functional>

#include "tests/show/show_fixture.h"

namespace d88test {
namespace {

// Keeps only the verdict object of trelk-show's JSON. Its "d88" is "yes", "damaged" or "no", and
// its "reasons" is an array of texts in a fixed order, which the tests expect to be empty for a
// "yes".
json verdictOf(const Bytes& image) {
    return showJson(image, false)["verdict"];
}

TEST(ShowVerdict, RealImageShapesAreD88Images) {
    struct Case {
        const char* what;
        // A function rather than the bytes, so a case that needs several statements can be written
        // in the table and its image is built only when the loop reaches it.
        std::function<Bytes()> image;
    };
    const Case cases[] = {
        {"a 2D disk", [] { return buildImage({shapedDisk(0x00, 80, 16, 1)}); }},
        {"a 2DD disk", [] { return buildImage({shapedDisk(0x10, 160, 16, 1)}); }},
        {"a 2HD disk of 154 tracks of 8 x 1024",
         [] { return buildImage({shapedDisk(0x20, 154, 8, 3)}); }},
        {"a 2HD disk of 160 tracks of 8 x 1024",
         [] { return buildImage({shapedDisk(0x20, 160, 8, 3)}); }},
        {"a 2HD disk of 160 tracks of 18 x 512",
         [] { return buildImage({shapedDisk(0x20, 160, 18, 2)}); }},
        {"a file holding only track 0", [] { return buildImage({shapedDisk(0x00, 1, 16, 1)}); }},
        {"a single-sided disk, every other entry 0",
         [] { return buildImage({shapedDisk(0x30, 80, 16, 1, 2)}); }},
        {"a 161st track of 26 deleted sectors of status 0x10",
         [] {
             // The shaped disk fills entries 0-159, so index 160 is the 161st track. Its 26
             // sectors have size code 0, which is 128 bytes, and differ from the rest of the disk
             // in size, density and marks; none of that may count against the verdict.
             Disk d = shapedDisk(0x20, 160, 8, 3);
             for (int r = 1; r <= 26; ++r) {
                 Sector& s = d.addSector(160, 80, 0, r, 0, Bytes(128, 0));
                 s.deleted = 0x10;
                 s.status = 0x10;
                 s.density = 0x40;
             }
             return buildImage({d});
         }},
        {"mixed FM and MFM tracks of 128-byte sectors",
         [] {
             Disk d = shapedDisk(0x40, 80, 16, 1);
             // addSector adds to what the track already holds, so the 16 sectors of 256 bytes have
             // to go first. Without this, track 0 would hold 42 records of two sizes.
             d.tracks[0].sectors.clear();
             for (int r = 1; r <= 26; ++r) {
                 d.addSector(0, 0, 0, r, 0, Bytes(128, 0)).density = 0x40;
             }
             return buildImage({d});
         }},
        {"a 2HD disk with stray last entries: 8, negative, past the disk's end",
         [] {
             // Entries 0-153 are the real tracks. The stray values are written straight into the
             // offset table: 8 points inside the 688-byte header, and 0x00400000 lies past the
             // disk's end, since 688 + 154 * 8 * (16 + 1024) is 1281968 bytes. Good tracks
             // elsewhere keep the verdict at "yes".
             Disk d = shapedDisk(0x20, 154, 8, 3);
             d.trackOffsetField[158] = 8;
             d.trackOffsetField[159] = -1;
             d.trackOffsetField[160] = -123456;
             d.trackOffsetField[161] = 0x7FFFFFFF;
             d.trackOffsetField[162] = 0x00400000;
             d.trackOffsetField[163] = 8;
             return buildImage({d});
         }},
        {"two disks, the sample's shape",
         [] {
             return buildImage({labelledDisk(0), labelledDisk(1)});
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes image = c.image();
        json v = verdictOf(image);
        EXPECT_EQ(v["d88"], "yes") << v.dump();
        EXPECT_EQ(v["reasons"], json::array());
        // And the text's verdict line, after the image line, says so.
        TrelkSandbox box;
        std::string path = box.image(image);
        RunResult t = runShow(box, {"--brief", path});
        // The second line starts just after the first line feed. The slice below runs up to and
        // including the next line feed, so the whole verdict line is compared and extra words at
        // its end would fail the test.
        std::size_t second = t.out.find('\n') + 1;
        EXPECT_EQ(t.out.substr(second, t.out.find('\n', second) + 1 - second),
                  "verdict " + path + ": D88\n");
    }
}

// A header of one disk whose size field, media type and only track are given.
Bytes oneTrackDisk(std::int64_t sizeDelta, std::uint8_t media, int n, int dataSize, int count) {
    // One track with one sector. `n` is the size code in the sector header and `dataSize` the
    // bytes really stored, so the two can be made to disagree, as with N 1 (256) and 255 bytes.
    Disk d;
    d.mediaType = media;
    Sector& s = d.addSector(0, 0, 0, 1, n, Bytes(static_cast<std::size_t>(dataSize), 0));
    // Overrides the count field alone. The track still holds a single sector, so a count of 255
    // shows that the verdict does not demand that many sectors.
    s.count = count;
    Bytes image = buildImage({d});
    // Written after the build, because it depends on the finished length. With N 1 and 256 bytes
    // the file is 688 + 16 + 256 = 960 bytes; a delta of -1 stores 959 and leaves one trailing
    // byte, and +1 stores 961, one byte past the end.
    putLe32(image, 0x1C, static_cast<std::int64_t>(image.size()) + sizeDelta);
    return image;
}

// The cases fix how reasons combine into a verdict. A bad media type or a size field that is off
// by one gives "damaged" while a track still walks to a plausible sector header; once no track
// does, the answer is "no", whatever else is right.
TEST(ShowVerdict, JunkAndTheEdgesOfEachRule) {
    const std::string noHeader = "no disk header fits in the file";
    const std::string noTrack = "no track walks to a plausible sector header";
    const std::string small = "disk 0 has a size field smaller than a disk header";
    const std::string past = "disk 0 has a size field beyond the end of the file";
    const std::string media = "disk 0 has a media type byte that is none of 2D, 2DD, 2HD, 1D, 1DD";
    const std::string yes = "yes", damaged = "damaged", no = "no";
    Bytes text(1000);
    // The line is 15 characters long with its line feed, so `% 15` repeats it and never copies the
    // string's closing zero. The period also settles the numbers at the end of this test: the size
    // field at 0x1C starts at character 28 % 15 = 13, and the bytes 't', '\n', 'a', ' ' read as
    // 0x20610a74.
    for (std::size_t i = 0; i < text.size(); ++i) {
        text[i] = static_cast<std::uint8_t>("a line of text\n"[i % 15]);
    }
    Bytes noise(100000);
    // A fixed seed gives the same bytes on every run. The arithmetic is unsigned and wraps at 32
    // bits, and the top byte of each step is the one kept.
    std::uint32_t x = 12345;
    for (std::uint8_t& b : noise) {
        x = x * 1103515245 + 12345;
        b = static_cast<std::uint8_t>(x >> 24);
    }
    // The smallest complete disk: a header whose size field equals its own 688 bytes, with every
    // track entry 0. Size and media type both pass, which leaves the missing track as the only
    // reason.
    Bytes header(688, 0);
    putLe32(header, 0x1C, 688);
    Bytes twoDisks = buildImage({labelledDisk(0), labelledDisk(1)});
    // Finds disk 1's media type byte at 0x1B of its header. Disk 0 takes 0x2B0 bytes of header and
    // 80 tracks of 18 sectors, each 16 + 256 = 272 bytes, so disk 1 starts at 392368. A change to
    // labelledDisk's default shape must be matched here.
    twoDisks[static_cast<std::size_t>(0x2B0 + 80 * 18 * 272) + 0x1B] = 0x50;
    struct Case {
        const char* what;
        Bytes image;
        // Refers to one of the three strings `yes`, `damaged` and `no` above, which live as long
        // as the table.
        const std::string& d88;
        std::vector<std::string> reasons;
    };
    // Most rules are tried on both sides of their limit: N 7 passes and N 8 does not, and counts
    // of 1 and 255 pass where 0 and 256 do not. For the random bytes, the size reason is worked
    // out from the generated size field itself, with its top byte widened to 64 bits so that the
    // shift by 24 cannot overflow an int.
    const Case cases[] = {
        {"an empty file", {}, no, {"an empty file"}},
        {"687 bytes", Bytes(687, 0), no, {noHeader}},
        {"text", text, no, {"ASCII text"}},
        {"random bytes",
         noise,
         no,
         {(noise[0x1C] | noise[0x1D] << 8 | noise[0x1E] << 16) + (std::int64_t{noise[0x1F]} << 24) <
                  688
              ? small
              : past,
          media, noTrack}},
        {"one bare header", header, no, {noTrack}},
        {"a good one-track disk", oneTrackDisk(0, 0x00, 1, 256, 1), yes, {}},
        {"a size field one short of the file, and so a trailing byte",
         oneTrackDisk(-1, 0x00, 1, 256, 1),
         damaged,
         {"1 byte after the last disk"}},
        {"a size field one past the file",
         oneTrackDisk(1, 0x00, 1, 256, 1),
         damaged,
         {"disk 0's size field runs 1 byte past the end of the file"}},
        {"media 0x40 1DD", oneTrackDisk(0, 0x40, 1, 256, 1), yes, {}},
        {"media 0x50", oneTrackDisk(0, 0x50, 1, 256, 1), damaged, {media}},
        {"media 0x01", oneTrackDisk(0, 0x01, 1, 256, 1), damaged, {media}},
        {"media 0x01 and no plausible track",
         oneTrackDisk(0, 0x01, 1, 255, 1),
         no,
         {media, noTrack}},
        {"N 7, 16384 bytes", oneTrackDisk(0, 0x00, 7, 16384, 1), yes, {}},
        {"N 8, 32768 bytes", oneTrackDisk(0, 0x00, 8, 32768, 1), no, {noTrack}},
        {"a data size other than 128 << N", oneTrackDisk(0, 0x00, 1, 255, 1), no, {noTrack}},
        {"a count of 0", oneTrackDisk(0, 0x00, 1, 256, 0), no, {noTrack}},
        {"a count of 255", oneTrackDisk(0, 0x00, 1, 256, 255), yes, {}},
        {"a count of 256", oneTrackDisk(0, 0x00, 1, 256, 256), no, {noTrack}},
        {"the second disk's media type",
         twoDisks,
         damaged,
         {"disk 1 has a media type byte that is none of 2D, 2DD, 2HD, 1D, 1DD"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        json v = verdictOf(c.image);
        EXPECT_EQ(v["d88"], c.d88);
        // Compares whole arrays, so the order of the reasons matters too: the media type comes
        // before the missing track. An empty vector becomes an empty array, not null.
        EXPECT_EQ(v["reasons"], json(c.reasons));
    }
    // A header of zeros after a disk (size 0, no track) is no chain of disks but bytes
    // after the last one.
    Bytes repeat = buildImage({labelledDisk(0)});
    // The size field is 0 here, less than the 688 bytes of a header, so the block cannot be
    // stepped over as a disk of its own.
    Bytes zero(688, 0);
    repeat.insert(repeat.end(), zero.begin(), zero.end());
    EXPECT_EQ(verdictOf(repeat)["reasons"], json({"688 bytes after the last disk"}));

    // Listed as a D88 image all the same, refused tracks take one line.
    TrelkSandbox box;
    // The same text that was judged "no" above is now listed as if it were an image, and the run
    // still succeeds.
    RunResult t = runShow(box, {"--as-d88", box.image(text)});
    EXPECT_EQ(t.status, 0);
    // Entry t starts at character (32 + 4t) % 15 of the line, so the offsets repeat every 15
    // tracks. Tracks 6, 21 ... 156 read 0x0a747865, below the disk size, and tracks 14, 29 ... 149
    // read exactly 0x20610a74, equal to it. Those 11 + 10 = 21 are not refused but lie past the
    // 1000-byte file; the other 143 of 164 are larger than the disk size.
    EXPECT_NE(t.out.find("\n  0-163  143 of these tracks: refused: beyond the disk size\n"
                         "  6-156  21 of these tracks: no sector header\n"
                         "\nanomalies\n"),
              std::string::npos)
        << t.out;
    EXPECT_NE(t.out.find("\n  disk 0 tracks 0-163, 143 of them: its offset is beyond the disk "
                         "size\n    0x20610a74; the reader skips it\n"
                         "  disk 0 tracks 6-156, 21 of them: no sector header before the end of "
                         "the file\n\nplan"),
              std::string::npos)
        << t.out;
    // The verdict changes nothing in the plan.
    EXPECT_NE(t.out.find("summary: 1 disk, 0 recognised, 0 files"), std::string::npos);
}

TEST(ShowGeometry, GroupsOfConsecutiveTracks) {
    // The shaped disk gives tracks 0-5 of 16 x 256, and tracks 0-2 are then replaced. Each later
    // block adds a track that must break the current group for one reason: density, sector size,
    // or having no sectors.
    Disk d = shapedDisk(0x20, 6, 16, 1);
    for (int t = 0; t < 3; ++t) {  // FM tracks of 26 x 128, then one MFM
        d.tracks[t].sectors.clear();
        for (int r = 1; r <= 26; ++r) {
            // Tracks 0-1 and track 2 have the same count and size, so only the density byte, 0x40
            // against 0x00, splits them into two groups.
            d.addSector(t, 0, t, r, 0, Bytes(128, 0)).density = t < 2 ? 0x40 : 0x00;
        }
    }
    d.addSector(6, 3, 0, 1, 1, Bytes(256, 0));  // sizes that differ
    d.addSector(6, 3, 0, 2, 2, Bytes(512, 0));
    // Sixteen records are present, but their count field is 0, so the geometry reports 0 sectors,
    // with null for both size and encoding.
    for (int i = 0; i < 16; ++i) {  // empty records only
        d.addSector(7, 0, 0, 0, 0, {}).count = 0;
    }
    d.addSector(8, 4, 0, 1, 1, Bytes(256, 0));  // FM and MFM
    d.addSector(8, 4, 0, 2, 1, Bytes(256, 0)).density = 0x40;
    d.addSector(8, 4, 0, 3, 1, Bytes(256, 0)).density = 0x01;  // no known density
    // Track 11 is absent and track 14 is refused below. Neither has a layout, so neither ends the
    // group: tracks 10, 12, 13 and 15 come out as one entry with the range 10-15 and a trackCount
    // of 4.
    for (int t : {10, 12, 13}) {                               // a group over a gap
        for (int r = 1; r <= 8; ++r) {
            d.addSector(t, t / 2, t % 2, r, 3, Bytes(1024, 0));
        }
    }
    d.trackOffsetField[14] = 0x7FFFFFFF;  // refused: no layout
    for (int r = 1; r <= 8; ++r) {
        d.addSector(15, 7, 1, r, 3, Bytes(1024, 0));
    }
    Bytes image = buildImage({d});
    json r = showJson(image, false);
    json want = json::parse(R"([
        {"tracks": [0, 1], "trackCount": 2, "sectors": 26, "sectorSize": 128, "encoding": "FM"},
        {"tracks": [2, 2], "trackCount": 1, "sectors": 26, "sectorSize": 128, "encoding": "MFM"},
        {"tracks": [3, 5], "trackCount": 3, "sectors": 16, "sectorSize": 256, "encoding": "MFM"},
        {"tracks": [6, 6], "trackCount": 1, "sectors": 2, "sectorSize": null, "encoding": "MFM"},
        {"tracks": [7, 7], "trackCount": 1, "sectors": 0, "sectorSize": null, "encoding": null},
        {"tracks": [8, 8], "trackCount": 1, "sectors": 3, "sectorSize": 256, "encoding": "mixed"},
        {"tracks": [10, 15], "trackCount": 4, "sectors": 8, "sectorSize": 1024, "encoding": "MFM"}
    ])");
    EXPECT_EQ(r["disks"][0]["geometry"], want) << r["disks"][0]["geometry"].dump();
    // The sum is 78 + 48 + 2 + 3 + 32 = 163, the number the text prints below. Track 7's sixteen
    // empty records are not in it.
    EXPECT_EQ(r["disks"][0]["marks"]["sectors"], 3 * 26 + 3 * 16 + 2 + 3 + 4 * 8);
    EXPECT_EQ(r["disks"][0]["marks"]["unknownMarks"], 1);
    // True although many tracks have other shapes: some tracks with 256-byte sectors in the range
    // 1-18 are enough.
    EXPECT_EQ(r["disks"][0]["trelkLayout"], true);

    TrelkSandbox box;
    // The text shows a track count only where the range has gaps, as in "10-15 (4 of them)", and
    // writes a range of one as "track 2", while the JSON gives both ends and the count for every
    // group.
    RunResult t = runShow(box, {"--brief", box.image(image)});
    EXPECT_NE(t.out.find("\ngeometry\n"
                         "  disk 0: 163 sectors, 0 CRC errors, 0 missing marks, 0 deleted, 1 "
                         "with marks of\n"
                         "    no known meaning\n"
                         "    tracks 0-1: 26 x 128, FM\n"
                         "    track 2: 26 x 128, MFM\n"
                         "    tracks 3-5: 16 x 256, MFM\n"
                         "    track 6: 2 sectors of mixed sizes, MFM\n"
                         "    track 7: no sectors\n"
                         "    track 8: 3 x 256, mixed\n"
                         "    tracks 10-15 (4 of them): 8 x 1024, MFM\n"
                         "\ndisk digests\n"),
              std::string::npos)
        << t.out;
}

// Size codes at and past the largest whose 128 << N an int holds (23: 1 GiB).
TEST(ShowGeometry, SizeCodesAtAndPastTheLargestSize) {
    struct Case {
        int n;
        json size;  // the geometry's sectorSize; null: no one size
    };
    // 128 << 23 is 1 << 30, which fits an int; 128 << 24 would be 1 << 31, one more than the
    // largest int, so from 24 on the size is null.
    const Case cases[] = {{0, 128},      {7, 16384},    {22, 1 << 29},
                          {23, 1 << 30}, {24, nullptr}, {255, nullptr}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.n);
        Disk d;
        for (int r = 1; r <= 2; ++r) {
            // The stored data is 300 bytes in every case, which equals no 128 << N, so the
            // expected size can come only from the size code.
            d.addSector(0, 0, 0, r, static_cast<std::uint8_t>(c.n), Bytes(300, 0));
        }
        json r = showJson(buildImage({d}), false);
        ASSERT_EQ(r["disks"][0]["geometry"].size(), 1u);
        const json& g = r["disks"][0]["geometry"][0];
        EXPECT_EQ(g["sectors"], 2);
        EXPECT_EQ(g["sectorSize"], c.size) << g.dump();
    }
}

// Where no track has the layout trelk reads, the plan says so once per disk.
TEST(ShowGeometry, ThePlanSaysWhenNoTrackHasTrelksLayout) {
    // Each disk misses the layout in its own way: one wrong sector size, two wrong sizes on
    // different tracks, the right size with the wrong sector numbers, and no tracks.
    Disk towns = shapedDisk(0x20, 154, 8, 3);
    Disk mixed = shapedDisk(0x20, 4, 8, 3);
    for (int r = 1; r <= 18; ++r) {
        mixed.addSector(4, 2, 0, r, 2, Bytes(512, 0));
    }
    Disk sectorsPast18 = shapedDisk(0x00, 4, 30, 1);
    for (auto& [t, track] : sectorsPast18.tracks) {
        // Dropping the first 18 of 30 leaves 12 sectors of 256 bytes numbered past 18, so the size
        // alone does not give a track trelk's layout.
        track.sectors.erase(track.sectors.begin(), track.sectors.begin() + 18);
    }
    Disk bare;  // no track at all
    // This disk comes first and has the layout, so its reads leave bytes in the buffer. That is
    // why the notes of the disks after it speak of what earlier reads left.
    Disk good = labelledDisk(0);
    putAtBufferOffset(good, 0x8000, wholeMusicBlock(1));
    Bytes image = buildImage({good, towns, mixed, sectorsPast18, bare});
    TrelkSandbox box;
    RunResult t = runShow(box, {"--brief", box.image(image)});
    const std::string reads = "      trelk reads 256-byte sectors 1-18; this disk has ";
    // After each disk's pass-2 files, before the next disk.
    const std::string notes[] = {
        reads + "8 x 1024: only what\n        earlier reads left is cut\n    disk 2:",
        reads + "8 x 1024, 18 x 512: only\n        what earlier reads left is cut\n    disk 3:",
        reads + "12 x 256: only what\n        earlier reads left is cut\n    disk 4:",
        reads + "no sectors: only what\n        earlier reads left is cut\n\nsummary",
    };
    // Each expected text runs on into the heading of the next disk, or the summary after the last
    // one, so it fixes where the note stands as well as its words.
    for (const std::string& line : notes) {
        EXPECT_NE(t.out.find(line), std::string::npos) << line << t.out;
    }
    // The first place the common opening appears is the note of disk 1, so nothing before it, disk
    // 0 included, carries one.
    EXPECT_EQ(t.out.find(reads), t.out.find(notes[0]));  // none for disk 0
    // Alone, nothing is cut from such a disk.
    RunResult alone = runShow(box, {"--brief", box.image(buildImage({towns}))});
    EXPECT_NE(alone.out.find(reads + "8 x 1024: nothing to cut\n"), std::string::npos) << alone.out;
    json r = showJson(buildImage({towns}), false);
    EXPECT_EQ(r["plan"]["layoutNotes"],
              json::parse(R"([{"disk": 0, "text": "trelk reads 256-byte sectors 1-18; this disk )"
                          R"(has 8 x 1024: nothing to cut"}])"));
    EXPECT_EQ(showJson(buildImage({good}), false)["plan"]["layoutNotes"], json::array());
}

TEST(ShowMarks, NamesOfDensityDeletedMarkAndStatus) {
    // Indexed by the high four bits of the status byte: 0xA0 is entry 10, "ID CRC error". A status
    // with low bits set, such as 0x05, has no name.
    const char* const statusNames[16] = {"normal",
                                         "control mark / deleted",
                                         "DMA boundary",
                                         "end of cylinder",
                                         "equipment check",
                                         "overrun",
                                         "not ready",
                                         "not writable",
                                         "error",
                                         "time-out",
                                         "ID CRC error",
                                         "data CRC error",
                                         "no data",
                                         "bad cylinder",
                                         "no ID address mark",
                                         "no data address mark"};
    Disk d;
    for (int i = 0; i < 16; ++i) {
        d.addSector(0, 0, 0, i + 1, 1, Bytes(256, 0)).status = static_cast<std::uint8_t>(i << 4);
    }
    // Three bytes without a known meaning in one sector. The totals below still give unknownMarks
    // as 1, because sectors are counted and not fields.
    Sector& odd = d.addSector(0, 0, 0, 17, 1, Bytes(256, 0));
    odd.status = 0x05;
    odd.density = 0x01;
    odd.deleted = 0x20;
    d.addSector(0, 0, 0, 18, 1, Bytes(256, 0)).deleted = 0x10;
    d.addSector(0, 0, 0, 19, 1, Bytes(256, 0)).density = 0x40;
    json r = showJson(buildImage({d}));
    const json& s = r["disks"][0]["tracks"][0]["sectors"];
    ASSERT_EQ(s.size(), 19u);
    for (int i = 0; i < 16; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(s[i]["status"], i << 4);
        EXPECT_EQ(s[i]["statusName"], statusNames[i]);
        EXPECT_EQ(s[i]["densityName"], "MFM");
        EXPECT_EQ(s[i]["deletedName"], "normal");
    }
    EXPECT_EQ(s[16]["status"], 5);
    EXPECT_TRUE(s[16]["statusName"].is_null());
    EXPECT_EQ(s[16]["density"], 1);
    EXPECT_TRUE(s[16]["densityName"].is_null());
    EXPECT_EQ(s[16]["deleted"], 0x20);
    EXPECT_TRUE(s[16]["deletedName"].is_null());
    EXPECT_EQ(s[17]["deletedName"], "deleted data");
    EXPECT_EQ(s[18]["densityName"], "FM");
    // The two CRC errors are statuses 0xA0 and 0xB0, and the two missing marks are 0xE0 and 0xF0.
    // The deleted sectors are number 18, by its deleted mark, and number 2, by status 0x10 alone,
    // though its deletedName is "normal".
    EXPECT_EQ(r["disks"][0]["marks"],
              json::parse(R"({"sectors": 19, "crcErrors": 2, "missingMarks": 2,
                              "deletedData": 2, "unknownMarks": 1})"));

    TrelkSandbox box;
    RunResult t = runShow(box, {box.image(buildImage({d}))});
    EXPECT_NE(t.out.find("  disk 0: 19 sectors, 2 CRC errors, 2 missing marks, 2 deleted, 1 with "
                         "marks of\n    no known meaning\n"),
              std::string::npos)
        << t.out;
    // Starts at 1 because a sector of status 00 gets no status line. The offset is that of the
    // sector's header: 0x2B0 for the disk header plus 272 for each sector before it, so i = 1
    // gives 0x3c0.
    for (int i = 1; i < 16; ++i) {
        char line[160];
        std::snprintf(line, sizeof line,
                      "    0  0 %3d  1    19  MFM   -   %02x   256  at 0x%x\n"
                      "                         status %02x: %s\n",
                      i + 1, i << 4, 0x2B0 + i * 272, i << 4, statusNames[i]);
        EXPECT_NE(t.out.find(line), std::string::npos) << line;
    }
    // A byte without a name is printed in hex with a question mark, "01?" and "20?", so the
    // listing still shows its value.
    EXPECT_NE(
        t.out.find("    0  0  17  1    19  01? 20?   05   256  at 0x13b0\n"
                   "                         status 05: of no known meaning\n"
                   "                       0  0  18  1    19  MFM DEL   00   256  at 0x14c0\n"
                   "                       0  0  19  1    19   FM   -   00   256  at 0x15d0\n"),
        std::string::npos)
        << t.out;
}

}  // namespace
}  // namespace d88test
