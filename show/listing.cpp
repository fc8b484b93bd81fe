#include "show/listing.h"

#include <sys/stat.h>

#include <algorithm>

#include "image/image_file.h"
#include "image/sector_header.h"
#include "show/disk_name.h"
#include "tool/tool_state.h"

namespace show {

SectorEntry parseHeader(const TrackRecord& rec) {
    const std::uint8_t* raw = rec.header;
    SectorEntry s;
    s.pos = rec.pos;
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

namespace {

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
    ImageFile file;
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
    static TrackRecord records[kMaxListedRecords + 1];
    view.index = track;
    view.offset = disk.trackOffsets[track];
    view.refused = disk.trackStarts[track] < 0;
    view.join = TrackJoin{};
    int got = view.refused ? 0 : theImage.readTrackRecords(track, records, kMaxListedRecords + 1);
    view.pastCap = got > kMaxListedRecords;
    view.walked = view.pastCap ? kMaxListedRecords : got;
    for (int i = 0; i < view.walked; ++i) {
        view.sectors[i] = parseHeader(records[i]);
    }
    // A walk that stops short of the room ends by the count rule on its last record, or
    // else at a header cut off by the end of the file.
    view.endOfFile =
        !view.refused && !view.pastCap &&
        (got == 0 || recordTurn(walkFields(view.sectors[got - 1])).lastStep != got - 1);
    view.listed = view.walked;
    int walk = listing.walkOf[static_cast<std::size_t>(disk.index * d88::kTrackCount + track)];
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
