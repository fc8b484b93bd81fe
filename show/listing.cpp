#include "show/listing.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "image/d88_format.h"
#include "image/image_file.h"
#include "show/disk_name.h"
#include "tool/tool_state.h"

namespace show {

namespace {

void note(ImageReport& report, const char* kind, int disk, int track, const char* format, ...)
    __attribute__((format(printf, 5, 6)));

void note(ImageReport& report, const char* kind, int disk, int track, const char* format, ...) {
    char text[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    report.anomalies.push_back({kind, disk, track, text});
}

long long ll(std::int64_t v) {
    return static_cast<long long>(v);
}

SectorEntry parseHeader(const std::uint8_t* raw, std::int64_t pos) {
    SectorEntry s;
    s.pos = pos;
    s.c = raw[d88::kSectorIdC];
    s.h = raw[d88::kSectorIdH];
    s.r = raw[d88::kSectorIdR];
    s.n = raw[d88::kSectorIdN];
    s.count = readLe16(raw + d88::kSectorCountOffset);
    s.density = raw[d88::kDensityOffset];
    s.deleted = raw[d88::kDeletedMarkOffset];
    s.status = raw[d88::kStatusOffset];
    s.dataSize = readLe16(raw + d88::kDataSizeOffset);
    return s;
}

// Walks a track as the reader lists it: a header, its data, and so on until the header
// whose place equals its own count, the end of the file, or the listing's limit.
void walkTrack(ImageFile& file, std::int64_t start, TrackEntry& track) {
    std::int64_t pos = start;
    for (int i = 0;; ++i) {
        if (i == kMaxListedRecords) {
            track.capped = true;
            return;
        }
        std::uint8_t raw[d88::kSectorHeaderSize];
        if (file.read(pos, raw, sizeof raw) < sizeof raw) {
            track.endOfFile = true;
            return;
        }
        SectorEntry s = parseHeader(raw, pos);
        track.sectors.push_back(s);
        pos += d88::kSectorHeaderSize + s.dataSize;
        if (i == s.count - 1) {
            return;
        }
    }
}

std::int64_t nominalLength(int n) {
    return n < 24 ? std::int64_t{128} << n : std::int64_t{1} << 31;
}

void checkTrack(ImageReport& report, int disk, const TrackEntry& t, std::int64_t boundary,
                bool boundaryIsDiskEnd) {
    const auto& secs = t.sectors;
    if (secs.empty()) {
        note(report, "empty-track", disk, t.index, "no sector header before the end of the file");
        return;
    }
    bool countsDiffer = false, zeroCount = false, pastTrack = false;
    int badSize = 0, firstBad = -1;
    for (std::size_t i = 0; i < secs.size(); ++i) {
        const SectorEntry& s = secs[i];
        countsDiffer = countsDiffer || s.count != secs[0].count;
        if (s.count == 0 && !zeroCount) {
            zeroCount = true;
            note(report, "count-zero", disk, t.index,
                 "record %zu has a sector count of 0; a lookup ends there", i);
        }
        if (s.dataSize != nominalLength(s.n)) {
            if (badSize++ == 0) {
                firstBad = static_cast<int>(i);
            }
        }
        std::int64_t end = s.pos + d88::kSectorHeaderSize + s.dataSize;
        if (end > report.fileSize) {
            note(report, "data-cut-off", disk, t.index,
                 "sector R %d at 0x%llx has %lld of its %d data bytes before the end "
                 "of the file",
                 s.r, ll(s.pos),
                 ll(std::max<std::int64_t>(0, report.fileSize - s.pos - d88::kSectorHeaderSize)),
                 s.dataSize);
        }
        if (end > boundary && !pastTrack) {
            pastTrack = true;
            note(report, "walk-past-track", disk, t.index,
                 "the walk runs past %s at 0x%llx (record %zu)",
                 boundaryIsDiskEnd ? "the end of the disk" : "the start of the next track",
                 ll(boundary), i);
        }
    }
    if (badSize > 0) {
        const SectorEntry& s = secs[static_cast<std::size_t>(firstBad)];
        note(report, "data-size", disk, t.index,
             "%d record(s) whose data size is not 128 << N, first R %d: N %d, size %d", badSize,
             s.r, s.n, s.dataSize);
    }
    if (countsDiffer || (!t.capped && secs[0].count != static_cast<int>(secs.size()))) {
        note(report, "count-mismatch", disk, t.index,
             "counts disagree: the first header says %d, the walk lists %zu%s%s", secs[0].count,
             secs.size(), t.endOfFile ? " to the end of the file" : "",
             countsDiffer ? ", headers differ" : "");
    }
    if (t.capped) {
        note(report, "runaway-walk", disk, t.index,
             "the walk goes on past %d records; the listing stops there", kMaxListedRecords);
    }
    // Sorting a copy keeps this linear-logarithmic even on a long walk.
    std::vector<std::uint32_t> ids;
    ids.reserve(secs.size());
    for (const SectorEntry& s : secs) {
        ids.push_back(static_cast<std::uint32_t>(s.c | s.h << 8 | s.r << 16 | s.n << 24));
    }
    std::sort(ids.begin(), ids.end());
    for (std::size_t i = 1; i < ids.size(); ++i) {
        if (ids[i] == ids[i - 1] && (i < 2 || ids[i - 2] != ids[i])) {
            std::uint32_t id = ids[i];
            note(report, "duplicate-id", disk, t.index,
                 "sector ID C %u H %u R %u N %u appears more than once; a lookup "
                 "finds the first",
                 id & 0xFF, (id >> 8) & 0xFF, (id >> 16) & 0xFF, id >> 24);
        }
    }
}

void listDisk(ImageReport& report, ImageFile& file, int index) {
    DiskEntry d = {};
    d.index = index;
    d.offset = theImage.getDiskOffset(index);
    d.sameAs = -1;
    theImage.selectDisk(index);
    d.nameBytes = theImage.getDiskName();
    d.name = diskNameText(d.nameBytes);
    d.mediaType = theImage.getMediaType();

    std::uint8_t header[d88::kDiskHeaderSize] = {};
    file.read(d.offset, header, sizeof header);
    d.size = readLe32(header + d88::kDiskSizeOffset);
    d.writeProtect = header[d88::kWriteProtectOffset];
    std::int32_t offsets[d88::kTrackCount];
    for (int t = 0; t < d88::kTrackCount; ++t) {
        offsets[t] = readLe32(header + d88::kTrackTableOffset + 4 * t);
        d.tracksPresent += offsets[t] != 0;
    }
    for (const DiskEntry& earlier : report.disks) {
        if (earlier.offset == d.offset) {
            d.sameAs = earlier.index;
            break;
        }
    }
    if (d.size < d88::kDiskHeaderSize) {
        note(report, "disk-size", index, -1,
             "size field %d is smaller than the header; the next disk is read at 0x%llx", d.size,
             ll(d.offset + d.size));
    }
    if (d.offset + d.size > report.fileSize) {
        note(report, "disk-past-file", index, -1,
             "its size runs %lld bytes past the end of the file",
             ll(d.offset + d.size - report.fileSize));
    }
    if (d.sameAs >= 0) {
        report.disks.push_back(d);  // the same bytes: listed once, under the first index
        return;
    }

    // Where each track's records should end: the next track's start, else the disk's end.
    std::int64_t diskEnd = d.offset + d.size;
    std::vector<std::int64_t> starts;
    for (int t = 0; t < d88::kTrackCount; ++t) {
        if (offsets[t] != 0 && offsets[t] <= d.size && d.offset + offsets[t] >= 0) {
            starts.push_back(d.offset + offsets[t]);
        }
    }
    std::sort(starts.begin(), starts.end());
    for (int t = 0; t < d88::kTrackCount; ++t) {
        if (offsets[t] == 0) {
            continue;
        }
        TrackEntry tr = {};
        tr.index = t;
        tr.offset = offsets[t];
        std::int64_t start = d.offset + offsets[t];
        if (offsets[t] > d.size || start < 0) {
            tr.refused = true;
            note(report, "track-offset", index, t,
                 "offset 0x%x is beyond the disk size 0x%x; the reader skips it",
                 static_cast<unsigned>(offsets[t]), static_cast<unsigned>(d.size));
            d.tracks.push_back(tr);
            continue;
        }
        if (offsets[t] < d88::kDiskHeaderSize) {
            note(report, "track-in-header", index, t, "offset 0x%x lies inside the disk header",
                 static_cast<unsigned>(offsets[t]));
        }
        walkTrack(file, start, tr);
        auto next = std::upper_bound(starts.begin(), starts.end(), start);
        bool atDiskEnd = next == starts.end() || *next >= diskEnd;
        std::int64_t boundary = atDiskEnd ? diskEnd : *next;
        checkTrack(report, index, tr, boundary, atDiskEnd);
        d.tracks.push_back(tr);
    }
    report.disks.push_back(d);
}

}  // namespace

bool makeListing(ImageReport& report) {
    struct stat st;
    ImageFile file;
    if (stat(report.path.c_str(), &st) != 0 || !file.open(report.path.c_str())) {
        return false;
    }
    report.fileSize = st.st_size;
    report.diskCount = theImage.getDiskCount();
    for (int i = 0; i < report.diskCount; ++i) {
        listDisk(report, file, i);
    }
    // Where the reader looked for one more disk.
    std::int64_t after = 0;
    if (report.diskCount > 0) {
        const DiskEntry& last = report.disks.back();
        after = last.offset + last.size;
    }
    if (report.diskCount == d88::kMaxDisks && after >= 0 &&
        after + d88::kDiskHeaderSize <= report.fileSize) {
        note(report, "too-many-disks", -1, -1,
             "the file holds more than %d disks; the rest from 0x%llx is not read", d88::kMaxDisks,
             ll(after));
    } else if (after >= 0 && after < report.fileSize) {
        note(report, "trailing-bytes", -1, -1,
             "%lld bytes from 0x%llx are too short for a disk header and are not read",
             ll(report.fileSize - after), ll(after));
    }
    return true;
}

}  // namespace show
