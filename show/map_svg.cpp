// The map as one SVG document: a block per disk, a row per track, a cell per record, the
// legend at the top. Each cell is a <use> of one of the shapes defined once, at most 50
// bytes. A row has at most kMaxListedRecords cells, so it takes at most about 6.5 KB, and
// there are at most 164 rows a disk. An ordinary image lists each record, whose header
// is 16 bytes of the file, once: there the document is about 3 bytes per image byte.
#include <algorithm>
#include <cstdio>
#include <string>

#include "show/map.h"
#include "show/media.h"
#include "show/out.h"
#include "show/path_text.h"

namespace show {

namespace {

constexpr int kCellWidth = 10, kCellHeight = 14, kPitchX = 11, kPitchY = 16;
constexpr int kLeft = 60;  // cells start here; the track number ends before it
constexpr int kMargin = 10;
constexpr int kMinWidth = 480;  // the legend's room

// Colour names that every SVG renderer knows; the manual lists the same.
constexpr const char* kFills[kCellStates] = {
    "purple", "crimson", "orange", "saddlebrown", "deepskyblue", "mediumseagreen", "white"};
constexpr const char* kStateNames[kCellStates] = {
    "missing address mark",        "CRC error", "deleted data", "another status or mark",
    "size other than the track's", "sound",     "empty header"};
constexpr const char* kReadBar = "navy";
constexpr const char* kFileDot = "black";

int y = 0;  // top of the next line of the drawing

// Valid UTF-8 is kept (escaped as XML wants); a byte that is not part of it, and each
// character XML cannot hold, becomes the text \xNN.
void appendXml(std::string& out, const std::string& text) {
    for (std::size_t i = 0; i < text.size();) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        std::size_t len = utf8At(text, i);
        // XML holds no control character but the tab, nor U+FFFE and U+FFFF (EF BF BE/BF).
        bool held = len > 1 || (len == 1 && (c >= 0x20 || c == '\t') && c != 0x7F);
        if (len == 3 && c == 0xEF && static_cast<unsigned char>(text[i + 1]) == 0xBF &&
            static_cast<unsigned char>(text[i + 2]) >= 0xBE) {
            held = false;
        }
        if (!held) {
            appendHexEscape(out, c);
            ++i;
            continue;
        }
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            default:
                out.append(text, i, len);
        }
        i += len;
    }
}

void text(int x, int baseline, const std::string& body, const char* extra = "") {
    std::string line;
    char head[96];
    std::snprintf(head, sizeof head, "<text x=\"%d\" y=\"%d\"%s>", x, baseline, extra);
    line += head;
    appendXml(line, body);
    line += "</text>\n";
    outBytes(line.data(), line.size());
}

void use(const char* shape, int x, int top) {
    out("<use xlink:href=\"#%s\" x=\"%d\" y=\"%d\"/>\n", shape, x, top);
}

const char* stateShape(const MapCell& c) {
    static const char* const kShapes[2][kCellStates] = {{"m", "c", "d", "x", "z", "o", "e"},
                                                        {"M", "C", "D", "X", "Z", "O", "E"}};
    return kShapes[c.read ? 1 : 0][static_cast<int>(c.state)];
}

constexpr int kLegendLines = kCellStates + 3;

