#include "show/listing.h"

#include <sys/stat.h>

#include <algorithm>
#include <memory>
#include <queue>
#include <utility>

#include "image/image_file.h"
#include "image/sector_header.h"
#include "show/disk_name.h"
#include "tool/tool_state.h"

namespace show {

namespace {

// The listing's own view of the file, open from readListing on.
ImageFile listingFile;

// Walks are read in batches of consecutive listing walks, each batch's records front to
// back, so that walks over the same stretch of the file (side by side, or one walking on
// where another joined it) read each block of the cache once a batch, however they
// interleave. A batch costs its walks' records and at most one fetch of each block.
constexpr int kBatchWalks = 1024;
constexpr int kWalkRoom = kMaxListedRecords + 1;  // one more, to know whether a walk goes on

struct Batch {
    int first = 0, count = 0;  // walks first to first + count - 1 of the listing
    // kWalkRoom headers a walk; their positions follow from the start, header by header.
    std::unique_ptr<std::uint8_t[][d88::kSectorHeaderSize]> headers;
    int got[kBatchWalks] = {};
};
Batch batch;

// Each walk as the reader's listing walk takes it (readTrackRecords): up to kWalkRoom
// records, ending after the record whose count ends it at its step, or before a header
// cut off by the end of the file.
void readBatch(const ImageListing& listing, int first) {
    if (!batch.headers) {
        // Not zeroed: only what a walk reads is ever looked at.
        batch.headers.reset(new std::uint8_t[static_cast<std::size_t>(kBatchWalks) * kWalkRoom]
                                            [d88::kSectorHeaderSize]);
    }
    batch.first = first;
    batch.count = std::min<int>(kBatchWalks, static_cast<int>(listing.walks.size()) - first);
    using Next = std::pair<std::int64_t, int>;  // a walk's next header, and the walk
    std::vector<Next> heap;
    heap.reserve(static_cast<std::size_t>(batch.count));
    for (int i = 0; i < batch.count; ++i) {
        const ImageListing::Walk& w = listing.walks[static_cast<std::size_t>(first + i)];
        std::int64_t start = listing.disks[static_cast<std::size_t>(w.disk)].trackStarts[w.track];
        batch.got[i] = 0;
        if (start >= 0) {
            heap.push_back({start, i});
        }
    }
    std::priority_queue<Next, std::vector<Next>, std::greater<Next>> next(std::greater<Next>(),
                                                                          std::move(heap));
    while (!next.empty()) {
        auto [pos, i] = next.top();
        next.pop();
        std::uint8_t* raw = batch.headers[static_cast<std::size_t>(i) * kWalkRoom +
                                          static_cast<std::size_t>(batch.got[i])];
        if (listingFile.read(pos, raw, d88::kSectorHeaderSize) < d88::kSectorHeaderSize) {
            continue;
        }
        SectorHeader h = parseSectorHeader(raw);
        // A listing ignores what a count of 0 does to a lookup.
        if (batch.got[i]++ == recordTurn(h).lastStep || batch.got[i] == kWalkRoom) {
            continue;
        }
        next.push({nextRecordPos(pos, h), i});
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
    return s;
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
    file.read(d.offset, header, sizeof header);
    d.size = readLe32(header + d88::kDiskSizeOffset);
    d.writeProtect = header[d88::kWriteProtectOffset];
    d88::readTrackTable(header, d.trackOffsets);
    for (int t = 0; t < d88::kTrackCount; ++t) {
        d.tracksPresent += d.trackOffsets[t] != 0;
        d.trackStarts[t] = theImage.getTrackStart(t);
    }
    std::int64_t diskEnd = d.offset + d.size;
    std::int64_t starts[d88::kTrackCount];
    int count = 0;
    for (int t = 0; t < d88::kTrackCount; ++t) {
        if (d.trackStarts[t] >= 0) {
            starts[count++] = d.trackStarts[t];
        }
    }
    std::sort(starts, starts + count);
    for (int t = 0; t < d88::kTrackCount; ++t) {
        const std::int64_t* next = std::upper_bound(starts, starts + count, d.trackStarts[t]);
        d.boundaryIsDiskEnd[t] = next == starts + count || *next >= diskEnd;
        d.trackBoundary[t] = d.boundaryIsDiskEnd[t] ? diskEnd : *next;
    }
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
    struct stat st;
    ImageFile& file = listingFile;
    batch.count = 0;
    if (stat(listing.path.c_str(), &st) != 0 || !file.open(listing.path.c_str())) {
        return false;
    }
    listing.fileSize = st.st_size;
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
            if (d.trackOffsets[t] != 0) {
                listing.walkOf[static_cast<std::size_t>(i * d88::kTrackCount + t)] =
                    static_cast<int>(listing.walks.size());
                listing.walks.push_back({i, t});
                starts.push_back(d.trackStarts[t]);
            }
        }
    }
    listing.joins.assign(listing.walks.size(), ListingJoin{});
    theImage.findListingJoins(starts.data(), static_cast<int>(starts.size()), kMaxListedRecords,
                              listing.joins.data());
    return true;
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
    const std::uint8_t(*headers)[d88::kSectorHeaderSize] =
        &batch.headers[static_cast<std::size_t>(walk - batch.first) * kWalkRoom];
    view.pastCap = got > kMaxListedRecords;
    view.walked = view.pastCap ? kMaxListedRecords : got;
    std::int64_t pos = disk.trackStarts[track];
    for (int i = 0; i < view.walked; ++i) {
        view.sectors[i] = parseHeader(pos, headers[i]);
        pos = nextRecordPos(pos, parseSectorHeader(headers[i]));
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

}  // namespace show
