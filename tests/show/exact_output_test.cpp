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

// The run's output with the sandbox's directory in place of its own name.
std::string shownOut(TrelkSandbox& box, const std::vector<std::string>& args) {
    RunResult r = runShow(box, args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    std::string out = r.out;
    for (auto [from, to] : {std::pair{box.inputs(), std::string("IN")},
                            std::pair{hexPath(box.inputs()), std::string("<IN>")}}) {
        for (std::size_t at; (at = out.find(from)) != std::string::npos;) {
            out.replace(at, from.size(), to);
        }
    }
    return out;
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

}  // namespace
}  // namespace d88test
