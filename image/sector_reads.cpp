#include <cstdint>

#include "image/d88_image.h"
#include "image/sector_header.h"
#include "image/walk_sweep.h"

namespace {

bool isIdByte(int v) {
    return v >= 0 && v <= 255;
}

// Sectors of N 24 and up are larger than any int count.
std::int64_t nominalLength(int n) {
    return n < 24 ? std::int64_t{128} << n : std::int64_t{1} << 31;
}

// The sector after this one in a run: the next R, or `first` of the next track after
// `last`.
void nextSector(int first, int last, int& track, int& c, int& h, int& r) {
    if (r != last) {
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
    r = first;
}

}  // namespace

std::int64_t D88Image::trackStart(int track) const {
    if (!imageFile.isOpen() || track < 0 || track >= d88::kTrackCount) {
        return -1;
    }
    return d88::trackStartIn(curDiskOffset, curDiskSize, trackOffsets[track]);
}

std::int64_t D88Image::findSector(std::int64_t start, std::uint32_t id) {
    std::int64_t planned;
    if (plan.find(start, id, planned)) {
        return planned;
    }
    std::int64_t pos = start;
    for (std::int64_t step = 0;; ++step) {
        SectorHeader h;
        if (!readSectorHeader(imageFile, pos, h)) {
            return -1;
        }
        RecordTurn turn = recordTurn(h);
        if (turn.endsLookup) {
            return -1;
        }
        if (h.id == id) {
            return pos;
        }
        if (step == turn.lastStep) {
            return -1;
        }
        pos = nextRecordPos(pos, h);
    }
}

int D88Image::readSector(int track, int c, int h, int r, int n, std::uint8_t* dest, int maxLen) {
    std::int64_t start = trackStart(track);
    // No header byte can equal a value outside 0 to 255.
    if (start < 0 || !isIdByte(c) || !isIdByte(h) || !isIdByte(r) || !isIdByte(n)) {
        return 0;
    }
    std::uint32_t id = sectorId(static_cast<std::uint32_t>(c), static_cast<std::uint32_t>(h),
                                static_cast<std::uint32_t>(r), static_cast<std::uint32_t>(n));
    std::int64_t at = findSector(start, id);
    SectorHeader found;
    if (at < 0 || !readSectorHeader(imageFile, at, found)) {
        return 0;
    }
    int len = found.dataSize < maxLen ? found.dataSize : maxLen;
    if (len <= 0) {
        return 0;
    }
    return static_cast<int>(
        imageFile.read(at + d88::kSectorHeaderSize, dest, static_cast<std::size_t>(len)));
}

int D88Image::readSectors(int track, int c, int h, int r, int n, std::uint8_t* dest, int total) {
    if (!isIdByte(n)) {
        return 0;
    }
    std::int64_t nominal = nominalLength(n);
    int done = 0;
    while (done < total) {
        int piece = total - done < nominal ? total - done : static_cast<int>(nominal);
        int got = readSector(track, c, h, r, n, dest + done, piece);
        if (got < piece) {
            break;
        }
        done += piece;
        nextSector(firstSector, lastSector, track, c, h, r);
    }
    return done;
}

void D88Image::planRuns(const SectorRun* runs, int count) {
    plan.clear();
    if (!imageFile.isOpen()) {
        return;
    }
    for (int d = 0; d < numDisks; ++d) {
        std::uint8_t header[d88::kDiskHeaderSize] = {};
        imageFile.readUncached(diskOffsets[d], header, sizeof header);
        std::int32_t size = readLe32(header + d88::kDiskSizeOffset);
        for (int k = 0; k < count; ++k) {
            // The sectors the run asks for, as readSectors moves from one to the next.
            SectorRun run = runs[k];
            if (!isIdByte(run.n)) {
                continue;
            }
            for (std::int64_t left = run.length; left > 0; left -= nominalLength(run.n)) {
                std::int64_t start =
                    run.track >= 0 && run.track < d88::kTrackCount
                        ? d88::trackStartIn(
                              diskOffsets[d], size,
                              readLe32(header + d88::kTrackTableOffset + 4 * run.track))
                        : -1;
                if (start < 0 || !isIdByte(run.c) || !isIdByte(run.h) || !isIdByte(run.r)) {
                    break;
                }
                if (!plan.add(start, sectorId(static_cast<std::uint32_t>(run.c),
                                              static_cast<std::uint32_t>(run.h),
                                              static_cast<std::uint32_t>(run.r),
                                              static_cast<std::uint32_t>(run.n)))) {
                    break;
                }
                nextSector(run.firstSector, run.lastSector, run.track, run.c, run.h, run.r);
            }
        }
    }
    plan.answer(imageFile);
}

int D88Image::listTrack(int track, int most, std::uint8_t* ids, TrackRecord* records) {
    std::int64_t pos = trackStart(track);
    if (pos < 0) {
        return 0;
    }
    int listed = 0;
    while (listed < most) {
        std::uint8_t raw[d88::kSectorHeaderSize];
        if (imageFile.read(pos, raw, sizeof raw) < sizeof raw) {
            break;
        }
        SectorHeader h = parseSectorHeader(raw);
        if (ids != nullptr) {
            for (int b = 0; b < 4; ++b) {
                ids[4 * listed + b] = static_cast<std::uint8_t>(h.id >> (8 * b));  // C, H, R, N
            }
        }
        if (records != nullptr) {
            records[listed].pos = pos;
            std::copy(raw, raw + sizeof raw, records[listed].header);
        }
        // A listing ignores what a count of 0 does to a lookup.
        if (listed++ == recordTurn(h).lastStep) {
            break;
        }
        pos = nextRecordPos(pos, h);
    }
    return listed;
}

int D88Image::readTrackIds(int track, std::uint8_t* dest, int room) {
    return 4 * listTrack(track, room / 4, dest, nullptr);
}

int D88Image::readTrackRecords(int track, TrackRecord* dest, int room) {
    return listTrack(track, room, nullptr, dest);
}

void D88Image::findListingJoins(const std::int64_t* starts, int count, int cap,
                                ListingJoin* joins) {
    sweepListing(imageFile, starts, count, cap, joins);
}
