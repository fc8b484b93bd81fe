// What trelk-show says of real image shapes that look wrong and are not (short track
// tables, empty records), of stray table entries, size fields past 0x7fffffff, a chain
// of repeated disks, --disk and words of one: text, --oneline and JSON byte for byte,
// and the JSON read back by a parser.
#include <functional>
#include <sstream>

#include "tests/show/show_fixture.h"

namespace d88test {
namespace {

// Where record `record` of track `track` starts in a disk of `sectors` x 256 per track
// laid out by the builder from the end of a 164-entry header.
std::int32_t recordOffset(int track, int sectors, int record) {
    return 0x2B0 + (track * sectors + record) * (16 + 256);
}

// A disk of 2HD tracks of 8 x 1024 whose table ends where its first track starts.
Bytes shortTable(int entries) {
    Disk d = shapedDisk(0x20, entries, 8, 3);
    d.tableEntries = entries;
    return buildImage({d});
}

// Tracks 0-7 of 16 x 256 and a table entry 163 that points into the data of track 7's
// fourth sector.
Bytes strayEntry() {
    Disk d = shapedDisk(0x00, 8, 16, 1);
    d.trackOffsetField[163] = recordOffset(7, 16, 3) + 100;
    return buildImage({d});
}

// 80 tracks of 16 x 256, then tracks 80-83 of all-zero headers as emulators write them.
Bytes emptyRecords() {
    Disk d = shapedDisk(0x00, 80, 16, 1);
    for (int t = 80; t < 84; ++t) {
        for (int i = 0; i < 16; ++i) {
            d.addSector(t, 0, 0, 0, 0, {}).count = 0;
        }
    }
    return buildImage({d});
}

Bytes sizeField(std::uint32_t field) {
    Disk d = standardDisk(2, 1, 16);
    d.sizeField = static_cast<std::int32_t>(field);
    return buildImage({d});
}

// Disk 1's size field of 0 counts it again as disks 2-63.
Bytes chain() {
    Disk zero = standardDisk(2, 1, 16);
    zero.name = "AGAIN";
    zero.sizeField = 0;
    return buildImage({standardDisk(2, 1, 16), zero});
}

// One of each: one track of one sector that holds a headed music block of one byte, and
// one byte after the disk.
Bytes ones() {
    Disk d;
    d.name = "ONE";
    d.addSector(0, 0, 0, 1, 1, Bytes(256, 0));
    Bytes block = headedMusicBlock(1, 2, 3);  // a length of 1; the signature takes 2 bytes
    std::copy(block.begin(), block.end(), d.tracks[0].sectors[0].data.begin());
    Bytes image = buildImage({d});
    image.push_back(0x1A);
    return image;
}

// A recognised disk with two music blocks and a second disk with one.
Bytes scopes() {
    Disk a = labelledDisk(0);
    markFirstDisk(a);
    putAtBufferOffset(a, 0x8000, wholeMusicBlock(1));
    putAtBufferOffset(a, 0x20000, headedMusicBlock(300, 300, 2));
    Disk b = labelledDisk(1, 4);
    b.name = "SECOND";
    putAtBufferOffset(b, 0x1000, wholeMusicBlock(4));
    return buildImage({a, b});
}

std::vector<std::string> geometryOf(const json& disk) {
    std::vector<std::string> groups;
    for (const json& g : disk["geometry"]) {
        std::ostringstream text;
        text << g["tracks"][0] << "-" << g["tracks"][1] << " " << g["sectors"] << " x "
             << g["sectorSize"];
        groups.push_back(text.str());
    }
    return groups;
}

struct Case {
    const char* name;  // of the image and of its golden files
    std::function<Bytes()> image;
    std::vector<std::string> textArgs;  // --brief, --disk N
    std::vector<std::string> jsonArgs;
    std::function<void(const json& image)> check;  // of the JSON, as a parser reads it
    bool jsonGolden = true;  // false where the JSON of 64 disks would fill pages
};

const std::vector<Case>& cases() {
    static const std::vector<Case> all = {
        {"table-160",
         [] { return shortTable(160); },
         {"--brief"},
         {"--brief"},
         [](const json& r) {
             const json& d = r["disks"][0];
             EXPECT_EQ(d["tableEntries"], 160);
             EXPECT_EQ(d["tracksPresent"], 160);
             EXPECT_EQ(geometryOf(d), std::vector<std::string>{"0-159 8 x 1024"});
             EXPECT_EQ(r["anomalies"].size(), 0u);
         }},
        {"table-154",
         [] { return shortTable(154); },
         {"--brief"},
         {"--brief"},
         [](const json& r) {
             const json& d = r["disks"][0];
             EXPECT_EQ(d["tableEntries"], 154);
             EXPECT_EQ(geometryOf(d), std::vector<std::string>{"0-153 8 x 1024"});
             EXPECT_EQ(r["anomalies"].size(), 0u);
         }},
        {"stray-entry",
         strayEntry,
         {},
         {},
         [](const json& r) {
             const json& d = r["disks"][0];
             EXPECT_EQ(d["tableEntries"], 164);
             // Track 7 keeps its 16 sectors; entry 163's headers are none of the disk's.
             EXPECT_EQ(geometryOf(d), std::vector<std::string>{"0-7 16 x 256"});
             EXPECT_EQ(d["marks"]["sectors"], 8 * 16);
             EXPECT_EQ(d["marks"]["deletedData"], 0);
             EXPECT_EQ(d["marks"]["unknownMarks"], 0);
             EXPECT_EQ(anomalyKeys(r), std::vector<std::string>{"stray-entry 0 163"});
             for (const json& t : d["tracks"]) {
                 EXPECT_EQ(t["insideTrack"], t["index"] == 163 ? json(7) : json(nullptr));
                 if (t["index"] == 7) {
                     EXPECT_EQ(t["sectors"].size(), 16u);  // as the geometry says
                 }
             }
         }},
        {"empty-records",
         emptyRecords,
         {"--brief"},
         {"--brief"},
         [](const json& r) {
             const json& d = r["disks"][0];
             EXPECT_EQ(geometryOf(d),
                       (std::vector<std::string>{"0-79 16 x 256", "80-83 0 x null"}));
             EXPECT_EQ(d["marks"]["sectors"], 80 * 16);
             EXPECT_EQ(r["anomalies"].size(), 0u);
         }},
        {"size-80000000",
         [] { return sizeField(0x80000000u); },
         {"--brief"},
         {"--brief"},
         [](const json& r) {
             const json& d = r["disks"][0];
             EXPECT_EQ(d["sizeField"], 0x80000000u);
             EXPECT_EQ(d["sizeUsed"], -2147483647 - 1);
             EXPECT_TRUE(d["digests"].is_null());
             EXPECT_EQ(d["digestsReason"], "its size field is smaller than a disk header");
         }},
        {"size-ffffffff",
         [] { return sizeField(0xFFFFFFFFu); },
         {"--brief"},
         {"--brief"},
         [](const json& r) {
             const json& d = r["disks"][0];
             EXPECT_EQ(d["sizeField"], 0xFFFFFFFFu);
             EXPECT_EQ(d["sizeUsed"], -1);
             EXPECT_TRUE(d["digests"].is_null());
             EXPECT_FALSE(d.contains("size"));
         }},
        {"chain",
         chain,
         {"--brief"},
         {"--brief"},
         [](const json& r) {
             EXPECT_EQ(r["disks"].size(), 64u);
             EXPECT_EQ(r["disks"][63]["sameAs"], 1);
             EXPECT_EQ(anomalyKeys(r), (std::vector<std::string>{
                                           "disk-size 1 -", "track-offset 1 0", "same-disk 2 -"}));
             EXPECT_EQ(r["anomalies"][2]["lastDisk"], 63);
             EXPECT_EQ(r["summary"]["disks"], 64);
         },
         false},
        {"ones",
         ones,
         {},
         {},
         [](const json& r) {
             EXPECT_EQ(r["summary"]["files"], 1);
             EXPECT_EQ(r["plan"]["files"][0]["length"], 1);
             EXPECT_EQ(anomalyKeys(r), std::vector<std::string>{"trailing-bytes - -"});
         }},
        {"disk-0-of-2",
         scopes,
         {"--brief", "--disk", "0"},
         {"--brief", "--disk", "0"},
         [](const json& r) {
             EXPECT_EQ(r["summary"]["disk"], 0);
             EXPECT_EQ(r["summary"]["recognisedDisks"], json::array({0}));
             EXPECT_EQ(r["summary"]["files"], 4);  // DEMO.SYS, FMDRV, MUS00, MUS01
             EXPECT_EQ(r["summary"]["musicFiles"], 2);
             EXPECT_EQ(r["summary"]["staleFiles"], 0);
             EXPECT_EQ(r["plan"]["files"].size(), 7u);  // the plan stays whole
         }},
        {"disk-1-of-2",
         scopes,
         {"--brief", "--disk", "1"},
         {"--brief", "--disk", "1"},
         [](const json& r) {
             EXPECT_EQ(r["summary"]["disk"], 1);
             EXPECT_EQ(r["summary"]["disks"], 1);
             EXPECT_EQ(r["summary"]["recognisedDisks"], json::array());
             // Its own block, and disk 0's two left in the buffer past its four tracks.
             EXPECT_EQ(r["summary"]["files"], 3);
             EXPECT_EQ(r["summary"]["musicFiles"], 3);
             EXPECT_EQ(r["summary"]["staleFiles"], 2);
             // Disk 0's notes are not disk 1's.
             for (const json& a : r["anomalies"]) {
                 EXPECT_EQ(a["disk"], 1) << a;
             }
         }},
    };
    return all;
}

// No text line passes 80 columns but one that holds the path.
void expectNarrow(const std::string& text, const std::string& path) {
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        if (line.find(path) == std::string::npos) {
            EXPECT_LE(line.size(), 80u) << line;
        }
    }
}

TEST(ShowFacts, EachShapeInTextAndJson) {
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        TrelkSandbox box;
        std::string path = box.image(c.image(), std::string(c.name) + ".d88");
        std::vector<std::string> textArgs = c.textArgs;
        textArgs.push_back(path);
        std::string text = shownOut(box, textArgs);
        expectGolden(text, std::string(c.name) + ".txt");
        expectNarrow(text, "IN/");
        std::vector<std::string> args = c.jsonArgs;
        args.insert(args.begin(), "--json");
        args.push_back(path);
        std::string doc = shownOut(box, args);
        json parsed = json::parse(doc, nullptr, false);
        ASSERT_FALSE(parsed.is_discarded());
        ASSERT_EQ(parsed["images"].size(), 1u);
        EXPECT_EQ(parsed["format"], 3);
        c.check(parsed["images"][0]);
        // The golden JSON is kept short: no tracks, however the case was checked.
        if (c.jsonGolden && std::find(args.begin(), args.end(), "--brief") != args.end()) {
            expectGolden(doc, std::string(c.name) + ".json");
        }
    }
}

TEST(ShowFacts, OneLinePerShape) {
    TrelkSandbox box;
    std::vector<std::string> args = {"--oneline"};
    for (const Case& c : cases()) {
        if (c.textArgs.size() < 2) {  // one line per image, not per --disk case
            args.push_back(box.image(c.image(), std::string(c.name) + ".d88"));
        }
    }
    RunResult r = runShow(box, args);
    EXPECT_EQ(r.status, 0) << r.err;
    std::string out = r.out;
    for (std::size_t at; (at = out.find(box.inputs())) != std::string::npos;) {
        out.replace(at, box.inputs().size(), "IN");
    }
    expectGolden(out, "shapes.oneline");
    // Sound images of these shapes have no anomaly.
    for (const char* sound : {"table-160", "table-154", "empty-records"}) {
        EXPECT_NE(out.find(std::string("IN/") + sound + ".d88 d88=yes "), std::string::npos);
        std::string line = out.substr(out.find(std::string("IN/") + sound));
        line = line.substr(0, line.find('\n'));
        EXPECT_NE((line + " ").find(" anomalies=0 "), std::string::npos) << line;
    }
}

}  // namespace
}  // namespace d88test
