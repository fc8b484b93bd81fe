#include "show/listing.h"

#include <sys/stat.h>

#include <algorithm>
#include <queue>
#include <utility>

#include "image/image_file.h"
#include "image/sector_header.h"
#include "show/disk_name.h"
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
// interleave. A batch costs its walks' records and at most one read of each 16 KiB of the file.
constexpr int kBatchWalks = 1024;
constexpr int kWalkRoom = kMaxListedRecords + 1;  // one more, to know whether a walk goes on

// A header a walk read, in the order they were read; a walk's records are linked in the
// order of its walk. Their positions follow from the start, header by header.
struct Listed {
    std::uint8_t header[d88::kSectorHeaderSize];
    int next;  // the walk's next record, -1 after its last
};

struct Batch {
    int first = 0, count = 0;  // walks first to first + count - 1 of the listing
    // Room for every walk's kWalkRoom, reserved but touched only as far as the walks read.
    std::vector<Listed> records;
    int got[kBatchWalks] = {};
    int firstRecord[kBatchWalks] = {}, lastRecord[kBatchWalks] = {};
};
Batch batch;

// Each walk as the reader's listing walk takes it (readTrackRecords): up to kWalkRoom
// records, ending after the record whose count ends it at its step, or before a header
// cut off by the end of the file.
void readBatch(const ImageListing& listing, int first) {
    window.reset();
    batch.records.clear();
    batch.records.reserve(static_cast<std::size_t>(kBatchWalks) * kWalkRoom);
    batch.first = first;
    batch.count = std::min<int>(kBatchWalks, static_cast<int>(listing.walks.size()) - first);
    using Next = std::pair<std::int64_t, int>;  // a walk's next header, and the walk
    std::vector<Next> heap;
    heap.reserve(static_cast<std::size_t>(batch.count));
    for (int i = 0; i < batch.count; ++i) {
        const ImageListing::Walk& w = listing.walks[static_cast<std::size_t>(first + i)];
        std::int64_t start = listing.disks[static_cast<std::size_t>(w.disk)].trackStarts[w.track];
        batch.got[i] = 0;
        batch.firstRecord[i] = batch.lastRecord[i] = -1;
        if (start >= 0) {
            heap.push_back({start, i});
        }
    }
    std::priority_queue<Next, std::vector<Next>, std::greater<Next>> next(std::greater<Next>(),
                                                                          std::move(heap));
    while (!next.empty()) {
        auto [pos, i] = next.top();
        next.pop();
        Listed rec;
        if (!window.read(pos, rec.header)) {
            continue;
        }
        rec.next = -1;
        int r = static_cast<int>(batch.records.size());
        batch.records.push_back(rec);
        int& link = batch.lastRecord[i] < 0
                        ? batch.firstRecord[i]
                        : batch.records[static_cast<std::size_t>(batch.lastRecord[i])].next;
        link = batch.lastRecord[i] = r;
        SectorHeader h = parseSectorHeader(rec.header);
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
    file.readUncached(d.offset, header, sizeof header);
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
    int r = batch.firstRecord[walk - batch.first];
    view.pastCap = got > kMaxListedRecords;
    view.walked = view.pastCap ? kMaxListedRecords : got;
    std::int64_t pos = disk.trackStarts[track];
    for (int i = 0; i < view.walked; ++i) {
        const Listed& rec = batch.records[static_cast<std::size_t>(r)];
        view.sectors[i] = parseHeader(pos, rec.header);
        pos = nextRecordPos(pos, parseSectorHeader(rec.header));
        r = rec.next;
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
