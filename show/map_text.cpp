// The map as text: a row per track, at most 80 columns, the legend once per image.
#include <cstdio>
#include <string>

#include "show/map.h"
#include "show/media.h"
#include "show/out.h"
#include "show/path_text.h"

namespace show {

namespace {

constexpr int kWidth = 80;
// Row leads and the indent of continued lines must both be this wide for cells to line up; 63
// cells are left per line.
constexpr int kLead = 17;  // "  track   C   H  "
constexpr int kCellsPerLine = kWidth - kLead;

// Shared by three callbacks: diskStart clears it, row appends to it and diskEnd prints it, so they
// must run in that order for each disk.
std::string fileList;  // "NAME track T R r" of the disk's files, in map order

void imageStart(const ImageListing& listing, const MapSize&) {
    out("image %s: %lld bytes, %d disk%s\n", escapedPath(listing.path, false).c_str(),
        static_cast<long long>(listing.fileSize), listing.diskCount,
        listing.diskCount == 1 ? "" : "s");
    if (!listing.verdict.d88()) {
        out("  not a D88 image: no map\n");
    }
}

void diskStart(const DiskEntry& d) {
    const char* media = mediaTypeName(d.mediaType);
    char index[16], rest[64];
    std::snprintf(index, sizeof index, "disk %d", d.index);
    if (d.sameAs >= 0) {
        // Without a known media type the leading space goes too, so the colon follows the quoted
        // name directly.
        std::snprintf(rest, sizeof rest, "%s%s: the same bytes as disk %d", media ? " " : "",
                      media ? media : "", d.sameAs);
    } else {
        std::snprintf(rest, sizeof rest, "%s%s: %d track%s, sectors in R order", media ? " " : "",
                      media ? media : "", d.tracksPresent, d.tracksPresent == 1 ? "" : "s");
    }
    std::string name = "\"" + d.name + "\"";
    // A name of many escaped bytes goes on a line of its own.
    if (displayWidth(index) + 1 + displayWidth(name) + displayWidth(rest) > kWidth) {
        out("\n%s%s\n  %s\n", index, rest, name.c_str());
    } else {
        out("\n%s %s%s\n", index, name.c_str(), rest);
    }
    // A disk that repeats another gets no rows, so it needs neither column headings nor a fresh
    // file list.
    if (d.sameAs < 0) {
        out("  track   C   H\n");
        fileList.clear();
    }
}

void row(const DiskEntry&, const MapRow& r, const PlanMarks& marks) {
    char lead[32];
    // Both formats come to 17 columns, here 2+5+1+3+1+3+2, to match kLead.
    if (r.c >= 0) {
        std::snprintf(lead, sizeof lead, "  %5d %3d %3d  ", r.track, r.c, r.h);
    } else {
        std::snprintf(lead, sizeof lead, "  %5d          ", r.track);
    }
    std::string line = lead;
    // Tested before the cells, so a refused track draws none and adds nothing to the file list.
    if (r.refused) {
        line += "refused: beyond the disk size\n";
        outBytes(line.data(), line.size());
        return;
    }
    if (r.cells == 0 && !r.more) {
        line += "no sector header\n";
        outBytes(line.data(), line.size());
        return;
    }
    int drawn = 0;
    auto put = [&](char c) {
        // The break comes before a character that would not fit, not after a full line: 63 cells
        // stay on one line with no blank one after it, and a 64th opens a second.
        if (drawn > 0 && drawn % kCellsPerLine == 0) {
            line += '\n';
            line.append(kLead, ' ');
        }
        line += c;
        ++drawn;
    };
    for (int k = 0; k < r.cells; ++k) {
        const MapCell& cell = r.cell[k];
        put(cellChar(cell));
        // Several files can begin in one record; each gets its own entry though the row shows a
        // single asterisk.
        for (const FileStart* f = cell.firstFile; f != cell.endFile; ++f) {
            char where[48];
            std::snprintf(where, sizeof where, " track %d R %d", r.track, cell.r);
            fileList += fileList.empty() ? "" : ", ";
            fileList += marks.names[static_cast<std::size_t>(f->file)];
            fileList += where;
        }
    }
    // Goes through put like a cell, so after exactly 63 cells it wraps to the next line.
    if (r.more) {
        put('+');
    }
    line += '\n';
    outBytes(line.data(), line.size());
}

// The list broken after its commas, so that no line passes 80 columns.
void diskEnd(const DiskEntry& d, const PlanMarks&) {
    if (d.sameAs >= 0 || fileList.empty()) {
        return;
    }
    std::string text = "  files begin: ";
    std::size_t column = text.size(), at = 0;
    while (at < fileList.size()) {
        std::size_t end = fileList.find(", ", at);
        // A piece keeps its comma but not the space after it: in "A, B" the first piece is "A,"
        // and the next starts at B. The last piece runs to the end of the list.
        end = end == std::string::npos ? fileList.size() : end + 1;
        std::size_t piece = end - at;
        // The heading is 15 columns wide, so the first piece is never moved off its line. Later,
        // at column 60, a piece of 20 would need 60+1+20 = 81 columns and starts a new line at
        // column 4.
        if (column > 15 && column + 1 + piece > kWidth) {
            text += "\n    ";
            column = 4;
        } else if (at > 0) {
            text += ' ';
            ++column;
        }
        text.append(fileList, at, piece);
        column += piece;
        // Steps over the space after the comma, which is written again only when the next piece
        // stays on the same line.
        at = end < fileList.size() ? end + 1 : end;
    }
    text += '\n';
    outBytes(text.data(), text.size());
    fileList.clear();
}

void imageEnd(const ImageListing& listing) {
    // No rows were drawn for such an image, so there are no characters to explain.
    if (!listing.verdict.d88()) {
        return;
    }
    out("\nlegend: o sound  c CRC error  d deleted data  m missing address mark\n"
        "  z size other than the track's  x another status or mark  _ empty header\n"
        "  upper case: read by trelk's plan  * first sector of a file trelk would cut\n"
        "  + the track's records go on past the row (see the listing)\n");
}

}  // namespace

// The order must follow the fields of MapWriter, as they are filled by position.
const MapWriter kTextMap = {imageStart, diskStart, row, diskEnd, imageEnd};

}  // namespace show
