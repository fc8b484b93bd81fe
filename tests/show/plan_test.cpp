// trelk-show's plan against what trelk itself writes on the same image.
#include <dirent.h>

#include <cstdlib>

#include "tests/show/show_fixture.h"

namespace d88test {
namespace {

// Builds disk images in memory, many of them damaged on purpose, and runs trelk and trelk-show on
// the same bytes. Each test goes through checkPlanAgainstTrelk, which turns trelk's printed lines
// into a list with cutsOf, compares it with the JSON plan, and hands the report back. The later
// tests then look further into that report: partsOf flattens where a file's bytes came from, so
// that leftovers of an earlier read can be told from fresh data. Images are changed through Disk
// objects first and only then turned into bytes by buildImage.
constexpr int kExtraStart = 0x50000;

struct Cut {
    std::string name;
    int address;  // -1 for the fixed files
};

// The files trelk names on standard output, in order.
std::vector<Cut> cutsOf(const std::string& out) {
    std::vector<Cut> cuts;
    std::size_t at = 0;
    const std::string lead = "cutting ... ";
    // A last line without a newline is still taken: end is then npos, substr stops at the end of
    // the text, and the next find from npos ends the loop.
    while ((at = out.find(lead, at)) != std::string::npos) {
        std::size_t end = out.find('\n', at);
        std::string line = out.substr(at + lead.size(), end - at - lead.size());
        std::size_t adr = line.find("  adr=");
        if (adr == std::string::npos) {
            cuts.push_back({line, -1});
        } else {
            // The name lies between the padding and "  adr=". That mark is 6 characters long, so
            // adr + 6 is the first hex digit, and strtol stops at whatever follows the number.
            std::size_t start = line.find_first_not_of(' ');
            cuts.push_back({line.substr(start, adr - start),
                            static_cast<int>(std::strtol(line.c_str() + adr + 6, nullptr, 16))});
        }
        at = end;
    }
    return cuts;
}

// Runs both programs and checks that the plan names exactly what trelk writes: the files,
// their order, addresses, lengths and bytes (for a name written twice, the last one stays).
json checkPlanAgainstTrelk(const Bytes& image) {
    // The sandbox belongs to trelk's run alone; showJson makes its own, so its check that
    // trelk-show wrote no file is not upset by trelk's output.
    TrelkSandbox box;
    RunResult t = box.runOn(image);
    EXPECT_EQ(t.status, 0) << t.err;
    json r = showJson(image, false);
    const json& files = r["plan"]["files"];
    std::vector<Cut> cuts = cutsOf(t.out);
    EXPECT_EQ(files.size(), cuts.size());
    // Holds pointers into r, so r must keep its plan unchanged until the loop over this map is
    // done.
    std::map<std::string, const json*> last;
    // Bounded by both lists, because the size check above only records a failure and lets the test
    // go on.
    for (std::size_t i = 0; i < files.size() && i < cuts.size(); ++i) {
        SCOPED_TRACE(cuts[i].name);
        EXPECT_EQ(files[i]["name"], cuts[i].name);
        if (cuts[i].address >= 0) {
            EXPECT_EQ(files[i]["address"], cuts[i].address);
        } else {
            EXPECT_EQ(files[i]["kind"], "fixed");
        }
        // A later entry replaces an earlier one of the same name, just as the later write replaces
        // the file on disk. Lengths and digests are therefore compared only for the last writer of
        // each name.
        last[cuts[i].name] = &files[i];
    }
    // Compares distinct names with files on disk, so a file that trelk wrote without announcing it
    // is noticed too.
    EXPECT_EQ(last.size(), t.files.size());
    for (const auto& [name, f] : last) {
        SCOPED_TRACE(name);
        const Bytes& written = t.files[name];
        EXPECT_EQ((*f)["length"], written.size());
        EXPECT_EQ((*f)["digests"]["sha256"], sha256Hex(written));
        EXPECT_EQ((*f)["digests"]["crc32"], crc32Hex(written));
    }
    // The summary counts writes, not distinct names: a DEMO.SYS written by two disks counts twice
    // here but once in the map.
    EXPECT_EQ(r["summary"]["files"], cuts.size());
    return r;
}

Disk withBlocks(int label, const std::vector<std::pair<int, Bytes>>& blocks) {
    Disk d = labelledDisk(label);
    // Offsets are places in trelk's buffer, not in the image. Blocks go in one after the other, so
    // where two overlap the later one wins.
    for (const auto& [offset, bytes] : blocks) {
        putAtBufferOffset(d, offset, bytes);
    }
    return d;
}

TEST(ShowPlan, NamesWhatTrelkWritesOnARangeOfImages) {
    struct Case {
        const char* what;
        // A function rather than ready bytes, so each image is built only when its turn comes.
        std::function<Bytes()> image;
    };
    const Case cases[] = {
        {"two disks, the first recognised",
         [] {
             Disk a = withBlocks(
                 0, {{0x8000, wholeMusicBlock(1)}, {0x20000, headedMusicBlock(700, 700, 2)}});
             markFirstDisk(a);
             Disk b = withBlocks(1, {{0x4000, headedMusicBlock(300, 300, 3)},
                                     {kExtraStart + 0x400, wholeMusicBlock(4)}});
             return buildImage({a, b});
         }},
        {"no disk recognised",
         [] {
             return buildImage({withBlocks(0, {{0x100, wholeMusicBlock(5)}})});
         }},
        {"an identification sector of 10 bytes",
         [] {
             Disk a = labelledDisk(0);
             markFirstDisk(a);
             // Leaves bytes 0 to 9. Byte 15, which decides recognition, is then not supplied by
             // this sector.
             a.sector(0, 17)->data.resize(10);
             return buildImage({a});
         }},
        {"two recognised disks",
         [] {
             Disk a = labelledDisk(0), b = labelledDisk(1);
             markFirstDisk(a);
             markFirstDisk(b);
             return buildImage({a, b});
         }},
        {"a stale extra region",
         [] {
             Disk a = withBlocks(0, {{kExtraStart + 0x1000, wholeMusicBlock(3)}});
             Disk b = labelledDisk(1);
             // Renumbering the sector makes a lookup of 17 fail while the disk keeps its size and
             // layout. The extra region of the first disk, with its block, is then still in the
             // buffer.
             b.sector(0, 17)->r = 77;
             return buildImage({a, b});
         }},
        {"a disk that stops after track 0 sector 3",
         [] {
             Disk a = withBlocks(0, {{0x2000, wholeMusicBlock(4)}});
             Disk b = labelledDisk(2);
             // Index 3 is sector 4, so a run from sector 1 gets three sectors and breaks off.
             b.tracks[0].sectors.erase(b.tracks[0].sectors.begin() + 3);
             return buildImage({a, b});
         }},
        {"what pass 1 left",
         [] {
             Disk d = labelledDisk(0);
             markFirstDisk(d);
             // 0x12 0x00 at the start of a sector marks a music block. This sector is part of
             // FMDRV, which pass 1 loads, and with sector 1 of track 0 erased below, pass 2 does
             // not overwrite it.
             d.sector(2, 17)->data[0] = 0x12;
             d.sector(2, 17)->data[1] = 0x00;
             d.tracks[0].sectors.erase(d.tracks[0].sectors.begin());
             return buildImage({d});
         }},
        {"blocks padded past the buffer's end",
         [] {
             // The starts are only 0x100 apart, and a block of 0x1000 bytes from 0x59E00 would run
             // to 0x5AE00.
             return buildImage({withBlocks(0, {{0x59D00, headedMusicBlock(0x0FFF, 250, 10)},
                                               {0x59E00, wholeMusicBlock(9)}})});
         }},
        {"more than a hundred files",
         [] {
             std::vector<std::pair<int, Bytes>> blocks;
             // One bare mark per 256-byte sector, from offset 0 to 100 * 256 = 0x6400, which takes
             // the file count beyond two digits.
             for (int i = 0; i < 101; ++i) {
                 blocks.push_back({i * 256, Bytes{0x12, 0x00}});
             }
             return buildImage({withBlocks(0, blocks)});
         }},
        {"a file cut short in the middle of a disk",
         [] {
             Disk a = withBlocks(0, {{0x30000, wholeMusicBlock(6)}});
             markFirstDisk(a);
             Bytes b = buildImage({a, withBlocks(1, {{0x100, wholeMusicBlock(7)}})});
             // A disk holds more than 0x50000 bytes of sector data, so taking 200,000 off the end
             // cuts into the second disk only. Its block at 0x100 lies near the start and
             // survives.
             b.resize(b.size() - 200000);
             return b;
         }},
        {"a size field of 0: one disk counted 64 times",
         [] {
             Disk a = withBlocks(0, {{0x1000, wholeMusicBlock(8)}});
             markFirstDisk(a);
             // The size field leads to the next disk, so with 0 the walk stays on this one until
             // the limit on disks ends it.
             a.sizeField = 0;
             return buildImage({a});
         }},
        {"damaged headers: a count of 0, a duplicate, a short sector",
         [] {
             Disk a = withBlocks(0, {{0x10000, wholeMusicBlock(9)}});
             markFirstDisk(a);
             a.sector(0, 1)->count = 0;  // lookups on track 0 find nothing after it
             // Track 5 now has two sectors numbered 3 and none numbered 4.
             a.sector(5, 4)->r = 3;
             a.sector(4, 3)->data.resize(100);
             return buildImage({a, withBlocks(1, {{0x2100, wholeMusicBlock(10)}})});
         }},
        {"a long walk of empty records before the sectors",
         [] {
             Disk a = labelledDisk(0);
             markFirstDisk(a);
             // Offset 0x500 is sector 6 of track 0. It is filled before the records go in, so a
             // lookup has to pass all 5000 of them to reach it.
             putAtBufferOffset(a, 0x500, wholeMusicBlock(11));
             std::vector<Sector> filler(5000);
             for (Sector& s : filler) {
                 s.r = 200;
                 s.count = 0xFFFF;
             }
             auto& secs = a.tracks[0].sectors;
             secs.insert(secs.begin(), filler.begin(), filler.end());
             // The real sectors need the large count as well: with their usual one, the walk could
             // end before it had passed the filler.
             for (Sector& s : secs) {
                 s.count = 0xFFFF;
             }
             return buildImage({a});
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        checkPlanAgainstTrelk(c.image());
    }
}

#ifdef BENCH_GENERATOR_PATH
TEST(ShowPlan, BenchmarkImages) {
    // The benchmark's kinds of image at the sizes of its smoke run.
    TrelkSandbox box;
    const char* kinds[][2] = {{"realistic", "4"},
                              {"hostile", "420000"},
                              {"staggered", "420000"},
                              {"interleaved", "420000"}};
    for (const auto& kind : kinds) {
        SCOPED_TRACE(kind[0]);
        std::string path = box.inputs() + "/" + kind[0] + ".d88";
        std::string cmd = std::string(BENCH_GENERATOR_PATH) + " " + kind[0] + " " + path + " " +
                          kind[1] + " >/dev/null";
        // Without the image there is nothing to compare, so a failed generator ends the test.
        ASSERT_EQ(std::system(cmd.c_str()), 0);
        json r = checkPlanAgainstTrelk(readFileBytes(path));
        // Two empty lists would agree as well; this makes sure that each kind gives trelk
        // something to cut.
        EXPECT_GT(r["summary"]["files"].get<int>(), 0);
    }
}
#endif

TEST(ShowPlan, EveryFuzzRegressionInput) {
    DIR* dir = opendir(FUZZ_REGRESSIONS_DIR);
    ASSERT_NE(dir, nullptr);
    int seen = 0;
    while (dirent* e = readdir(dir)) {
        std::string name = e->d_name;
        // The length test comes first, since size() - 4 would wrap round for a shorter name. It
        // also leaves out entries such as "." and "..".
        if (name.size() > 4 && name.substr(name.size() - 4) == ".d88") {
            SCOPED_TRACE(name);
            checkPlanAgainstTrelk(readFileBytes(std::string(FUZZ_REGRESSIONS_DIR) + "/" + name));
            ++seen;
        }
    }
    closedir(dir);
    // An empty directory must not pass as success.
    EXPECT_GT(seen, 0);
}

// The parts of a file as "source pass disk read offset length".
std::vector<std::string> partsOf(const json& file) {
    std::vector<std::string> out;
    for (const json& p : file["parts"]) {
        std::string s = p["source"].get<std::string>();
        // Only parts that came from a read carry a pass, a disk and a read name. Others give just
        // the source and range, such as "zero a00+38".
        if (s == "read") {
            s += " " + std::to_string(p["pass"].get<int>()) + " " +
                 std::to_string(p["disk"].get<int>()) + " " + p["read"].get<std::string>();
        }
        // Both numbers are hex places in the buffer. Even two of 8 digits fit: 1 + 8 + 1 + 8 and
        // the closing zero make 19 bytes.
        char range[32];
        std::snprintf(range, sizeof range, " %x+%x", p["offset"].get<int>(),
                      p["length"].get<int>());
        out.push_back(s + range);
    }
    return out;
}

TEST(ShowPlan, StaleBlocksAreTracedToTheReadThatLeftThem) {
    // Disk 1 lacks track 0 sector 17: its extra region is disk 0's, and so is MUS01.
    Disk a =
        withBlocks(0, {{kExtraStart + 0x1000, wholeMusicBlock(3)}, {0x100, wholeMusicBlock(4)}});
    Disk b = labelledDisk(1);
    b.sector(0, 17)->r = 77;
    putAtBufferOffset(b, 0x100, wholeMusicBlock(5));
    Bytes image = buildImage({a, b});
    json r = checkPlanAgainstTrelk(image);
    const json& files = r["plan"]["files"];
    // Fatal, because the lines below index up to files[3].
    ASSERT_EQ(files.size(), 4u);
    EXPECT_EQ(files[0]["stale"], false);
    EXPECT_EQ(files[1]["stale"], false);
    EXPECT_EQ(files[2]["name"], "MUS02");
    EXPECT_EQ(files[2]["stale"], false);  // disk 1's own block at 0x100
    EXPECT_EQ(files[3]["name"], "MUS03");
    // The file's disk is the one being cut when it was written; the part below names disk 0, whose
    // read put the bytes there.
    EXPECT_EQ(files[3]["disk"], 1);
    EXPECT_EQ(files[3]["stale"], true);
    EXPECT_EQ(partsOf(files[3]), (std::vector<std::string>{"read 2 0 extra-region 51000+1000"}));
    EXPECT_EQ(files[3]["digests"], files[1]["digests"]);
    EXPECT_EQ(r["summary"]["staleFiles"], 1);
    // And trelk wrote disk 0's block again under the new number.
    TrelkSandbox box;
    RunResult t = box.runOn(image);
    EXPECT_EQ(t.files["MUS03"], wholeMusicBlock(3));
}

TEST(ShowPlan, LeftoversOfPassOneAndOfNoReadAtAll) {
    // A recognised disk without track 0 sector 1: pass 2 reads nothing into the main
    // region, which still holds FMDRV, and zeros after it.
    Disk d = labelledDisk(0);
    markFirstDisk(d);
    // FMDRV begins with sectors 17 and 18 of track 1, so sector 17 of track 2 lands at 0x200. That
    // is where MUS00 starts below.
    d.sector(2, 17)->data[0] = 0x12;
    d.sector(2, 17)->data[1] = 0x00;
    d.tracks[0].sectors.erase(d.tracks[0].sectors.begin());
    // Track 4 lacks sector 3: the last 56 bytes of DEMO.SYS are not read.
    d.tracks[4].sectors.erase(d.tracks[4].sectors.begin() + 2);
    json r = checkPlanAgainstTrelk(buildImage({d}));
    const json& files = r["plan"]["files"];
    ASSERT_GE(files.size(), 3u);
    EXPECT_EQ(files[0]["name"], "DEMO.SYS");
    // Ten whole sectors of 256 bytes arrived. The file covers 0x6 to 0xa38, so 0xa38 - 0xa00 =
    // 0x38, or 56 bytes, come from no read.
    EXPECT_EQ(files[0]["got"], 2560);
    EXPECT_EQ(files[0]["stale"], true);
    EXPECT_EQ(partsOf(files[0]),
              (std::vector<std::string>{"read 1 0 demo-sys 6+9fa", "zero a00+38"}));
    EXPECT_EQ(files[1]["name"], "FMDRV");
    EXPECT_EQ(files[1]["stale"], false);
    EXPECT_EQ(files[2]["name"], "MUS00");
    EXPECT_EQ(files[2]["stale"], true);
    // FMDRV filled the buffer up to 0xf00. The block runs 0x1000 bytes from 0x200 to 0x1200, which
    // leaves 0x300 bytes of zeros.
    EXPECT_EQ(partsOf(files[2]),
              (std::vector<std::string>{"read 1 0 fmdrv 200+d00", "zero f00+300"}));
    const json& reads = r["plan"]["reads"];
    bool sawEmptyMain = false;
    for (const json& x : reads) {
        if (x["read"] == "main-region") {
            // A read that got nothing must still be listed, otherwise the flag stays false.
            sawEmptyMain = x["got"] == 0;
        }
    }
    EXPECT_TRUE(sawEmptyMain);
}

TEST(ShowPlan, WhatAShortSectorGivesIsCountedAsRead) {
    // Track 4 sector 2 holds 100 bytes: the run stops there and counts 2,304 bytes, yet
    // the sector's 100 bytes follow them in DEMO.SYS; only the rest is older content.
    Disk d = labelledDisk(0);
    markFirstDisk(d);
    d.sector(4, 2)->data.resize(100);
    Bytes image = buildImage({d});
    json r = checkPlanAgainstTrelk(image);
    const json& demo = r["plan"]["files"][0];
    EXPECT_EQ(demo["name"], "DEMO.SYS");
    EXPECT_EQ(demo["got"], 2304);
    EXPECT_EQ(demo["landed"], 2404);
    EXPECT_EQ(demo["stale"], true);
    // 2404 is 0x964, the end of what landed, and 0x964 + 0xd4 = 0xa38 is the end of the file.
    EXPECT_EQ(partsOf(demo), (std::vector<std::string>{"read 1 0 demo-sys 6+95e", "zero 964+d4"}));
    TrelkSandbox box;
    RunResult t = box.runOn(image);
    // The file starts at byte 6 of the buffer, so a buffer offset less 6 is the offset in the
    // file.
    EXPECT_EQ(slice(t.files["DEMO.SYS"], 2304 - 6, 100), d.sector(4, 2)->data);
    EXPECT_EQ(slice(t.files["DEMO.SYS"], 2404 - 6, 2616 - 2404), Bytes(2616 - 2404, 0));

    // A file that ends 40 bytes into the data of track 0 sector 5: those 40 bytes land.
    Bytes cut = buildImage({labelledDisk(1)});
    // A header of 0x2B0 bytes, four sectors with 16 bytes of header and 256 of data each, then the
    // fifth header and 40 bytes: 1,832 in all.
    cut.resize(0x2B0 + 4 * (16 + 256) + 16 + 40);
    json c = checkPlanAgainstTrelk(cut);
    const json& main = c["plan"]["reads"][1];
    EXPECT_EQ(main["read"], "main-region");
    // got counts whole sectors, 1,024 bytes, while landed adds the 40 that reached the buffer.
    EXPECT_EQ(main["got"], 4 * 256);
    EXPECT_EQ(main["landed"], 4 * 256 + 40);
}

TEST(ShowPlan, RecognitionOnALeftoverByte) {
    // Disk 1 has no identification sector; byte 15 is what disk 0's FMDRV left there.
    Disk a = labelledDisk(0);
    markFirstDisk(a);
    // Set after markFirstDisk. Pass 1 loads this disk's FMDRV into the buffer before it looks at
    // disk 1, so the byte is still there when disk 1 supplies none.
    a.sector(1, 17)->data[15] = '1';  // FMDRV byte 15
    Disk b = labelledDisk(1);
    b.sector(0, 17)->r = 77;
    json r = checkPlanAgainstTrelk(buildImage({a, b}));
    const json& ids = r["plan"]["identification"];
    ASSERT_EQ(ids.size(), 2u);
    EXPECT_EQ(ids[0]["recognised"], true);
    // Nothing was read, yet the disk counts as recognised: the decision rests on the buffer's
    // byte, whoever put it there.
    EXPECT_EQ(ids[1]["got"], 0);
    EXPECT_EQ(ids[1]["recognised"], true);
    EXPECT_EQ(ids[1]["idByteSource"]["read"], "fmdrv");
    EXPECT_EQ(ids[1]["idByteSource"]["disk"], 0);
    EXPECT_EQ(r["summary"]["recognisedDisks"], json::array({0, 1}));
}

}  // namespace
}  // namespace d88test
