/*
 * Turns the listing's track walks and the marks of trelk's plan into rows of cells, and feeds them
 * to a MapWriter. One traversal calls back for a disk and then for its rows; it runs once to draw,
 * or twice when the size must be measured first. Rows are built in one shared buffer, so a writer
 * must be done with a row before it returns. A false result from the callback ends the whole
 * traversal, which is how failed output stops the work.
 */
#include "show/map.h"

#include <algorithm>

#include "show/disk_facts.h"
#include "show/listing.h"
#include "show/marks.h"
#include "show/out.h"
#include "tool/tool_state.h"

namespace show {

namespace {

bool oddSize(const SectorEntry& s, int trackN) {
    return s.n != trackN || s.dataSize != d88::nominalLength(s.n);
}

// The first test that holds decides: status 0xB0 with a deleted mark and an odd size is a CRC
// error. Empty records leave before their marks or size are judged, and an odd size shows only
// when no mark was reported.
CellState stateOf(const SectorEntry& s, int trackN) {
    if (emptyRecord(s)) {
        return CellState::kEmpty;
    }
    if (missingMark(s.status)) {
        return CellState::kMissingMark;
    }
    if (crcError(s.status)) {
        return CellState::kCrcError;
    }
    if (deletedData(s.deleted, s.status)) {
        return CellState::kDeleted;
    }
    if (s.status != 0 || unknownMarks(s.density, s.deleted, s.status)) {
        return CellState::kOtherMark;
    }
    return oddSize(s, trackN) ? CellState::kOddSize : CellState::kSound;
}

// The track's size code: the one most of its sectors carry, the smaller on a tie.
int trackSizeCode(const TrackView& t) {
    // Kept between calls, so it must be all zero again on return; the last loop resets just the
    // entries this track can have touched.
    static int counts[256];
    int best = -1;
    for (int i = 0; i < t.listed; ++i) {
        const SectorEntry& s = t.sectors[i];
        if (!emptyRecord(s)) {
            ++counts[s.n & 0xFF];
        }
    }
    // Codes 1, 1, 2, 2 count two each and give 1. When all records are empty the result is -1,
    // which stateOf never compares because it returns first.
    for (int i = 0; i < t.listed; ++i) {
        int n = t.sectors[i].n & 0xFF;
        if (!emptyRecord(t.sectors[i]) &&
            (best < 0 || counts[n] > counts[best] || (counts[n] == counts[best] && n < best))) {
            best = n;
        }
    }
    for (int i = 0; i < t.listed; ++i) {
        counts[t.sectors[i].n & 0xFF] = 0;
    }
    return best;
}

void makeRow(const TrackView& t, const PlanMarks& marks, MapRow& row) {
    row.track = t.index;
    row.refused = t.refused;
    row.more = t.join.disk >= 0 || t.pastCap;
    row.c = row.h = -1;
    int trackN = trackSizeCode(t);
    static int order[kMaxListedRecords];
    int count = 0;
    for (int i = 0; i < t.listed; ++i) {
        if (!emptyRecord(t.sectors[i])) {
            // Taken before the sort, since C and H belong to the first sector in file order, not
            // to the lowest R.
            if (row.c < 0) {
                row.c = t.sectors[i].c;
                row.h = t.sectors[i].h;
            }
            order[count++] = i;
        }
    }
    // Stable, so sectors with the same R stay in file order.
    std::stable_sort(order, order + count,
                     [&](int a, int b) { return t.sectors[a].r < t.sectors[b].r; });
    // Empty records have no R: they follow the sectors, in file order.
    for (int i = 0; i < t.listed; ++i) {
        if (emptyRecord(t.sectors[i])) {
            order[count++] = i;
        }
    }
    row.cells = count;
    for (int k = 0; k < count; ++k) {
        const SectorEntry& s = t.sectors[order[k]];
        MapCell& cell = row.cell[k];
        cell.state = stateOf(s, trackN);
        cell.read = marks.isRead(s.pos);
        auto files = marks.startsAt(s.pos);
        cell.firstFile = files.first;
        cell.endFile = files.second;
        cell.r = s.r;
    }
}

// Each present track of each listed disk, in listing order.
template <typename Visit>
void forEachRow(const ImageListing& listing, const PlanMarks& marks, Visit visit) {
    static TrackView view;
    static MapRow row;
    for (const DiskEntry& d : listing.disks) {
        if (listing.onlyDisk >= 0 && d.index != listing.onlyDisk) {
            continue;
        }
        // A null row announces the disk. A disk that repeats another is announced too, but gets no
        // rows.
        if (!visit(d, nullptr)) {
            return;
        }
        if (d.sameAs >= 0) {
            continue;
        }
        theImage.selectDisk(d.index);
        for (int t = 0; t < d88::kTrackCount; ++t) {
            if (isTrack(d, t)) {  // entries past a short table are no tracks
                walkTrack(listing, d, t, view);
                makeRow(view, marks, row);
                if (!visit(d, &row)) {
                    return;
                }
            }
        }
    }
}

}  // namespace

char cellChar(const MapCell& cell) {
    static const char kChars[kCellStates] = {'m', 'c', 'd', 'x', 'z', 'o', '_'};
    if (cell.firstFile != cell.endFile) {
        return '*';
    }
    char c = kChars[static_cast<int>(cell.state)];
    // A CRC error the plan reads turns from c to C; the underscore of an empty record is no letter
    // and stays as it is.
    return cell.read && c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

void writeMap(const ImageListing& listing, const MapWriter& w, bool measure) {
    static PlanMarks marks;
    markPlan(marks);
    MapSize size;
    bool d88 = listing.verdict.d88();
    if (measure && d88) {
        forEachRow(listing, marks, [&](const DiskEntry&, const MapRow* row) {
            if (row == nullptr) {
                ++size.disks;
            } else {
                ++size.rows;
                // The plus sign after a row takes a cell's room: 26 cells with more to come
                // measure 27.
                size.cells = std::max(size.cells, row->cells + (row->more ? 1 : 0));
            }
            return true;
        });
    }
    // Also called for an image that is not D88; the size is then all zero, as it is when nothing
    // was measured.
    w.imageStart(listing, size);
    if (d88) {
        const DiskEntry* open = nullptr;
        forEachRow(listing, marks, [&](const DiskEntry& d, const MapRow* row) {
            if (row == nullptr) {
                // The traversal does not report the end of a disk, so the start of the next one
                // closes the one before, and the last is closed after the traversal.
                if (open != nullptr) {
                    w.diskEnd(*open, marks);
                }
                open = &d;
                w.diskStart(d);
            } else {
                w.row(d, *row, marks);
            }
            return !outFailed();
        });
        if (open != nullptr && !outFailed()) {
            w.diskEnd(*open, marks);
        }
    }
    w.imageEnd(listing);
}

}  // namespace show
