// The map of an image: each present track of each disk as one row of cells, one per
// record the listing shows, in R order, each cell telling the record's state, whether
// trelk's plan reads it and whether a file trelk would cut begins in it. Text and SVG
// draw the same rows; the rules of a cell are here alone.
//
// Cost: the plan is made once and each listed track walked once more (twice for SVG,
// whose size is written first); a row holds at most kMaxListedRecords cells, and the
// records of the image are each listed once, so the map is linear in the image.
#pragma once

#include <cstdint>

#include "show/plan_marks.h"
#include "show/report.h"

namespace show {

// In order of precedence: a record that has several is drawn as the first.
enum class CellState { kMissingMark, kCrcError, kDeleted, kOtherMark, kOddSize, kSound, kEmpty };
constexpr int kCellStates = 7;

struct MapCell {
    CellState state;
    bool read;                             // trelk's plan takes bytes of its data
    const FileStart *firstFile, *endFile;  // the files that begin in it
    int r;
};

struct MapRow {
    int track;
    bool refused;  // the reader reads nothing from it
    int c, h;      // of its first sector in file order; -1 when it has none
    bool more;     // its walk goes on past the cells: joins an earlier row, or past the cap
    int cells;
    MapCell cell[kMaxListedRecords];
};

// The widest row and the number of rows, for a drawing that needs its size first.
struct MapSize {
    int rows = 0, cells = 0, disks = 0;
};

struct MapWriter {
    void (*imageStart)(const ImageListing& listing, const MapSize& size);
    void (*diskStart)(const DiskEntry& disk);
    void (*row)(const DiskEntry& disk, const MapRow& row, const PlanMarks& marks);
    void (*diskEnd)(const DiskEntry& disk, const PlanMarks& marks);
    void (*imageEnd)(const ImageListing& listing);
};

extern const MapWriter kTextMap;
extern const MapWriter kSvgMap;

// theImage open on the listing's image, readListing and readDiskFacts done.
// `measure`: walk the tracks once first for the MapSize.
void writeMap(const ImageListing& listing, const MapWriter& writer, bool measure);

// A cell's text character: upper case when the plan reads it, '*' for a file's first
// sector whatever its state.
char cellChar(const MapCell& cell);

}  // namespace show
