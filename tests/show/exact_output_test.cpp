// trelk-show's layouts byte for byte, on small images that show every column, wrapping,
// grouping, escaping, the notes' wording and the plan's fields.
#include "tests/show/show_fixture.h"

namespace d88test {
namespace {

// A disk of odd tracks: a name of Shift_JIS kana and a DEL byte, a protect byte of 0x01,
// sector numbers with a gap, headers that differ only in status, a list long enough to
// wrap, two records of count 0, a bad data size, refused tracks, and a run of empty
// headers.
Disk exhibitDisk() {
    Disk d;
    d.name = "\x83\x51\x81\x5b\x83\x80\x7f";  // "ゲーム" and DEL
    d.writeProtect = 0x01;
    for (int r : {1, 2, 5}) {
        d.addSector(0, 0, 0, r, 1, Bytes(256, 0));
    }
    d.addSector(1, 0, 1, 1, 1, Bytes(256, 0));
    d.addSector(1, 0, 1, 2, 1, Bytes(256, 0)).status = 0xB0;
    for (int i = 0; i < 30; ++i) {
        d.addSector(2, 1, 0, 2 * i + 1, 0, Bytes(128, 0)).density = 0x40;
    }
    for (int i = 0; i < 4; ++i) {
        d.addSector(3, 1, 1, i + 1, 1, Bytes(256, 0)).count = i == 1 || i == 2 ? 0 : 4;
    }
    d.addSector(4, 2, 0, 1, 1, Bytes(200, 0));
    d.trackOffsetField[5] = 0x7FFFFFF0;
    d.trackOffsetField[6] = 0x7FFFFFF0;
    d.addSector(7, 3, 1, 1, 1, Bytes(256, 0)).count = 7;
    for (int i = 0; i < 5; ++i) {
        d.addSector(7, 0, 0, 0, 0, {}).count = 0;
    }
    d.addSector(7, 3, 1, 2, 1, Bytes(256, 0)).count = 7;
    return d;
}

// A recognised disk with a whole block that ends exactly at the buffer's end, a headed
// one, and a second disk of two tracks that leaves most of the buffer to the first.
Bytes planImage() {
    Disk a = labelledDisk(0);
    markFirstDisk(a);
    putAtBufferOffset(a, 0x5A000 - 0x1000, wholeMusicBlock(1));
    putAtBufferOffset(a, 0x8000, headedMusicBlock(300, 300, 2));
    Disk b = labelledDisk(1, 2);
    b.name = "SECOND";
    return buildImage({a, b});
}

TEST(ShowExact, TextOfTwoImages) {
    TrelkSandbox box;
    std::string exhibit = box.image(buildImage({exhibitDisk()}), "exhibit.d88");
    std::string plan = box.image(planImage(), "plan.d88");
    expectGolden(shownOut(box, {exhibit}), "exhibit.txt");
    expectGolden(shownOut(box, {"--brief", exhibit, plan}), "two-images.txt");
}

TEST(ShowExact, JsonOfTwoImages) {
    TrelkSandbox box;
    std::string exhibit = box.image(buildImage({exhibitDisk()}), "ex\xff.d88");
    std::string plan = box.image(planImage(), "plan.d88");
    expectGolden(shownOut(box, {"--json", "--brief", exhibit, plan}), "two-images.json");
}

// The text from one heading to the blank line after it.
std::string section(const std::string& text, const std::string& heading) {
    std::size_t at = text.find("\n" + heading + "\n");
    if (at == std::string::npos) {
        return "";
    }
    std::size_t end = text.find("\n\n", at + 1);
    return text.substr(at + 1, end == std::string::npos ? std::string::npos : end - at);
}

TEST(ShowExact, ManyDisksAndARepeatedOne) {
    TrelkSandbox box;
    Bytes bare(688, 0);
    putLe32(bare, 0x1C, 688);
    Bytes many;
    for (int i = 0; i < 65; ++i) {
        many.insert(many.end(), bare.begin(), bare.end());
    }
    // Headers without tracks are no D88 image: --as-d88 lists them all the same.
    std::string text = shownOut(box, {"--brief", "--as-d88", box.image(many)});
    EXPECT_EQ(section(text, "anomalies"),
              "anomalies\n"
              "  image: the file holds more than 64 disks; the rest from 0xac00 is not read\n");
    many.resize(many.size() - 1);  // the 65th header no longer fits
    text = shownOut(box, {"--brief", "--as-d88", box.image(many)});
    EXPECT_EQ(section(text, "anomalies"),
              "anomalies\n"
              "  image: 687 bytes from 0xac00 are too short for a disk header and are not read\n");

    // Disk 1's size field of 0 counts it again as disks 2 to 63.
    Disk zero = standardDisk(1);
    zero.sizeField = 0;
    Bytes repeated = buildImage({standardDisk(1), zero});
    text = shownOut(box, {"--disk", "5", box.image(repeated)});
    EXPECT_EQ(section(text, "geometry"), "geometry\n  disk 5: the same bytes as disk 1\n");
    EXPECT_EQ(section(text, "disk 5 tracks"), "disk 5 tracks\n  the same bytes as disk 1\n");
}

// A disk counted again has the facts of the one it repeats: disk 1's negative size field
// takes disk 2 back to disk 0, and so on, so the even disks are disk 0 again, with its
// geometry and layout note, and no note that they have no sectors.
TEST(ShowExact, ADiskCountedAgainHasTheFactsOfTheOneItRepeats) {
    TrelkSandbox box;
    Disk first = shapedDisk(0x00, 2, 8, 3);
    Disk back = shapedDisk(0x00, 1, 16, 1);
    back.sizeField = -static_cast<std::int32_t>(buildImage({first}).size());
    std::string path = box.image(buildImage({first, back}), "again.d88");
    std::string text = shownOut(box, {"--brief", path});
    const std::string note =
        "trelk reads 256-byte sectors 1-18; this disk has 8 x 1024: nothing to cut";
    for (int d : {0, 2, 62}) {
        std::string lead = "\n    disk " + std::to_string(d) + ":\n";
        std::size_t at = text.find(lead, text.find("\n  pass 2\n"));
        ASSERT_NE(at, std::string::npos) << d << text;
        std::size_t next = text.find("\n    disk ", at + 1);
        EXPECT_NE(text.substr(at, next - at).find(note), std::string::npos)
            << "disk " << d << ": " << text.substr(at, next - at);
    }
    json doc = json::parse(shownOut(box, {"--json", "--brief", path}));
    const json& image = doc["images"][0];
    const json& disks = image["disks"];
    ASSERT_EQ(disks.size(), 64u);
    ASSERT_EQ(disks[0]["geometry"].size(), 1u) << disks[0]["geometry"].dump();
    std::map<int, std::string> notes;
    for (const json& n : image["plan"]["layoutNotes"]) {
        notes[n["disk"].get<int>()] = n["text"];
    }
    for (int d : {2, 4, 62}) {
        SCOPED_TRACE(d);
        EXPECT_EQ(disks[d]["sameAs"], 0);
        EXPECT_EQ(disks[d]["geometry"], disks[0]["geometry"]);
        EXPECT_EQ(disks[d]["trelkLayout"], false);
        EXPECT_EQ(notes[d], notes[0]);
    }
    EXPECT_NE(notes[0].find("this disk has 8 x 1024"), std::string::npos) << notes[0];
}

// The plan's layout note on disks of one to five layouts: the first three, then "...";
// and whether any track has the layout trelk reads, in text and JSON.
TEST(ShowExact, LayoutNotesOfOneToFiveLayouts) {
    auto layouts = [](int count, bool withTrelks) {
        Disk d;
        d.name = "LAYOUTS";
        const int shapes[][2] = {{8, 3}, {18, 2}, {26, 0}, {5, 4}, {9, 2}};  // sectors, N
        for (int k = 0; k < count; ++k) {
            for (int r = 1; r <= shapes[k][0]; ++r) {
                d.addSector(k, k / 2, k % 2, r, static_cast<std::uint8_t>(shapes[k][1]),
                            Bytes(static_cast<std::size_t>(128 << shapes[k][1]), 0xE5));
            }
        }
        if (withTrelks) {  // one track of 16 x 256 among them
            for (int r = 1; r <= 16; ++r) {
                d.addSector(count, count / 2, count % 2, r, 1, Bytes(256, 0xE5));
            }
        }
        return d;
    };
    TrelkSandbox box;
    std::string path =
        box.image(buildImage({layouts(1, false), layouts(2, false), layouts(3, false),
                              layouts(4, false), layouts(5, false), layouts(4, true)}),
                  "layouts.d88");
    std::string text = shownOut(box, {"--brief", path});
    expectGolden(text.substr(text.find("\nplan: ")), "layout-notes.txt");
    json doc = json::parse(shownOut(box, {"--json", "--brief", path}));
    const json& image = doc["images"][0];
    for (int d = 0; d < 6; ++d) {
        EXPECT_EQ(image["disks"][d]["trelkLayout"], d == 5) << d;
    }
    ASSERT_EQ(image["plan"]["layoutNotes"].size(), 5u) << image["plan"]["layoutNotes"].dump();
    EXPECT_EQ(image["plan"]["layoutNotes"][4]["text"],
              "trelk reads 256-byte sectors 1-18; this disk has 8 x 1024, 18 x 512, 26 x 128, "
              "...: nothing to cut");
}

// --disk N on an image of three disks with notes on disks 0 and 2 and one on the whole
// image (a tail too short for a disk header): disk 1's listing, its notes and the
// image's, counted alone; the plan stays whole.
TEST(ShowExact, OneDiskOfSeveral) {
    TrelkSandbox box;
    Disk a = standardDisk(2);
    a.addSector(0, 0, 0, 1, 1, Bytes(256, 0));  // a duplicate ID
    Disk b = standardDisk(1);
    b.name = "MIDDLE";
    b.addSector(0, 0, 0, 1, 1, Bytes(200, 0));  // a data size that is not 128 << N
    Disk c = standardDisk(3);
    c.addSector(1, 0, 1, 1, 1, Bytes(256, 0));
    Bytes image = buildImage({a, b, c});
    image.resize(image.size() + 100, 0);
    std::string path = box.image(image, "three.d88");
    expectGolden(shownOut(box, {"--disk", "1", path}), "disk-1-of-3.txt");
    json one = json::parse(shownOut(box, {"--json", "--disk", "1", path}))["images"][0];
    json all = json::parse(shownOut(box, {"--json", path}))["images"][0];
    // Disk 1's notes and the image's, counted alone: none of disks 0 and 2. The verdict
    // and the plan are the whole image's.
    std::vector<std::string> kept;
    bool imageNote = false;
    for (const std::string& key : anomalyKeys(all)) {
        bool ofImage = key.size() > 4 && key.compare(key.size() - 4, 4, " - -") == 0;
        imageNote = imageNote || ofImage;
        if (key.find(" 1 ") != std::string::npos || ofImage) {
            kept.push_back(key);
        }
    }
    EXPECT_TRUE(imageNote);
    EXPECT_EQ(anomalyKeys(one), kept);
    EXPECT_EQ(one["summary"]["anomalies"], kept.size());
    EXPECT_GT(anomalyKeys(all).size(), kept.size() + 1);
    EXPECT_EQ(one["verdict"], all["verdict"]);
    EXPECT_EQ(one["plan"], all["plan"]);
}

// Control bytes, DEL and backslashes in an image's path, and control bytes and DEL in a
// disk's name, in every layout: none reaches a line of text raw (JSON escapes its own), a
// backslash is doubled, and a name that just fits the disk table's line stays on it.
TEST(ShowExact, ControlBytesAndEscapesInEveryLayout) {
    TrelkSandbox box;
    Disk fits = standardDisk(1);
    // 22 columns once escaped: the row is 80 columns long; the next name's does not fit.
    fits.name = std::string("AB\x7f") + "C\x01" + "DEFGHIJKLMN";
    Disk wraps = standardDisk(1);
    wraps.name = std::string("AB\x7f") + "C\x01\x02" + "EFGHIJKLMN";  // 25 columns
    std::string path = box.image(buildImage({fits, wraps}), "a\x7f\\b\x1b.d88");
    const std::string shownPath = box.inputs() + "/a\\x7f\\\\b\\x1b.d88";
    const std::string fitsText = "\"AB\\x7fC\\x01DEFGHIJKLMN\"";
    for (const std::vector<std::string>& mode : {std::vector<std::string>{},
                                                 {"--brief"},
                                                 {"--oneline"},
                                                 {"--sums"},
                                                 {"--map"},
                                                 {"--json", "--brief"}}) {
        std::string what = mode.empty() ? "text" : mode[0];
        SCOPED_TRACE(what);
        std::vector<std::string> args = mode;
        args.push_back(path);
        RunResult r = runShow(box, args);
        EXPECT_EQ(r.status, 0) << r.err;
        if (what == "--json") {
            // JSON escapes control bytes its own way; a reader takes the path back whole.
            json doc = json::parse(r.out, nullptr, false);
            ASSERT_FALSE(doc.is_discarded());
            EXPECT_EQ(doc["images"][0]["path"], path);
            continue;
        }
        std::size_t raw = r.out.find_first_of(std::string("\x7f\x01\x1b", 3));
        EXPECT_EQ(raw, std::string::npos) << r.out.substr(raw == std::string::npos ? 0 : raw);
        if (what == "text" || what == "--brief" || what == "--map") {
            EXPECT_NE(r.out.find("image " + shownPath + ": "), std::string::npos) << r.out;
        }
        if (what == "text" || what == "--brief") {
            std::string row = "     0  0x00000000  0x000015d0  no       2D          1  " + fitsText;
            EXPECT_EQ(row.size(), 80u);
            EXPECT_NE(r.out.find("\n" + row + "\n"), std::string::npos) << r.out;
            EXPECT_NE(r.out.find("          1\n        \"AB\\x7fC\\x01\\x02EFGHIJKLMN\"\n"),
                      std::string::npos)
                << r.out;
        } else if (what == "--oneline") {
            EXPECT_EQ(r.out.rfind(shownPath + " ", 0), 0u) << r.out;
        }
    }
}

}  // namespace
}  // namespace d88test
