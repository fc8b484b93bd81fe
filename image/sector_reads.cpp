#include <cstdint>

#include "image/d88_image.h"
#include "image/sector_header.h"

namespace {

bool isIdByte(int v) {
    return v >= 0 && v <= 255;
}

}  // namespace

std::int64_t D88Image::trackStart(int track) const {
    if (!imageFile.isOpen() || track < 0 || track >= d88::kTrackCount) {
        return -1;
    }
    std::int32_t offset = trackOffsets[track];
    // An offset equal to the disk size is accepted.
    if (offset == 0 || offset > curDiskSize) {
        return -1;
    }
    std::int64_t start = curDiskOffset + offset;
    return start < 0 ? -1 : start;
}

int D88Image::readSector(int track, int c, int h, int r, int n, std::uint8_t* dest, int maxLen) {
    std::int64_t start = trackStart(track);
    // No header byte can equal a value outside 0 to 255.
    if (start < 0 || !isIdByte(c) || !isIdByte(h) || !isIdByte(r) || !isIdByte(n)) {
        return 0;
    }
    SectorRecord found;
    std::uint32_t id = sectorId(static_cast<std::uint32_t>(c), static_cast<std::uint32_t>(h),
                                static_cast<std::uint32_t>(r), static_cast<std::uint32_t>(n));
    if (!walkIndex.find(imageFile, start, id, found)) {
        return 0;
    }
    int len = found.dataSize < maxLen ? found.dataSize : maxLen;
    if (len <= 0) {
        return 0;
    }
    return static_cast<int>(imageFile.read(found.dataPos, dest, static_cast<std::size_t>(len)));
}

int D88Image::readSectors(int track, int c, int h, int r, int n, std::uint8_t* dest, int total) {
    if (!isIdByte(n)) {
        return 0;
    }
    // Sectors of N 24 and up are larger than any int count.
    std::int64_t nominal = n < 24 ? std::int64_t{128} << n : std::int64_t{1} << 31;
    // The sectors the run will ask for, so that a walk made for one answers the others.
    walkIndex.expectNone();
    int t = track, ec = c, eh = h, er = r;
    for (std::int64_t left = total; left > 0; left -= nominal) {
        if (trackStart(t) < 0 || !isIdByte(ec) || !isIdByte(eh) || !isIdByte(er) ||
            !walkIndex.expect(
                sectorId(static_cast<std::uint32_t>(ec), static_cast<std::uint32_t>(eh),
                         static_cast<std::uint32_t>(er), static_cast<std::uint32_t>(n)))) {
            break;
        }
        nextSector(t, ec, eh, er);
    }
    int done = 0;
    while (done < total) {
        int piece = total - done < nominal ? total - done : static_cast<int>(nominal);
        int got = readSector(track, c, h, r, n, dest + done, piece);
        if (got < piece) {
            break;
        }
        done += piece;
        nextSector(track, c, h, r);
    }
    walkIndex.expectNone();
    return done;
}

void D88Image::planRuns(const SectorRun*, int) {
    // TODO: the sweep
}

void D88Image::findListingJoins(const std::int64_t*, int count, int, ListingJoin* joins) {
    // TODO: the sweep
    for (int i = 0; i < count; ++i) {
        joins[i] = ListingJoin{};
    }
}

void D88Image::nextSector(int& track, int& c, int& h, int& r) const {
    if (r != lastSector) {
        ++r;
        return;
    }
    ++track;
    if (h == 0) {
        h = 1;
    } else {
        h = 0;
        ++c;
    }
    r = firstSector;
}

int D88Image::readTrackIds(int track, std::uint8_t* dest, int room) {
    std::int64_t pos = trackStart(track);
    if (pos < 0) {
        return 0;
    }
    int written = 0;
    for (std::int64_t step = 0; 4 * step + 4 <= room; ++step) {
        SectorHeader h;
        if (!readSectorHeader(imageFile, pos, h)) {
            break;
        }
        for (int b = 0; b < 4; ++b) {
            dest[4 * step + b] = static_cast<std::uint8_t>(h.id >> (8 * b));  // C, H, R, N
        }
        written += 4;
        // A listing ignores what a count of 0 does to a lookup.
        if (step == recordTurn(h).lastStep) {
            break;
        }
        pos = nextRecordPos(pos, h);
    }
    return written;
}

int D88Image::readTrackRecords(int track, TrackRecord* dest, int room) {
    std::int64_t pos = trackStart(track);
    if (pos < 0) {
        return 0;
    }
    int listed = 0;
    while (listed < room) {
        TrackRecord& rec = dest[listed];
        SectorHeader h;
        if (!readSectorHeader(imageFile, pos, h)) {
            break;
        }
        rec.pos = pos;
        imageFile.read(pos, rec.header, sizeof rec.header);
        if (listed++ == recordTurn(h).lastStep) {
            break;
        }
        pos = nextRecordPos(pos, h);
    }
    return listed;
}
