// trelk-show's text: the plan's words, the summary, and lines that fit 80 columns.
#include "tests/show/show_fixture.h"

namespace d88test {
namespace {

constexpr int kExtraStart = 0x50000;

std::string showText(const Bytes& image, bool tracks = true) {
    return showOutput(image,
                      tracks ? std::vector<std::string>{} : std::vector<std::string>{"--brief"});
}

// The line of the text that starts with `lead` after any spaces; "" when none does.
std::string lineWith(const std::string& text, const std::string& lead) {
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        std::string line = text.substr(at, end - at);
        std::size_t first = line.find_first_not_of(' ');
        if (first != std::string::npos && line.compare(first, lead.size(), lead) == 0) {
            return line;
        }
        if (end == std::string::npos) {
            break;
        }
        at = end + 1;
    }
    return "";
}

bool has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

TEST(ShowText, FreshAndStaleFiles) {
    // Disk 1 lacks track 0 sector 17: its extra region, and the block in it, are disk 0's.
    Disk a = labelledDisk(0);
    putAtBufferOffset(a, kExtraStart + 0x1000, wholeMusicBlock(3));
    Disk b = labelledDisk(1);
    b.sector(0, 17)->r = 77;
    std::string text = showText(buildImage({a, b}), false);
    std::string mus00 = lineWith(text, "MUS00"), mus01 = lineWith(text, "MUS01");
    EXPECT_TRUE(has(text, mus00 + "\n        crc32 ") && has(mus00, " bytes fresh")) << mus00;
    EXPECT_TRUE(has(text, mus01 + "\n        crc32 ") && has(mus01, " bytes STALE")) << mus01;
    EXPECT_TRUE(has(text,
                    "        0x51000+4096 left over from the sectors 17-18 read of disk 0 "
                    "in pass 2\n"))
        << text;
    EXPECT_TRUE(has(text, "(0 fixed, 2 music, 1 stale)")) << text;
}

TEST(ShowText, TheSummaryCountsRecognisedDisks) {
    struct Case {
        int recognised;
        const char* summary;
    };
    const Case cases[] = {
        {0, "summary: 3 disks, 0 recognised, 0 files (0 fixed, 0 music, 0 stale), 0 anomalies"},
        {2, "summary: 3 disks, 2 recognised, 4 files (4 fixed, 0 music, 0 stale), 0 anomalies"},
        {3, "summary: 3 disks, 3 recognised, 6 files (6 fixed, 0 music, 0 stale), 0 anomalies"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.recognised);
        std::vector<Disk> disks = {labelledDisk(0), labelledDisk(1), labelledDisk(2)};
        for (int i = 0; i < c.recognised; ++i) {
            markFirstDisk(disks[static_cast<std::size_t>(i)]);
        }
        std::string text = showText(buildImage(disks), false);
        EXPECT_EQ(lineWith(text, "summary:"), c.summary) << text;
    }
}

TEST(ShowText, WhyNothingIsCut) {
    struct Case {
        const char* what;
        Bytes image;
        std::string reason;  // "" when something is cut
    };
    Disk noSector17 = labelledDisk(0);
    noSector17.tracks[0].sectors.resize(16);
    Disk withMusic = labelledDisk(0);
    putAtBufferOffset(withMusic, 0x4000, wholeMusicBlock(1));
    Disk recognised = labelledDisk(0);
    markFirstDisk(recognised);
    const Case cases[] = {
        {"no disk", Bytes(100, 0), "  trelk cuts nothing: the file holds no disk"},
        {"no sector 17 on track 0", buildImage({noSector17, noSector17}),
         "  trelk cuts nothing: no disk has a sector 17 on track 0, and no music block"},
        {"a sector 17 whose byte 15 is not '1'", buildImage({noSector17, labelledDisk(1)}),
         "  trelk cuts nothing: no sector 17 has '1' at byte 15, and no music block"},
        // The last disk's reads do not decide it: the first disk's sector 17 counts.
        {"a sector 17 on the first disk only", buildImage({labelledDisk(1), noSector17}),
         "  trelk cuts nothing: no sector 17 has '1' at byte 15, and no music block"},
        {"a music block", buildImage({withMusic}), ""},
        {"a recognised disk", buildImage({recognised}), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string text = showText(c.image, false);
        EXPECT_EQ(lineWith(text, "trelk cuts nothing"),
                  c.reason.empty() ? "" : c.reason.substr(0, c.reason.size()))
            << text;
    }
    // And each disk without the sector says so.
    std::string text = showText(buildImage({noSector17}), false);
    EXPECT_TRUE(has(text,
                    "    disk 0: no sector 17 on track 0, byte 15 is 0x00: not recognised\n"
                    "            byte 15 left over from never read (zero)\n"))
        << text;
}

// Columns of UTF-8 text, kana and kanji counted as two.
int columns(const std::string& line) {
    int width = 0;
    for (std::size_t i = 0; i < line.size(); ++i) {
        unsigned char b = static_cast<unsigned char>(line[i]);
        if ((b & 0xC0) != 0x80) {
            width += (b & 0xF0) == 0xE0 ? 2 : 1;
        }
    }
    return width;
}

TEST(ShowText, LinesFitEightyColumns) {
    // Everything that made a line long: a name of escaped bytes, a long list of sector
    // numbers, headers that differ far into the file, long anomaly texts over a range of
    // tracks, a stale file traced to the identification read, and a two-digit disk.
    Disk odd = labelledDisk(0);
    odd.name = std::string(16, '\x80');
    for (int i = 0; i < 100; ++i) {
        odd.addSector(90, 255, 255, (i * 2) % 250, 1, Bytes(256, 0)).count = 100;
    }
    odd.addSector(91, 255, 255, 3, 1, Bytes(200, 0));
    odd.addSector(91, 255, 254, 3, 1, Bytes(256, 0));
    for (int t = 100; t < 160; ++t) {
        odd.trackOffsetField[t] = 0x7FFFFFF0;
    }
    // Disk 0 has no track 0 sector 1, so its scan finds in the buffer what the
    // identification read of disk 12, the last, left there.
    odd.tracks[0].sectors.erase(odd.tracks[0].sectors.begin());
    std::vector<Disk> disks = {odd};
    for (int i = 1; i < 12; ++i) {
        disks.push_back(labelledDisk(i, 2));
    }
    Disk last = labelledDisk(12, 2);
    last.sector(0, 17)->data[0] = 0x12;
    last.sector(0, 17)->data[1] = 0x00;
    disks.push_back(last);
    std::string text = showText(buildImage(disks));
    EXPECT_TRUE(has(text, "left over from the sector 17 read of disk 12 in pass 1")) << text;
    EXPECT_TRUE(has(text, "disk 0 tracks 100-159: its offset is beyond the disk size")) << text;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        std::string line = text.substr(at, end - at);
        if (line.rfind("image ", 0) != 0) {
            EXPECT_LE(columns(line), 80) << line;
        }
        at = end + 1;
    }
}

}  // namespace
}  // namespace d88test
