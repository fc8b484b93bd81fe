#include "show/anomalies.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "show/listing.h"
#include "tool/tool_state.h"

namespace show {

namespace {

long long ll(std::int64_t v) {
    return static_cast<long long>(v);
}

// A disk's notes, kept until its last track, so that a note that goes on over the next
// tracks grows its range instead of repeating.
struct DiskNotes {
    std::vector<Anomaly> notes;
    std::vector<std::size_t> open;  // notes whose range ends at the last track seen
    std::vector<std::size_t> nextOpen;
    int track = -1;  // the track notes are now made for
};

void add(DiskNotes& notes, const char* kind, int disk, int track, const char* format, ...)
    __attribute__((format(printf, 5, 6)));

void add(DiskNotes& notes, const char* kind, int disk, int track, const char* format, ...) {
    char text[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (track >= 0) {
        for (std::size_t i : notes.open) {
            Anomaly& a = notes.notes[i];
            if (a.lastTrack == track - 1 && std::strcmp(a.kind, kind) == 0 && a.text == text) {
                a.lastTrack = track;
                notes.nextOpen.push_back(i);
                return;
            }
        }
        notes.nextOpen.push_back(notes.notes.size());
    }
    notes.notes.push_back({kind, disk, track, track, text});
}

// The notes of one track are made between these two.
void startTrack(DiskNotes& notes, int track) {
    if (track != notes.track + 1) {
        notes.open.clear();  // a gap ends every range
    }
    notes.track = track;
    notes.nextOpen.clear();
}

void endTrack(DiskNotes& notes) {
    notes.open.swap(notes.nextOpen);
}

std::int64_t nominalLength(int n) {
    return n < 24 ? std::int64_t{128} << n : std::int64_t{1} << 31;
}

std::int64_t recordEnd(const SectorEntry& s) {
    return s.pos + d88::kSectorHeaderSize + s.dataSize;
}

void noteRecords(DiskNotes& notes, const ImageListing& listing, int disk, const TrackView& t,
                 std::int64_t boundary, bool boundaryIsDiskEnd) {
    const SectorEntry* secs = t.sectors;
    int walked = t.walked;
    // A lookup ends at a count of 0 before it compares the ID: notes on what a lookup
    // meets are about the records before it.
    int zeroAt = walked;
    for (int i = 0; i < walked; ++i) {
        if (secs[i].count == 0) {
            zeroAt = i;
            break;
        }
    }
    bool countsDiffer = false, pastTrack = false;
    int badSize = 0, firstBad = -1;
    for (int i = 0; i < walked; ++i) {
        const SectorEntry& s = secs[i];
        countsDiffer = countsDiffer || s.count != secs[0].count;
        if (i == zeroAt) {
            add(notes, "count-zero", disk, t.index,
                "record %d has a sector count of 0; a lookup ends there", i);
        }
        if (s.dataSize != nominalLength(s.n) && badSize++ == 0) {
            firstBad = i;
        }
        if (recordEnd(s) > listing.fileSize) {
            add(notes, "data-cut-off", disk, t.index,
                "sector R %d at 0x%llx has %lld of its %d data bytes before the end of the file",
                s.r, ll(s.pos),
                ll(std::max<std::int64_t>(0, listing.fileSize - s.pos - d88::kSectorHeaderSize)),
                s.dataSize);
        }
        if (i < zeroAt && recordEnd(s) > boundary && !pastTrack) {
            pastTrack = true;
            add(notes, "walk-past-track", disk, t.index,
                "the walk runs past %s at 0x%llx (record %d)",
                boundaryIsDiskEnd ? "the end of the disk" : "the start of the next track",
                ll(boundary), i);
        }
    }
    if (badSize > 0) {
        const SectorEntry& s = secs[firstBad];
        add(notes, "data-size", disk, t.index,
            "%d record(s) whose data size is not 128 << N, first R %d: N %d, size %d", badSize, s.r,
            s.n, s.dataSize);
    }
    if (countsDiffer || (!t.pastCap && secs[0].count != walked)) {
        add(notes, "count-mismatch", disk, t.index,
            "counts disagree: the first header says %d, the walk lists %d%s%s", secs[0].count,
            walked, t.endOfFile ? " to the end of the file" : "",
            countsDiffer ? ", headers differ" : "");
    }
    if (t.pastCap && zeroAt == walked) {
        add(notes, "runaway-walk", disk, t.index,
            "the walk goes on past %d records; the listing stops there", kMaxListedRecords);
    }
    // Sorting a copy keeps this linear-logarithmic even on a long walk.
    std::uint32_t ids[kMaxListedRecords];
    for (int i = 0; i < zeroAt; ++i) {
        ids[i] = static_cast<std::uint32_t>(secs[i].c | secs[i].h << 8 | secs[i].r << 16 |
                                            static_cast<std::uint32_t>(secs[i].n) << 24);
    }
    std::sort(ids, ids + zeroAt);
    for (int i = 1; i < zeroAt; ++i) {
        if (ids[i] == ids[i - 1] && (i < 2 || ids[i - 2] != ids[i])) {
            std::uint32_t id = ids[i];
            add(notes, "duplicate-id", disk, t.index,
                "sector ID C %u H %u R %u N %u appears more than once; a lookup finds the first",
                id & 0xFF, (id >> 8) & 0xFF, (id >> 16) & 0xFF, id >> 24);
        }
    }
}

void noteTracks(DiskNotes& notes, const ImageListing& listing, const DiskEntry& d) {
    theImage.selectDisk(d.index);
    // Where each track's records should end: the next track's start, else the disk's end.
    std::int64_t diskEnd = d.offset + d.size;
    std::vector<std::int64_t> starts;
    for (int t = 0; t < d88::kTrackCount; ++t) {
        if (d.trackOffsets[t] != 0 && d.trackStarts[t] >= 0) {
            starts.push_back(d.trackStarts[t]);
        }
    }
    std::sort(starts.begin(), starts.end());
    static TrackView view;
    for (int t = 0; t < d88::kTrackCount; ++t) {
        if (d.trackOffsets[t] == 0) {
            continue;
        }
        startTrack(notes, t);
        walkTrack(listing, d, t, view);
        if (view.refused) {
            add(notes, "track-offset", d.index, t,
                "offset 0x%x is beyond the disk size 0x%x; the reader skips it",
                static_cast<unsigned>(view.offset), static_cast<unsigned>(d.size));
        } else {
            if (view.offset < d88::kDiskHeaderSize) {
                add(notes, "track-in-header", d.index, t, "offset 0x%x lies inside the disk header",
                    static_cast<unsigned>(view.offset));
            }
            if (view.walked == 0) {
                add(notes, "empty-track", d.index, t,
                    "no sector header before the end of the file");
            } else {
                std::int64_t start = d.trackStarts[t];
                auto next = std::upper_bound(starts.begin(), starts.end(), start);
                bool atDiskEnd = next == starts.end() || *next >= diskEnd;
                noteRecords(notes, listing, d.index, view, atDiskEnd ? diskEnd : *next, atDiskEnd);
            }
        }
        endTrack(notes);
    }
}

}  // namespace

int listAnomalies(const ImageListing& listing, void (*emit)(const Anomaly&)) {
    int count = 0;
    DiskNotes notes;
    for (const DiskEntry& d : listing.disks) {
        notes = DiskNotes{};
        if (d.size < d88::kDiskHeaderSize) {
            add(notes, "disk-size", d.index, -1,
                "size field %d is smaller than the header; the next disk is read at 0x%llx", d.size,
                ll(d.offset + d.size));
        }
        if (d.offset + d.size > listing.fileSize) {
            add(notes, "disk-past-file", d.index, -1,
                "its size runs %lld bytes past the end of the file",
                ll(d.offset + d.size - listing.fileSize));
        }
        if (d.sameAs < 0) {
            noteTracks(notes, listing, d);
        }
        for (const Anomaly& a : notes.notes) {
            emit(a);
            ++count;
        }
    }
    // Where the reader looked for one more disk.
    std::int64_t after = 0;
    if (listing.diskCount > 0) {
        const DiskEntry& last = listing.disks.back();
        after = last.offset + last.size;
    }
    notes = DiskNotes{};
    if (listing.diskCount == d88::kMaxDisks && after >= 0 &&
        after + d88::kDiskHeaderSize <= listing.fileSize) {
        add(notes, "too-many-disks", -1, -1,
            "the file holds more than %d disks; the rest from 0x%llx is not read", d88::kMaxDisks,
            ll(after));
    } else if (after >= 0 && after < listing.fileSize) {
        add(notes, "trailing-bytes", -1, -1,
            "%lld bytes from 0x%llx are too short for a disk header and are not read",
            ll(listing.fileSize - after), ll(after));
    }
    for (const Anomaly& a : notes.notes) {
        emit(a);
        ++count;
    }
    return count;
}

}  // namespace show
