#include "show/disk_facts.h"

#include <cstdio>

#include "show/listing.h"
#include "show/marks.h"
#include "tool/sector_runs.h"
#include "tool/tool_state.h"

namespace show {

namespace {

// The layout of one walk, and so of its track.
struct Layout {
    int records = 0;     // listed, empty ones included
    int sectors = 0;     // of them, not empty
    int size = -1;       // -1: no sector yet; 0: sizes differ
    int encoding = -1;   // -1: no sector yet
    bool trelk = false;  // some sector has a size and number trelk's runs read
};

void mergeSize(Layout& l, int size) {
    l.size = l.size == -1 || l.size == size ? size : 0;
}

void mergeEncoding(Layout& l, int encoding) {
    l.encoding = l.encoding == -1 || l.encoding == encoding ? encoding : kMixed;
}

bool readByTrelk(const SectorEntry& s) {
    for (const SectorRun& run : kPlannedRuns) {
        if (s.n == run.n && s.r >= run.firstSector && s.r <= run.lastSector) {
            return true;
        }
    }
    return false;
}

// A header that a real disk's sector would have: a count, a size code of at most 16 KiB
// and the data size that code gives.
bool plausible(const SectorEntry& s) {
    return s.count >= 1 && s.count <= 255 && s.n <= 7 && s.dataSize == (128 << s.n);
}

// A record of the track's own walk, before the next track starts.
void addToLayout(Layout& l, DiskFacts& f, const SectorEntry& s) {
    ++l.records;
    if (emptyRecord(s)) {
        return;
    }
    ++l.sectors;
    if (s.n < 24) {
        mergeSize(l, static_cast<int>(d88::nominalLength(s.n)));
    } else {
        l.size = 0;  // no int size: told as sizes that differ
    }
    const char* density = densityName(s.density);
    mergeEncoding(l, density == nullptr ? kMixed : s.density == 0 ? kMfm : kFm);
    l.trelk = l.trelk || readByTrelk(s);
    f.plausible = f.plausible || plausible(s);
}

// A record the listing shows: each is counted once, for the walk that lists it.
void countMarks(DiskFacts& f, const SectorEntry& s) {
    if (emptyRecord(s)) {
        return;
    }
    ++f.sectors;
    f.crcErrors += crcError(s.status);
    f.missingMarks += missingMark(s.status);
    f.deleted += deletedData(s.deleted, s.status);
    f.unknownMarks += unknownMarks(s.density, s.deleted, s.status);
}

void addToGeometry(std::vector<GeometryGroup>& groups, int track, const Layout& l) {
    int size = l.size < 0 ? 0 : l.size;
    int encoding = l.encoding < 0 ? kMfm : l.encoding;
    if (!groups.empty()) {
        GeometryGroup& g = groups.back();
        if (g.sectors == l.sectors && g.sectorSize == size && g.encoding == encoding) {
            g.lastTrack = track;
            ++g.tracks;
            return;
        }
    }
    groups.push_back({track, track, 1, l.sectors, size, encoding});
}

}  // namespace

void readDiskFacts(ImageListing& listing) {
    static TrackView view;
    listing.facts.assign(listing.disks.size(), DiskFacts{});
    for (const DiskEntry& d : listing.disks) {
        DiskFacts& f = listing.facts[static_cast<std::size_t>(d.index)];
        if (d.sameAs >= 0) {
            f = listing.facts[static_cast<std::size_t>(d.sameAs)];
            continue;
        }
        theImage.selectDisk(d.index);
        for (int t = 0; t < d88::kTrackCount; ++t) {
            int walk = listing.walkOf[static_cast<std::size_t>(d.index * d88::kTrackCount + t)];
            if (walk < 0 || d.trackStarts[t] < 0) {
                continue;  // absent, or refused: the reader reads nothing from it
            }
            walkTrack(listing, d, t, view);
            for (int i = 0; i < view.listed; ++i) {
                countMarks(f, view.sectors[i]);
            }
            f.reachesEnd = f.reachesEnd || view.endOfFile;
            for (int i = 0; i < view.walked; ++i) {
                const SectorEntry& s = view.sectors[i];
                f.reachesEnd =
                    f.reachesEnd || s.pos + d88::kSectorHeaderSize + s.dataSize > listing.fileSize;
            }
            // The layout is the track's own: its walk up to where the next track starts,
            // whether or not another walk lists those records.
            Layout l;
            for (int i = 0; i < view.walked && view.sectors[i].pos < d.trackBoundary[t]; ++i) {
                addToLayout(l, f, view.sectors[i]);
            }
            f.trelkLayout = f.trelkLayout || l.trelk;
            addToGeometry(f.geometry, t, l);
        }
    }
}

const char* encodingName(int encoding) {
    return encoding == kMfm ? "MFM" : encoding == kFm ? "FM" : "mixed";
}

std::string trelkLayoutText() {
    int first = kPlannedRuns[0].firstSector, last = kPlannedRuns[0].lastSector;
    for (const SectorRun& run : kPlannedRuns) {
        first = run.firstSector < first ? run.firstSector : first;
        last = run.lastSector > last ? run.lastSector : last;
    }
    char text[64];
    std::snprintf(text, sizeof text, "%lld-byte sectors %d-%d",
                  static_cast<long long>(d88::nominalLength(kPlannedRuns[0].n)), first, last);
    return text;
}

}  // namespace show

namespace show {

std::string groupLayoutText(const GeometryGroup& g) {
    char text[64];
    if (g.sectors == 0) {
        return "no sectors";
    }
    if (g.sectorSize == 0) {
        std::snprintf(text, sizeof text, "%d sector%s of mixed sizes", g.sectors,
                      g.sectors == 1 ? "" : "s");
    } else {
        std::snprintf(text, sizeof text, "%d x %d", g.sectors, g.sectorSize);
    }
    return text;
}

std::string layoutNote(const DiskFacts& facts, bool filesCut) {
    std::string has;
    int shown = 0;
    std::vector<std::string> seen;
    for (const GeometryGroup& g : facts.geometry) {
        if (g.sectors == 0) {
            continue;
        }
        std::string text = groupLayoutText(g);
        bool again = false;
        for (const std::string& s : seen) {
            again = again || s == text;
        }
        if (again) {
            continue;
        }
        seen.push_back(text);
        if (shown++ == 3) {
            has += ", ...";
            break;
        }
        if (shown > 1) {
            has += ", ";
        }
        has += text;
    }
    if (has.empty()) {
        has = "no sectors";
    }
    // Appended piece by piece: g++ 12 warns of a false overlap in "..." + string.
    std::string note = "trelk reads ";
    note += trelkLayoutText();
    note += "; this disk has ";
    note += has;
    note += filesCut ? ": only what earlier reads left is cut" : ": nothing to cut";
    return note;
}

}  // namespace show
