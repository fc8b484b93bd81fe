#include "show/anomalies.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "show/listing.h"

namespace show {

namespace {

NotedRecord notedRecord(const SectorEntry& s) {
    return {s.pos, s.dataSize, static_cast<std::uint8_t>(s.r), static_cast<std::uint8_t>(s.n)};
}

long long ll(std::int64_t v) {
    return static_cast<long long>(v);
}

std::int64_t recordEnd(const SectorEntry& s) {
    return s.pos + d88::kSectorHeaderSize + s.dataSize;
}

std::uint32_t idOf(const SectorEntry& s) {
    return static_cast<std::uint32_t>(s.c | s.h << 8 | s.r << 16) | static_cast<std::uint32_t>(s.n)
                                                                        << 24;
}

// A size field as its 32 bits say it, and where the reader takes it as negative, as
// the reader does: "0xffffffff (-1 as the reader takes it)".
std::string sizeText(const DiskEntry& d) {
    char text[64];
    int n = std::snprintf(text, sizeof text, "0x%08x", sizeFieldBits(d));
    if (d.size < 0) {
        std::snprintf(text + n, sizeof text - static_cast<std::size_t>(n),
                      " (%d as the reader takes it)", d.size);
    }
    return text;
}

// The IDs that the records before a count of 0 carry more than once, ascending, into
// `dups` when given; returns how many.
int duplicateIds(const TrackView& t, int zeroAt, std::uint32_t* dups) {
    // Sorting a copy keeps this linear-logarithmic even on a long walk.
    std::uint32_t ids[kMaxListedRecords];
    for (int i = 0; i < zeroAt; ++i) {
        ids[i] = idOf(t.sectors[i]);
    }
    std::sort(ids, ids + zeroAt);
    int count = 0;
    for (int i = 1; i < zeroAt; ++i) {
        if (ids[i] == ids[i - 1] && (i < 2 || ids[i - 2] != ids[i])) {
            if (dups != nullptr) {
                dups[count] = ids[i];
            }
            ++count;
        }
    }
    return count;
}

// A disk's notes, kept until its last track, so that a note that goes on over the next
// tracks grows its range instead of repeating. The notes whose range ends at the last
// track are kept sorted by kind and text, so that a new note finds the one it continues
// by a binary search, whatever the number of notes.
struct DiskNotes {
    std::vector<Anomaly> notes;
    std::vector<std::size_t> open;  // notes whose range ends at the last track seen, sorted
    std::vector<std::size_t> nextOpen;
    int track = -1;  // the track notes are now made for
};

int compareNote(const Anomaly& a, const char* kind, const std::string& text) {
    int byKind = std::strcmp(a.kind, kind);
    return byKind != 0 ? byKind : a.text.compare(text);
}

void add(DiskNotes& notes, const char* kind, int disk, int track, const char* format, ...)
    __attribute__((format(printf, 5, 6)));

void add(DiskNotes& notes, const char* kind, int disk, int track, const char* format, ...) {
    char buffer[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    std::string text = buffer;
    if (track >= 0) {
        // Of equal open notes, the first one not yet continued on this track.
        auto at = std::lower_bound(
            notes.open.begin(), notes.open.end(), 0,
            [&](std::size_t i, int) { return compareNote(notes.notes[i], kind, text) < 0; });
        for (; at != notes.open.end() && compareNote(notes.notes[*at], kind, text) == 0; ++at) {
            Anomaly& a = notes.notes[*at];
            if (a.lastTrack == track - 1) {
                a.lastTrack = track;
                notes.nextOpen.push_back(*at);
                return;
            }
        }
        notes.nextOpen.push_back(notes.notes.size());
    }
    notes.notes.push_back({kind, disk, track, track, std::move(text)});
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
    // Stable: of equal notes, the earlier one is continued first, as they were made.
    std::stable_sort(notes.nextOpen.begin(), notes.nextOpen.end(),
                     [&](std::size_t a, std::size_t b) {
                         const Anomaly& x = notes.notes[b];
                         return compareNote(notes.notes[a], x.kind, x.text) < 0;
                     });
    notes.open.swap(notes.nextOpen);
}

// In the order the notes are given: a record's notes in record order, then the track's.
void trackNotes(DiskNotes& notes, const ImageListing& listing, const DiskEntry& d, int t,
                const TrackFacts& f, const AnomalyFacts& facts) {
    int disk = d.index;
    if (f.refused) {
        // Without the offset, so that a run of such tracks is one note; the track listing
        // and the JSON give each offset.
        add(notes, "track-offset", disk, t,
            "its offset is beyond the disk size %s; the reader skips it", sizeText(d).c_str());
        return;
    }
    if (f.strayIn >= 0) {
        // Its text names its own track: the text layout leads it with the disk alone.
        add(notes, "stray-entry", disk, t,
            "track %d's offset 0x%x points inside track %d's records", t,
            static_cast<unsigned>(d.trackOffsets[t]), f.strayIn);
        return;
    }
    if (f.inHeader) {
        add(notes, "track-in-header", disk, t, "offset 0x%x lies inside the disk header",
            static_cast<unsigned>(d.trackOffsets[t]));
    }
    if (f.empty) {
        add(notes, "empty-track", disk, t, "no sector header before the end of the file");
        return;
    }
    if (f.emptyRecords) {
        return;  // an unused track: a lookup ends at once, and there is nothing to find
    }
    // Each of these is at most one record; they come in the order of their records.
    struct RecordNote {
        int record;
        int which;
    };
    RecordNote order[3] = {{f.zeroAt, 0}, {f.cutRecord, 1}, {f.pastTrackRecord, 2}};
    std::stable_sort(order, order + 3,
                     [](const RecordNote& a, const RecordNote& b) { return a.record < b.record; });
    for (const RecordNote& n : order) {
        if (n.record < 0) {
            continue;
        }
        if (n.which == 0) {
            add(notes, "count-zero", disk, t,
                "record %d has a sector count of 0; a lookup ends there", n.record);
        } else if (n.which == 1) {
            const NotedRecord& s = f.cut;
            add(notes, "data-cut-off", disk, t,
                "sector R %d at 0x%llx has %lld of its %d data byte%s before the end of the file",
                s.r, ll(s.pos),
                ll(std::max<std::int64_t>(0, listing.fileSize - s.pos - d88::kSectorHeaderSize)),
                s.dataSize, s.dataSize == 1 ? "" : "s");
        } else {
            add(notes, "walk-past-track", disk, t, "the walk runs past %s at 0x%llx (record %d)",
                d.boundaryIsDiskEnd[t] ? "the end of the disk" : "the start of the next track",
                ll(d.trackBoundary[t]), n.record);
        }
    }
    if (f.badSizes > 0) {
        add(notes, "data-size", disk, t,
            "%d record%s whose data size is not 128 << N, first R %d: N %d, size %d", f.badSizes,
            f.badSizes == 1 ? "" : "s", f.bad.r, f.bad.n, f.bad.dataSize);
    }
    if (f.mismatch) {
        add(notes, "count-mismatch", disk, t,
            "counts disagree: the first header says %d, the walk lists %d%s%s", f.firstCount,
            f.walked, f.endOfFile ? " to the end of the file" : "",
            f.countsDiffer ? ", headers differ" : "");
    }
    if (f.runaway) {
        add(notes, "runaway-walk", disk, t,
            "the walk goes on past %d records; the listing stops there", kMaxListedRecords);
    }
    if (f.dupCount == 0) {
        return;
    }
    static TrackView view;
    static std::uint32_t walkedAgain[kMaxListedRecords];
    const std::uint32_t* dups = walkedAgain;
    int count = f.dupCount;
    if (f.dupFrom >= 0) {
        dups = facts.dupIds.data() + f.dupFrom;
    } else {
        walkTrack(listing, d, t, view);
        count = duplicateIds(view, f.zeroAt >= 0 ? f.zeroAt : view.walked, walkedAgain);
    }
    for (int i = 0; i < count; ++i) {
        std::uint32_t id = dups[i];
        add(notes, "duplicate-id", disk, t,
            "sector ID C %u H %u R %u N %u appears more than once; a lookup finds the first",
            id & 0xFF, (id >> 8) & 0xFF, (id >> 16) & 0xFF, id >> 24);
    }
}

}  // namespace

void noteTrack(const ImageListing& listing, const DiskEntry& d, const TrackView& t,
               AnomalyFacts& facts) {
    int walk = listing.walkOf[static_cast<std::size_t>(d.index * d88::kTrackCount + t.index)];
    if (walk < 0) {
        return;
    }
    TrackFacts& f = facts.tracks[static_cast<std::size_t>(walk)];
    f = TrackFacts{};
    f.refused = t.refused;
    f.strayIn = d.strayIn[t.index];
    if (f.refused || f.strayIn >= 0) {
        return;
    }
    f.inHeader = t.offset < d88::kTrackTableOffset + 4 * d.tableLength;
    f.empty = t.walked == 0;
    if (f.empty) {
        return;
    }
    const SectorEntry* secs = t.sectors;
    int walked = t.walked;
    f.walked = walked;
    f.endOfFile = t.endOfFile;
    f.firstCount = secs[0].count;
    // A lookup ends at a count of 0 before it compares the ID: notes on what a lookup
    // meets are about the records before it.
    int zeroAt = walked;
    std::int64_t boundary = d.trackBoundary[t.index];
    int own = 0, ownEmpty = 0;
    for (int i = 0; i < walked && secs[i].pos < boundary; ++i) {
        ++own;
        ownEmpty += secs[i].empty;
    }
    f.emptyRecords = own > 0 && ownEmpty == own;
    for (int i = 0; i < walked; ++i) {
        const SectorEntry& s = secs[i];
        f.countsDiffer = f.countsDiffer || s.count != secs[0].count;
        if (recordTurn(walkFields(s)).endsLookup && zeroAt == walked) {
            zeroAt = i;
            f.zeroAt = i;
        }
        if (!s.empty && s.dataSize != d88::nominalLength(s.n) && f.badSizes++ == 0) {
            f.firstBadSize = i;
            f.bad = notedRecord(s);
        }
        if (recordEnd(s) > listing.fileSize && f.cutRecord < 0) {
            f.cutRecord = i;
            f.cut = notedRecord(s);
        }
        if (i < zeroAt && recordEnd(s) > boundary && f.pastTrackRecord < 0) {
            f.pastTrackRecord = i;
        }
    }
    f.mismatch = f.countsDiffer || (!t.pastCap && secs[0].count != walked);
    f.runaway = t.pastCap && zeroAt == walked;
    static std::uint32_t dups[kMaxListedRecords];
    f.dupCount = duplicateIds(t, zeroAt, dups);
    std::size_t count = static_cast<std::size_t>(f.dupCount);
    if (count > 0 && facts.dupIds.size() + count <= AnomalyFacts::kMostDupIds) {
        f.dupFrom = static_cast<int>(facts.dupIds.size());
        facts.dupIds.insert(facts.dupIds.end(), dups, dups + count);
    }
}

int listAnomalies(const ImageListing& listing, const AnomalyFacts& facts,
                  void (*emit)(const Anomaly&)) {
    int count = 0;
    DiskNotes notes;
    for (const DiskEntry& d : listing.disks) {
        notes = DiskNotes{};
        if (d.sameAs >= 0) {
            // A disk counted again has the notes of the one it repeats; a run of them, one.
            if (d.runFirst == d.index) {
                add(notes, "same-disk", d.index, -1, "the same as disk %d", d.sameAs);
                notes.notes.back().lastDisk = d.runLast;
            }
        } else if (d.size < d88::kDiskHeaderSize) {
            std::int64_t next = d.offset + d.size;
            char where[64];
            if (d.size == 0) {
                std::snprintf(where, sizeof where, "the next disk is read at the same offset");
            } else if (next < 0) {
                std::snprintf(where, sizeof where, "the next would start before the file");
            } else {
                std::snprintf(where, sizeof where, "the next disk is read at 0x%llx", ll(next));
            }
            add(notes, "disk-size", d.index, -1, "size field %s is smaller than the header; %s",
                sizeText(d).c_str(), where);
        }
        if (d.sameAs < 0 && d.offset + d.size > listing.fileSize) {
            add(notes, "disk-past-file", d.index, -1,
                "its size runs %lld byte%s past the end of the file",
                ll(d.offset + d.size - listing.fileSize),
                d.offset + d.size - listing.fileSize == 1 ? "" : "s");
        }
        for (int t = 0; t < d88::kTrackCount && d.sameAs < 0; ++t) {
            int walk = listing.walkOf[static_cast<std::size_t>(d.index * d88::kTrackCount + t)];
            if (walk < 0) {
                continue;
            }
            startTrack(notes, t);
            trackNotes(notes, listing, d, t, facts.tracks[static_cast<std::size_t>(walk)], facts);
            endTrack(notes);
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
    // A size field of 0 or less counts no further bytes: the note on it says where the
    // next disk is read.
    bool onward = listing.diskCount == 0 || listing.disks.back().size > 0;
    if (listing.diskCount == d88::kMaxDisks && onward &&
        after + d88::kDiskHeaderSize <= listing.fileSize) {
        add(notes, "too-many-disks", -1, -1,
            "the file holds more than %d disks; the rest from 0x%llx is not read", d88::kMaxDisks,
            ll(after));
    } else if (onward && after < listing.fileSize) {
        add(notes, "trailing-bytes", -1, -1,
            "%lld byte%s from 0x%llx %s too short for a disk header and %s not read",
            ll(listing.fileSize - after), listing.fileSize - after == 1 ? "" : "s", ll(after),
            listing.fileSize - after == 1 ? "is" : "are",
            listing.fileSize - after == 1 ? "is" : "are");
    }
    for (const Anomaly& a : notes.notes) {
        emit(a);
        ++count;
    }
    return count;
}

}  // namespace show