void imageStart(const ImageListing& listing, const MapSize& size) {
    int width = std::max(kMinWidth, kLeft + size.cells * kPitchX + kMargin);
    int height = 30 + kLegendLines * kPitchY + 10 + size.disks * 30 + size.rows * kPitchY + 10;
    out("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<svg xmlns=\"http://www.w3.org/2000/svg\" "
        "xmlns:xlink=\"http://www.w3.org/1999/xlink\" width=\"%d\" height=\"%d\" "
        "viewBox=\"0 0 %d %d\" font-family=\"monospace\" font-size=\"12\">\n",
        width, height, width, height);
    out("<rect width=\"%d\" height=\"%d\" fill=\"white\"/>\n<defs>\n", width, height);
    for (int read = 0; read < 2; ++read) {
        for (int s = 0; s < kCellStates; ++s) {
            MapCell c = {static_cast<CellState>(s), read == 1, nullptr, nullptr, 0};
            out("<g id=\"%s\"><rect width=\"%d\" height=\"%d\" fill=\"%s\" stroke=\"gray\" "
                "stroke-width=\"0.5\"/>",
                stateShape(c), kCellWidth, kCellHeight, kFills[s]);
            if (read == 1) {
                out("<rect y=\"%d\" width=\"%d\" height=\"4\" fill=\"%s\"/>", kCellHeight - 4,
                    kCellWidth, kReadBar);
            }
            out("</g>\n");
        }
    }
    out("<circle id=\"f\" cx=\"%d\" cy=\"6\" r=\"3\" fill=\"%s\"/>\n</defs>\n", kCellWidth / 2,
        kFileDot);
    std::string title = "image " + listing.path;
    char counts[64];
    std::snprintf(counts, sizeof counts, ": %lld bytes, %d disk%s",
                  static_cast<long long>(listing.fileSize), listing.diskCount,
                  listing.diskCount == 1 ? "" : "s");
    title += counts;
    if (!listing.verdict.d88()) {
        title += ": not a D88 image, no map";
    }
    text(kMargin, 20, title, " font-weight=\"bold\"");
    y = 30;
    for (int s = 0; s < kCellStates; ++s, y += kPitchY) {
        MapCell c = {static_cast<CellState>(s), false, nullptr, nullptr, 0};
        use(stateShape(c), kMargin, y);
        text(kMargin + 16, y + 11, kStateNames[s]);
    }
    use("O", kMargin, y);
    text(kMargin + 16, y + 11, "read by trelk's plan (a navy bar)");
    y += kPitchY;
    use("O", kMargin, y);
    use("f", kMargin, y);
    text(kMargin + 16, y + 11, "first sector of a file trelk would cut (a black dot)");
    y += kPitchY;
    text(kMargin, y + 11, "+");
    text(kMargin + 16, y + 11, "the track's records go on past the row");
    y += kPitchY + 10;
}

void diskStart(const DiskEntry& d) {
    char head[64];
    const char* media = mediaTypeName(d.mediaType);
    std::snprintf(head, sizeof head, "disk %d ", d.index);
    std::string line = head;
    line += "\"" + d.name + "\"";
    if (media != nullptr) {
        line += ' ';
        line += media;
    }
    if (d.sameAs >= 0) {
        std::snprintf(head, sizeof head, ": the same bytes as disk %d", d.sameAs);
        line += head;
    }
    out("<g id=\"disk%d\">\n", d.index);
    text(kMargin, y + 20, line, " font-weight=\"bold\"");
    y += 30;
}

void row(const DiskEntry&, const MapRow& r, const PlanMarks& marks) {
    char number[16];
    std::snprintf(number, sizeof number, "%d", r.track);
    text(kLeft - 6, y + 11, number, " text-anchor=\"end\"");
    if (r.refused || (r.cells == 0 && !r.more)) {
        text(kLeft, y + 11, r.refused ? "refused: beyond the disk size" : "no sector header");
    }
    for (int k = 0; k < r.cells; ++k) {
        const MapCell& c = r.cell[k];
        int x = kLeft + k * kPitchX;
        use(stateShape(c), x, y);
        if (c.firstFile != c.endFile) {
            // The names as the dot's tooltip.
            std::string names;
            for (const FileStart* f = c.firstFile; f != c.endFile; ++f) {
                names += names.empty() ? "" : " ";
                names += marks.names[static_cast<std::size_t>(f->file)];
            }
            char head[80];
            std::snprintf(head, sizeof head, "<use xlink:href=\"#f\" x=\"%d\" y=\"%d\"><title>", x,
                          y);
            std::string dot = head;
            appendXml(dot, names);
            dot += "</title></use>\n";
            outBytes(dot.data(), dot.size());
        }
    }
    if (r.more) {
        text(kLeft + r.cells * kPitchX + 1, y + 11, "+");
    }
    y += kPitchY;
}

void diskEnd(const DiskEntry&, const PlanMarks&) {
    out("</g>\n");
}

void imageEnd(const ImageListing&) {
    out("</svg>\n");
}

}  // namespace

const MapWriter kSvgMap = {imageStart, diskStart, row, diskEnd, imageEnd};

}  // namespace show
