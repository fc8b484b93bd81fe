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
    int records = 0;      // listed, empty ones included
    int sectors = 0;      // of them, not empty
    int size = -1;        // -1: no sector yet; 0: sizes differ
    int encoding = -1;    // -1: no sector yet
    bool trelk = false;   // some sector has a size and number trelk's runs read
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

void addRecord(Layout& l, DiskFacts& f, const SectorEntry& s) {
    ++l.records;
    if (emptyRecord(s)) {
        return;
    }
    ++l.sectors;
    ++f.sectors;
    if (s.n < 24) {
        mergeSize(l, static_cast<int>(d88::nominalLength(s.n)));
    } else {
        l.size = 0;  // no int size: told as sizes that differ
    }
    const char* density = densityName(s.density);
    mergeEncoding(l, density == nullptr ? kMixed : s.density == 0 ? kMfm : kFm);
    l.trelk = l.trelk || readByTrelk(s);
    f.plausible = f.plausible || plausible(s);
    f.crcErrors += crcError(s.status);
    f.missingMarks += missingMark(s.status);
    f.deleted += deletedData(s.deleted, s.status);
    f.unknownMarks += unknownMarks(s.density, s.deleted, s.status);
}

// A walk that joins an earlier one goes on with that walk's records from the join; each
// record is counted for the walk that lists it.
void addJoined(Layout& l, const Layout& earlier, std::int64_t record) {
    std::int64_t rest = earlier.sectors - record;
    if (rest > 0) {
        l.sectors += static_cast<int>(rest);
        l.records += static_cast<int>(rest);
        if (earlier.size != -1) {
            mergeSize(l, earlier.size);
        }
        if (earlier.encoding != -1) {
            mergeEncoding(l, earlier.encoding);
        }
    }
    l.trelk = l.trelk || earlier.trelk;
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
    std::vector<Layout> layouts(listing.walks.size());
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
            Layout& l = layouts[static_cast<std::size_t>(walk)];
            for (int i = 0; i < view.listed; ++i) {
                addRecord(l, f, view.sectors[i]);
            }
            if (view.join.disk >= 0) {
                int earlier = listing.walkOf[static_cast<std::size_t>(
                    view.join.disk * d88::kTrackCount + view.join.track)];
                addJoined(l, layouts[static_cast<std::size_t>(earlier)], view.join.record);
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
        has += shown == 1 ? text : ", " + text;
    }
    if (has.empty()) {
        has = "no sectors";
    }
    return "trelk reads " + trelkLayoutText() + "; this disk has " + has +
           (filesCut ? ": only what earlier reads left is cut" : ": nothing to cut");
}

}  // namespace show
