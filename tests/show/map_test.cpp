// trelk-show --map as golden text on builder images, and --svg as a renderer draws it:
// rendered by rsvg-convert and read back pixel by pixel, and checked as XML by xmllint.
#include <zlib.h>

#include <cstdlib>
#include <fstream>
#include <regex>

#include "tests/show/show_fixture.h"

namespace d88test {
namespace {

// A sound 2D disk of 84 tracks: trelk reads sectors 1-16 of the first 80 only.
Bytes soundImage() {
    Disk d = shapedDisk(0x00, 84, 16, 1);
    d.name = "SOUND";
    return buildImage({d});
}

// Every state on track 0, in a file order that is not R order, two records with two
// states each; empty headers; a track that wraps and goes on past the room; a refused
// track; a track of as many sectors of 128 bytes as of 256, one R twice; a track whose
// walk is track 0's. The runs of
// pass 2 stop at R 7, of 200 bytes: it gives them those, and nothing after it is read.
Bytes damagedImage() {
    Disk d;
    d.name = "DAMAGED";
    auto add = [&](int r) -> Sector& { return d.addSector(0, 0, 0, r, 1, Bytes(256, 0xE5)); };
    add(8).status = 0x80;
    add(1);
    add(2);
    add(3).status = 0xB0;
    add(4).status = 0xA0;
    add(5).deleted = 0x10;
    add(6).status = 0xF0;
    d.addSector(0, 0, 0, 7, 1, Bytes(200, 0xE5));
    d.addSector(0, 0, 0, 9, 2, Bytes(512, 0xE5));
    add(10).status = 0x10;
    add(11).density = 0x99;
    Sector& both = add(12);
    both.status = 0xB0;
    both.deleted = 0x10;
    d.addSector(0, 0, 0, 13, 2, Bytes(512, 0xE5)).status = 0xF0;
    // Empty headers say a count of 0: the sectors around them end the walk.
    for (int r = 1; r <= 16; ++r) {
        d.addSector(1, 0, 1, r, 1, Bytes(256, 0xE5));
        for (int i = 0; r == 8 && i < 3; ++i) {
            d.addSector(1, 0, 0, 0, 0, {}).count = 0;
        }
    }
    for (int r = 1; r <= 130; ++r) {
        d.addSector(2, 1, 0, r, 0, Bytes(128, 0xE5));
    }
    d.trackOffsetField[3] = 0x7FFFFFF0;
    d.addSector(4, 2, 0, 1, 1, Bytes(256, 0xE5));
    d.addSector(4, 2, 0, 2, 0, Bytes(128, 0xE5));
    d.addSector(4, 2, 0, 2, 1, Bytes(256, 0xE5)).status = 0xB0;
    d.addSector(4, 2, 0, 3, 0, Bytes(128, 0xE5));
    d.trackOffsetField[5] = 0x2B0;
    return buildImage({d});
}

// A recognised disk with music, a CRC error and a deleted sector that trelk still reads,
// and 4 tracks it does not; then a disk of 2 tracks, whose pass 2 finds the first disk's
// music again in what its reads leave in the buffer.
Disk musicDisk() {
    Disk a = labelledDisk(0, 84);
    a.name = "MUSIC";
    markFirstDisk(a);
    putAtBufferOffset(a, 0x8000, wholeMusicBlock(1));
    putAtBufferOffset(a, 0x20000, headedMusicBlock(700, 700, 2));
    a.sector(40, 3)->status = 0xB0;
    a.sector(40, 4)->deleted = 0x10;
    return a;
}

Bytes musicImage() {
    Disk b = labelledDisk(1, 2);
    b.name = "SHORT";
    return buildImage({musicDisk(), b});
}

// A disk name of sixteen escaped bytes, whose heading would pass 80 columns, beside one
// that fits.
Bytes longNameImage() {
    Disk a = labelledDisk(0, 2);
    a.name = std::string(16, '\x12');
    Disk b = labelledDisk(1, 2);
    b.name = "FITS";
    return buildImage({a, b});
}

std::string golden(const std::string& name) {
    std::ifstream in(std::string(SHOW_GOLDEN_DIR) + "/" + name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(ShowMap, TextOfBuilderImages) {
    struct Case {
        const char* golden;
        Bytes (*image)();
        std::vector<std::string> options;
    } cases[] = {
        {"map-sound.txt", soundImage, {"--map"}},
        {"map-damaged.txt", damagedImage, {"-m"}},
        {"map-music.txt", musicImage, {"--map"}},
        {"map-music-disk1.txt", musicImage, {"--map", "--disk", "1", "--brief"}},
        {"map-long-name.txt", longNameImage, {"--map"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.golden);
        TrelkSandbox box;
        std::vector<std::string> args = c.options;
        args.push_back(box.image(c.image(), "map.d88"));
        RunResult r = runShow(box, args);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        EXPECT_TRUE(r.files.empty());
        std::string out = r.out;
        out.replace(out.find(box.inputs()), box.inputs().size(), "IN");
        EXPECT_EQ(out, golden(c.golden));
        std::size_t start = 0;
        for (std::size_t end; (end = out.find('\n', start)) != std::string::npos; start = end + 1) {
            EXPECT_LE(end - start, 80u) << out.substr(start, end - start);
        }
    }
}

TEST(ShowMap, OptionsThatExcludeIt) {
    TrelkSandbox box;
    std::string image = box.image(soundImage());
    struct Case {
        std::vector<std::string> args;
        const char* err;
    } cases[] = {
        {{"--map", "--json", image},
         "--json, --oneline, --sums, --image-sums, --map and --svg exclude"},
        {{"--svg", "--oneline", image},
         "--json, --oneline, --sums, --image-sums, --map and --svg exclude"},
        {{"--map", "--svg", image},
         "--json, --oneline, --sums, --image-sums, --map and --svg exclude"},
        {{"--svg", image, image}, "--svg takes one image"},
    };
    for (const Case& c : cases) {
        RunResult r = runShow(box, c.args);
        EXPECT_EQ(r.status, 2) << c.args[0] << " " << c.args[1];
        EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "");
    }
    // Two images are two maps, a blank line apart.
    RunResult two = runShow(box, {"--map", image, image});
    RunResult one = runShow(box, {"--map", image});
    EXPECT_EQ(two.status, 0);
    EXPECT_EQ(two.out, one.out + "\n" + one.out);
}

// An 8-bit RGB or RGBA PNG without interlace, as rsvg-convert writes it, decoded.
struct Picture {
    int width = 0, height = 0, channels = 0;
    std::vector<std::uint8_t> pixels;
    std::uint32_t at(int x, int y) const {
        const std::uint8_t* p =
            &pixels[(static_cast<std::size_t>(y) * width + x) * static_cast<std::size_t>(channels)];
        return static_cast<std::uint32_t>(p[0] << 16 | p[1] << 8 | p[2]);
    }
};

std::uint32_t be32(const Bytes& b, std::size_t at) {
    return static_cast<std::uint32_t>(b[at] << 24 | b[at + 1] << 16 | b[at + 2] << 8 | b[at + 3]);
}

int paeth(int a, int b, int c) {
    int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
}

bool decodePng(const Bytes& png, Picture& pic) {
    if (png.size() < 33 || png[1] != 'P' || png[2] != 'N' || png[3] != 'G') {
        return false;
    }
    Bytes idat;
    for (std::size_t at = 8; at + 12 <= png.size();) {
        std::uint32_t length = be32(png, at);
        std::string type(png.begin() + static_cast<long>(at) + 4,
                         png.begin() + static_cast<long>(at) + 8);
        if (at + 12 + length > png.size()) {
            return false;
        }
        if (type == "IHDR") {
            pic.width = static_cast<int>(be32(png, at + 8));
            pic.height = static_cast<int>(be32(png, at + 12));
            pic.channels = png[at + 17] == 2 ? 3 : png[at + 17] == 6 ? 4 : 0;
            if (png[at + 16] != 8 || pic.channels == 0 || png[at + 20] != 0) {
                return false;
            }
        } else if (type == "IDAT") {
            idat.insert(idat.end(), png.begin() + static_cast<long>(at) + 8,
                        png.begin() + static_cast<long>(at + 8 + length));
        }
        at += 12 + length;
    }
    auto bpp = static_cast<std::size_t>(pic.channels);
    std::size_t stride = static_cast<std::size_t>(pic.width) * bpp;
    if (bpp == 0) {
        return false;
    }
    Bytes raw((stride + 1) * static_cast<std::size_t>(pic.height));
    uLongf size = raw.size();
    if (uncompress(raw.data(), &size, idat.data(), idat.size()) != Z_OK || size != raw.size()) {
        return false;
    }
    pic.pixels.assign(stride * static_cast<std::size_t>(pic.height), 0);
    for (int y = 0; y < pic.height; ++y) {
        const std::uint8_t* in = &raw[static_cast<std::size_t>(y) * (stride + 1)];
        std::uint8_t* row = &pic.pixels[static_cast<std::size_t>(y) * stride];
        const std::uint8_t* up = y > 0 ? row - stride : nullptr;
        for (std::size_t i = 0; i < stride; ++i) {
            int a = i >= bpp ? row[i - bpp] : 0, b = up ? up[i] : 0;
            int c = up && i >= bpp ? up[i - bpp] : 0;
            int predictor[5] = {0, a, b, (a + b) / 2, paeth(a, b, c)};
            if (in[0] > 4) {
                return false;
            }
            row[i] = static_cast<std::uint8_t>(in[1 + i] + predictor[in[0]]);
        }
    }
    return true;
}

std::string readText(const std::string& path) {
    Bytes b = readFileBytes(path);
    return std::string(b.begin(), b.end());
}

// Where the SVG puts the cells of track `track` of the disk whose block has this id:
// the x, y of each of its cells in order.
std::vector<std::pair<int, int>> cellsOf(const std::string& svg, int disk, int track) {
    std::size_t block = svg.find("<g id=\"disk" + std::to_string(disk) + "\">");
    std::regex number("<text x=\"\\d+\" y=\"(\\d+)\" text-anchor=\"end\">" + std::to_string(track) +
                      "</text>");
    std::smatch m;
    std::vector<std::pair<int, int>> cells;
    std::string rest = block == std::string::npos ? "" : svg.substr(block);
    if (!std::regex_search(rest, m, number)) {
        return cells;
    }
    std::istringstream lines(m.suffix().str());
    std::regex cell("<use xlink:href=\"#[A-Za-z]\" x=\"(\\d+)\" y=\"(\\d+)\"/>");
    for (std::string line; std::getline(lines, line) && line.rfind("<text", 0) != 0;) {
        std::smatch c;
        if (std::regex_match(line, c, cell)) {
            cells.push_back({std::stoi(c[1]), std::stoi(c[2])});
        }
    }
    return cells;
}

constexpr std::uint32_t kCrimson = 0xDC143C, kOrange = 0xFFA500, kSeaGreen = 0x3CB371,
                        kNavy = 0x000080, kBlack = 0x000000, kPurple = 0x800080,
                        kSkyBlue = 0x00BFFF, kBrown = 0x8B4513, kWhite = 0xFFFFFF;

TEST(ShowMap, SvgAsRendered) {
    if (!haveProgram("rsvg-convert") || !haveProgram("xmllint")) {
        GTEST_SKIP() << "rsvg-convert or xmllint not installed";
    }
    struct Cell {
        const char* what;
        Bytes (*image)();
        int disk, track, index;  // index: place in R order
        std::uint32_t fill, bar, dot;
    } cases[] = {
        {"CRC error, read", musicImage, 0, 40, 2, kCrimson, kNavy, kCrimson},
        {"deleted, read", musicImage, 0, 40, 3, kOrange, kNavy, kOrange},
        {"MUS00's first sector", musicImage, 0, 8, 0, kSeaGreen, kNavy, kBlack},
        {"sound, read", musicImage, 0, 8, 1, kSeaGreen, kNavy, kSeaGreen},
        {"sound, not read", musicImage, 0, 81, 0, kSeaGreen, kSeaGreen, kSeaGreen},
        {"MUS03 from the first disk's bytes", musicImage, 0, 32, 0, kSeaGreen, kNavy, kBlack},
        {"missing address mark, read", damagedImage, 0, 0, 5, kPurple, kNavy, kPurple},
        {"short, read as far as it goes", damagedImage, 0, 0, 6, kSkyBlue, kNavy, kSkyBlue},
        {"size, not read", damagedImage, 0, 0, 8, kSkyBlue, kSkyBlue, kSkyBlue},
        {"status 0x80, not read", damagedImage, 0, 0, 7, kBrown, kBrown, kBrown},
        {"empty header", damagedImage, 0, 1, 16, kWhite, kWhite, kWhite},
    };
    TrelkSandbox box;
    for (const Cell& c : cases) {
        SCOPED_TRACE(c.what);
        std::string svgPath = box.inputs() + "/map.svg", pngPath = box.inputs() + "/map.png";
        RunOptions options;
        options.stdoutPath = svgPath;
        RunResult r = runShow(box, {"--svg", box.image(c.image(), "map.d88")}, options);
        ASSERT_EQ(r.status, 0) << r.err;
        ASSERT_EQ(std::system(("xmllint --noout " + svgPath).c_str()), 0);
        ASSERT_EQ(std::system(("rsvg-convert -f png -o " + pngPath + " " + svgPath).c_str()), 0);
        Picture pic;
        ASSERT_TRUE(decodePng(readFileBytes(pngPath), pic));
        auto cells = cellsOf(readText(svgPath), c.disk, c.track);
        ASSERT_LT(c.index, static_cast<int>(cells.size()));
        auto [x, y] = cells[static_cast<std::size_t>(c.index)];
        EXPECT_EQ(pic.at(x + 2, y + 2), c.fill);
        EXPECT_EQ(pic.at(x + 5, y + 12), c.bar);
        EXPECT_EQ(pic.at(x + 5, y + 6), c.dot);
    }
}

// Names and paths reach the SVG as text an XML reader gives back: markup escaped, bytes
// that are not UTF-8 (a surrogate's too) and characters XML cannot hold as \xNN.
TEST(ShowMap, SvgTextAsXmlReadsIt) {
    if (!haveProgram("xmllint")) {
        GTEST_SKIP() << "xmllint not installed";
    }
    Disk d = standardDisk(2);
    d.name = "A&B<\"C\">";
    TrelkSandbox box;
    std::string image =
        box.image(buildImage({d}), "x&y<\xff>\xed\xa0\x80\xef\xbf\xbe\t\x1f\x7f.d88");
    std::string svgPath = box.inputs() + "/map.svg";
    RunOptions options;
    options.stdoutPath = svgPath;
    ASSERT_EQ(runShow(box, {"--svg", image}, options).status, 0);
    struct Case {
        const char* xpath;
        std::string text;
    } cases[] = {
        {"(//*[local-name()='text'])[1]",
         "image " + box.inputs() + "/x&y<\\xff>\\xed\\xa0\\x80\\xef\\xbf\\xbe\t\\x1f\\x7f.d88: " +
             std::to_string(readFileBytes(image).size()) + " bytes, 1 disk\n"},
        {"//*[local-name()='g'][@id='disk0']/*[local-name()='text'][1]",
         "disk 0 \"A&B<\"C\">\" 2D\n"},
    };
    for (const Case& c : cases) {
        std::string outPath = box.inputs() + "/text.out";
        std::string command =
            std::string("xmllint --xpath \"string(") + c.xpath + ")\" " + svgPath + " > " + outPath;
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        EXPECT_EQ(readText(outPath), c.text);
    }
}

}  // namespace
}  // namespace d88test
