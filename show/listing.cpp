#include "show/listing.h"

#include <algorithm>
#include <array>
#include <queue>
#include <utility>

#include "image/image_file.h"
#include "image/sector_header.h"
#include "show/disk_name.h"
#include "tool/sector_runs.h"
#include "tool/tool_state.h"

namespace show {

namespace {

// The listing's own view of the file, open from readListing on, read past the cache.
ImageFile listingFile;

// A batch reads its headers at rising positions: through one window, each stretch of the
// file is read once a batch, in one call.
class HeaderWindow {
  public:
    void reset() { from = length = 0; }
    // False when the header is cut off by the end of the file.
    bool read(std::int64_t pos, std::uint8_t* header) {
        if (pos < from || pos + d88::kSectorHeaderSize > from + length) {
            from = pos;
            length = static_cast<std::int64_t>(listingFile.readUncached(pos, bytes, sizeof bytes));
        }
        if (pos + d88::kSectorHeaderSize > from + length) {
            return false;
        }
        std::copy(bytes + (pos - from), bytes + (pos - from) + d88::kSectorHeaderSize, header);
        return true;
    }

  private:
    std::uint8_t bytes[1 << 14];
    std::int64_t from = 0, length = 0;
};
HeaderWindow window;

// Walks are read in batches of consecutive listing walks, each batch's records front to
// back, so that walks over the same stretch of the file (side by side, or one walking on
// where another joined it) read each stretch of the file once a batch, however they
// interleave. Walks that stand on the same record form a group, which reads it once for
// all of them: from there on they walk the same records. A batch costs its walks' steps,
// a heap operation per record a group reads, and at most one read of each 16 KiB of the
// file.
constexpr int kBatchWalks = 256;                  // 1.1 MB of headers and steps at the most
constexpr int kWalkRoom = kMaxListedRecords + 1;  // one more, to know whether a walk goes on

// A step of a walk: the header it read, and the walk's next step. Positions follow from
// the start, header by header.
struct Step {
    int header;
    int next;  // -1 after the walk's last
};

struct Batch {
    int first = 0, count = 0;  // walks first to first + count - 1 of the listing
    // Reserved for the most a batch can read, touched only as far as its walks read.
    std::vector<std::array<std::uint8_t, d88::kSectorHeaderSize>> headers;
    std::vector<Step> steps;
    int got[kBatchWalks] = {};
    int walkFirst[kBatchWalks] = {}, walkLast[kBatchWalks] = {};  // each walk's steps
    int nextMember[kBatchWalks] = {};  // the next walk of its group, -1 after the last
};
Batch batch;

struct Group {
    int firstMember, lastMember;
};

// Each walk as the reader's listing walk takes it (readTrackRecords): up to kWalkRoom
// records, ending after the record whose count ends it at its step, or before a header
// cut off by the end of the file.
void readBatch(const ImageListing& listing, int first, int last = -1) {
    window.reset();
    std::size_t most = static_cast<std::size_t>(kBatchWalks) * kWalkRoom;
    batch.headers.clear();
    batch.headers.reserve(most);
    batch.steps.clear();
    batch.steps.reserve(most);
    batch.first = first;
    int walks = static_cast<int>(listing.walks.size());
    batch.count = std::min<int>(kBatchWalks, walks - first);
    // Held for a disk up to `last`: it ends with a disk, so that the next disk's batch
    // does not read its first walks again.
    while (last >= 0 && first + batch.count < walks && first + batch.count - 1 > last &&
           listing.walks[static_cast<std::size_t>(first + batch.count - 1)].disk ==
               listing.walks[static_cast<std::size_t>(first + batch.count)].disk) {
        --batch.count;
    }
    std::vector<Group> groups;                  // group i starts as walk i alone
    using Next = std::pair<std::int64_t, int>;  // a group's next header, and the group
    std::vector<Next> heap;
    for (int i = 0; i < batch.count; ++i) {
        const ImageListing::Walk& w = listing.walks[static_cast<std::size_t>(first + i)];
        std::int64_t start = listing.disks[static_cast<std::size_t>(w.disk)].trackStarts[w.track];
        batch.got[i] = 0;
        batch.walkFirst[i] = batch.walkLast[i] = batch.nextMember[i] = -1;
        groups.push_back({i, i});
        if (start >= 0) {
            heap.push_back({start, i});
        }
    }
    std::priority_queue<Next, std::vector<Next>, std::greater<Next>> next(std::greater<Next>(),
                                                                          std::move(heap));
    while (!next.empty()) {
        auto [pos, g] = next.top();
        next.pop();
        Group& group = groups[static_cast<std::size_t>(g)];
        for (;;) {
            // The groups that reach this record join it.
            while (!next.empty() && next.top().first == pos) {
                Group& other = groups[static_cast<std::size_t>(next.top().second)];
                batch.nextMember[group.lastMember] = other.firstMember;
                group.lastMember = other.lastMember;
                next.pop();
            }
            std::array<std::uint8_t, d88::kSectorHeaderSize> raw;
            if (!window.read(pos, raw.data())) {
                break;
            }
            int header = static_cast<int>(batch.headers.size());
            batch.headers.push_back(raw);
            SectorHeader h = parseSectorHeader(raw.data());
            // A listing ignores what a count of 0 does to a lookup.
            std::int64_t lastStep = recordTurn(h).lastStep;
            int kept = -1, keptLast = -1;
            for (int i = group.firstMember; i >= 0;) {
                int after = batch.nextMember[i];
                int step = static_cast<int>(batch.steps.size());
                batch.steps.push_back({header, -1});
                int& link = batch.walkLast[i] < 0
                                ? batch.walkFirst[i]
                                : batch.steps[static_cast<std::size_t>(batch.walkLast[i])].next;
                link = batch.walkLast[i] = step;
                if (batch.got[i]++ != lastStep && batch.got[i] < kWalkRoom) {
                    (keptLast < 0 ? kept : batch.nextMember[keptLast]) = i;
                    keptLast = i;
                }
                batch.nextMember[i] = -1;
                i = after;
            }
            if (kept < 0) {
                break;
            }
            group = {kept, keptLast};
            pos = nextRecordPos(pos, h);
            // It goes on by itself as long as no other group stands before it (one that
            // stands on its record joins it above).
            if (!next.empty() && next.top().first < pos) {
                next.push({pos, g});
                break;
            }
        }
    }
}

SectorEntry parseHeader(std::int64_t pos, const std::uint8_t* raw) {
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
    s.empty = std::all_of(raw, raw + d88::kSectorHeaderSize, [](std::uint8_t b) { return b == 0; });
    return s;
}

// The entries of the track table. The first track starts where the table ends: an
// offset below the header's end, on an entry boundary, makes the table shorter, and its
// later entries are that track's first bytes. Only entries wholly before their own value
// can be table entries (the data's bytes lie past it), so the smallest such value is the
// first track's start. A table shorter than the tracks trelk reads is not taken: trelk
// reads those entries as tracks, and so they are listed.
int tableLength(const std::int32_t* offsets) {
    std::int32_t first = 0;
    for (int t = 0; t < d88::kTrackCount; ++t) {
        std::int32_t v = offsets[t];
        if (v >= d88::kTrackTableOffset + 4 * (t + 1) && (first == 0 || v < first)) {
            first = v;
        }
    }
    if (first == 0 || first >= d88::kDiskHeaderSize || (first - d88::kTrackTableOffset) % 4 != 0) {
        return d88::kTrackCount;
    }
    int entries = (first - d88::kTrackTableOffset) / 4;
    return entries > lastTrackTrelkReads() ? entries : d88::kTrackCount;
}

void readDisk(ImageListing& listing, ImageFile& file, int index) {
    DiskEntry d = {};
    d.index = index;
    d.offset = theImage.getDiskOffset(index);
    d.sameAs = -1;
    theImage.selectDisk(index);
    d.nameBytes = theImage.getDiskName();
    d.name = diskNameText(d.nameBytes);
    d.mediaType = theImage.getMediaType();

    std::uint8_t header[d88::kDiskHeaderSize] = {};
    file.readUncached(d.offset, header, sizeof header);
    d.size = readLe32(header + d88::kDiskSizeOffset);
    d.writeProtect = header[d88::kWriteProtectOffset];
    d88::readTrackTable(header, d.trackOffsets);
    d.tableLength = tableLength(d.trackOffsets);
    for (int t = 0; t < d88::kTrackCount; ++t) {
        d.tracksPresent += isTrack(d, t);
        d.trackStarts[t] = theImage.getTrackStart(t);
        d.strayIn[t] = -1;
    }
    setTrackBoundaries(d);
    for (const DiskEntry& earlier : listing.disks) {
        if (earlier.offset == d.offset) {
            d.sameAs = earlier.index;  // the same bytes: listed once, under the first index
            break;
        }
    }
    listing.disks.push_back(d);
}

}  // namespace

bool readListing(ImageListing& listing) {
    ImageFile& file = listingFile;
    batch.count = 0;
    if (!file.open(listing.source.c_str())) {
        return false;
    }
    // What was read, which for a pipe is what the copy holds.
    listing.fileSize = file.size();
    listing.diskCount = theImage.getDiskCount();
    listing.disks.reserve(static_cast<std::size_t>(listing.diskCount));
    listing.walkOf.assign(static_cast<std::size_t>(listing.diskCount) * d88::kTrackCount, -1);
    std::vector<std::int64_t> starts;
    for (int i = 0; i < listing.diskCount; ++i) {
        readDisk(listing, file, i);
        const DiskEntry& d = listing.disks.back();
        if (d.sameAs >= 0) {
            continue;
        }
        for (int t = 0; t < d88::kTrackCount; ++t) {
            if (isTrack(d, t)) {
                listing.walkOf[static_cast<std::size_t>(i * d88::kTrackCount + t)] =
                    static_cast<int>(listing.walks.size());
                listing.walks.push_back({i, t});
                starts.push_back(d.trackStarts[t]);
            }
        }
    }
    for (DiskEntry& d : listing.disks) {
        d.runFirst = d.runLast = d.index;
        if (d.index > 0 && d.sameAs >= 0) {
            const DiskEntry& before = listing.disks[static_cast<std::size_t>(d.index - 1)];
            if (before.sameAs == d.sameAs) {
                d.runFirst = before.runFirst;
                listing.disks[static_cast<std::size_t>(d.runFirst)].runLast = d.index;
            }
        }
    }
    listing.joins.assign(listing.walks.size(), ListingJoin{});
    theImage.findListingJoins(starts.data(), static_cast<int>(starts.size()), kMaxListedRecords,
                              listing.joins.data());
    return true;
}

std::size_t readImageBytes(std::int64_t pos, std::uint8_t* dest, std::size_t length) {
    return listingFile.readUncached(pos, dest, length);
}

void walkTrack(const ImageListing& listing, const DiskEntry& disk, int track, TrackView& view) {
    view.index = track;
    view.offset = disk.trackOffsets[track];
    view.refused = disk.trackStarts[track] < 0;
    view.join = TrackJoin{};
    int walk = listing.walkOf[static_cast<std::size_t>(disk.index * d88::kTrackCount + track)];
    if (walk < batch.first || walk >= batch.first + batch.count) {
        readBatch(listing, walk);
    }
    int got = view.refused ? 0 : batch.got[walk - batch.first];
    int r = batch.walkFirst[walk - batch.first];
    view.pastCap = got > kMaxListedRecords;
    view.walked = view.pastCap ? kMaxListedRecords : got;
    std::int64_t pos = disk.trackStarts[track];
    for (int i = 0; i < view.walked; ++i) {
        const Step& step = batch.steps[static_cast<std::size_t>(r)];
        const std::uint8_t* raw = batch.headers[static_cast<std::size_t>(step.header)].data();
        view.sectors[i] = parseHeader(pos, raw);
        pos = nextRecordPos(pos, parseSectorHeader(raw));
        r = step.next;
    }
    // A walk that stops short of the room ends by the count rule on its last record, or
    // else at a header cut off by the end of the file.
    view.endOfFile =
        !view.refused && !view.pastCap &&
        (got == 0 || recordTurn(walkFields(view.sectors[got - 1])).lastStep != got - 1);
    view.listed = view.walked;
    const ListingJoin& j = listing.joins[static_cast<std::size_t>(walk)];
    if (!view.refused && j.earlier >= 0) {
        const ImageListing::Walk& earlier = listing.walks[static_cast<std::size_t>(j.earlier)];
        view.join = {earlier.disk, earlier.track, j.earlierStep, j.step};
        if (j.step < view.listed) {
            view.listed = static_cast<int>(j.step);
        }
    }
}

void setTrackBoundaries(DiskEntry& d) {
    std::int64_t diskEnd = d.offset + d.size;
    std::int64_t starts[d88::kTrackCount];
    int count = 0;
    for (int t = 0; t < d88::kTrackCount; ++t) {
        if (isTrack(d, t) && d.trackStarts[t] >= 0 && d.strayIn[t] < 0) {
            starts[count++] = d.trackStarts[t];
        }
    }
    std::sort(starts, starts + count);
    for (int t = 0; t < d88::kTrackCount; ++t) {
        const std::int64_t* next = std::upper_bound(starts, starts + count, d.trackStarts[t]);
        d.boundaryIsDiskEnd[t] = next == starts + count || *next >= diskEnd;
        d.trackBoundary[t] = d.boundaryIsDiskEnd[t] ? diskEnd : *next;
    }
}

void holdWalks(const ImageListing& listing, int first, int last) {
    if (first < batch.first || last >= batch.first + batch.count) {
        readBatch(listing, first, last);
    }
}

int lastTrackTrelkReads() {
    int last = 0;
    for (const SectorRun& run : kPlannedRuns) {
        // The run's pieces, the first track's share of them, and the tracks after it.
        std::int64_t piece = d88::nominalLength(run.n);
        std::int64_t pieces = (run.length + piece - 1) / piece;
        std::int64_t perTrack = run.lastSector - run.firstSector + 1;
        std::int64_t onFirst = run.r > run.lastSector ? pieces : run.lastSector - run.r + 1;
        std::int64_t after = pieces > onFirst ? (pieces - onFirst + perTrack - 1) / perTrack : 0;
        last = std::max<int>(last, run.track + static_cast<int>(after));
    }
    return last;
}

}  // namespace show
