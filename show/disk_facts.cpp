#include "show/disk_facts.h"

#include <algorithm>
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

namespace {

// The records of one walk that tell where a track's records lie: from its start, the run
// of records whose data size is 128 << N. Past a record of another size a walk may have
// left the track's grid, and a start it covers is no proof of a stray entry.
struct WalkSpan {
    int track;
    std::int64_t start;
    int from, sound;   // its record starts in `recordStarts`, and how many
    std::int64_t end;  // the end of the last of them
};

// Finds the disk's stray entries: a track start that lies inside the sound records of the
// nearest track that starts before it, not on one of their starts. Tracks are taken by
// their starts, so that only a track already found to be no stray can hold one. Cost:
// at most 164 x 163 / 2 span checks per disk and one binary search of at most 128 record
// starts per entry: a bound of its own on every disk, whatever the offsets.
void findStrayEntries(DiskEntry& d, std::vector<WalkSpan>& spans,
                      const std::vector<std::int64_t>& recordStarts) {
    std::sort(spans.begin(), spans.end(), [](const WalkSpan& a, const WalkSpan& b) {
        return a.start != b.start ? a.start < b.start : a.track < b.track;
    });
    for (std::size_t i = 0; i < spans.size(); ++i) {
        const WalkSpan& s = spans[i];
        // The nearest track before it whose sound records cover it.
        const WalkSpan* around = nullptr;
        for (std::size_t j = 0; j < i && spans[j].start < s.start; ++j) {
            const WalkSpan& t = spans[j];
            if (d.strayIn[t.track] < 0 && s.start < t.end &&
                (around == nullptr || t.start > around->start)) {
                around = &t;
            }
        }
        auto first = recordStarts.begin() + (around != nullptr ? around->from : 0);
        if (around != nullptr && !std::binary_search(first, first + around->sound, s.start)) {
            d.strayIn[s.track] = around->track;
        }
    }
}

}  // namespace

namespace {

// The marks and the layout of a track from its walk in `view`.
void addTrack(const ImageListing& listing, const DiskEntry& d, int t, const TrackView& view,
              DiskFacts& f) {
    // Records that only a stray entry's walk lists before this one meets them are counted
    // here.
    bool joinsStray =
        view.join.disk >= 0 &&
        listing.disks[static_cast<std::size_t>(view.join.disk)].strayIn[view.join.track] >= 0;
    int counted = joinsStray ? view.walked : view.listed;
    for (int i = 0; i < counted; ++i) {
        countMarks(f, view.sectors[i]);
    }
    f.reachesEnd = f.reachesEnd || view.endOfFile;
    for (int i = 0; i < view.walked; ++i) {
        const SectorEntry& s = view.sectors[i];
        f.reachesEnd =
            f.reachesEnd || s.pos + d88::kSectorHeaderSize + s.dataSize > listing.fileSize;
    }
    // The layout is the track's own: its walk up to where the next track starts, whether
    // or not another walk lists those records.
    Layout l;
    for (int i = 0; i < view.walked && view.sectors[i].pos < d.trackBoundary[t]; ++i) {
        addToLayout(l, f, view.sectors[i]);
    }
    f.trelkLayout = f.trelkLayout || l.trelk;
    addToGeometry(f.geometry, t, l);
}

}  // namespace

void readDiskFacts(ImageListing& listing) {
    static_assert(d88::kTrackCount <= 256, "a disk's walks fit one batch of walks");
    static TrackView view;
    std::vector<WalkSpan> spans;
    std::vector<std::int64_t> recordStarts;
    listing.facts.assign(listing.disks.size(), DiskFacts{});
    for (DiskEntry& d : listing.disks) {
        DiskFacts& f = listing.facts[static_cast<std::size_t>(d.index)];
        if (d.sameAs >= 0) {
            f = listing.facts[static_cast<std::size_t>(d.sameAs)];
            continue;
        }
        theImage.selectDisk(d.index);
        int firstWalk = -1, lastWalk = -1;
        for (int t = 0; t < d88::kTrackCount; ++t) {
            int walk = listing.walkOf[static_cast<std::size_t>(d.index * d88::kTrackCount + t)];
            if (walk >= 0) {
                firstWalk = firstWalk < 0 ? walk : firstWalk;
                lastWalk = walk;
            }
        }
        if (firstWalk < 0) {
            continue;
        }
        holdWalks(listing, firstWalk, lastWalk);
        // Where each track's records lie, and the facts as if no entry were stray.
        spans.clear();
        recordStarts.clear();
        for (int t = 0; t < d88::kTrackCount; ++t) {
            int walk = listing.walkOf[static_cast<std::size_t>(d.index * d88::kTrackCount + t)];
            if (walk < 0 || d.trackStarts[t] < 0) {
                continue;  // absent, or refused: the reader reads nothing from it
            }
            walkTrack(listing, d, t, view);
            WalkSpan span = {t, d.trackStarts[t], static_cast<int>(recordStarts.size()), 0,
                             d.trackStarts[t]};
            for (int i = 0; i < view.walked; ++i) {
                const SectorEntry& s = view.sectors[i];
                if (s.dataSize != d88::nominalLength(s.n)) {
                    break;
                }
                recordStarts.push_back(s.pos);
                ++span.sound;
                span.end = s.pos + d88::kSectorHeaderSize + s.dataSize;
            }
            spans.push_back(span);
            addTrack(listing, d, t, view, f);
        }
        findStrayEntries(d, spans, recordStarts);
        bool stray = false;
        for (int t = 0; t < d88::kTrackCount; ++t) {
            stray = stray || d.strayIn[t] >= 0;
        }
        if (!stray) {
            continue;
        }
        // Again without the stray entries, from the walks the batch still holds.
        f = DiskFacts{};
        setTrackBoundaries(d);
        for (int t = 0; t < d88::kTrackCount; ++t) {
            int walk = listing.walkOf[static_cast<std::size_t>(d.index * d88::kTrackCount + t)];
            if (walk < 0 || d.trackStarts[t] < 0 || d.strayIn[t] >= 0) {
                continue;  // a stray entry's headers are no sectors of the disk
            }
            walkTrack(listing, d, t, view);
            addTrack(listing, d, t, view, f);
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
