#include <algorithm>
#include <cstdint>
#include <cstring>

#include "image/d88_image.h"
#include "image/sector_header.h"
#include "image/walk_sweep.h"

namespace {

bool isIdByte(int v) {
    return v >= 0 && v <= 255;
}

// The ID a header must carry; false when a value is outside 0 to 255, as no header byte
// can equal it.
bool idOf(int c, int h, int r, int n, std::uint32_t& id) {
    if (!isIdByte(c) || !isIdByte(h) || !isIdByte(r) || !isIdByte(n)) {
        return false;
    }
    id = sectorId(static_cast<std::uint32_t>(c), static_cast<std::uint32_t>(h),
                  static_cast<std::uint32_t>(r), static_cast<std::uint32_t>(n));
    return true;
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

// The sectors of a run in turn, as readSectors asks for them: each one's address and the
// piece of it the run takes, until the run's length is reached. The piece size comes from
// N once; only the last piece can be shorter.
struct SectorCursor {
    SectorRun at;  // its track, C, H and R: the sector at hand
    int first, last;
    std::int64_t nominal;  // 0 when N is no ID byte: the run has no sector
    std::int64_t done = 0;
    SectorCursor(const SectorRun& run, int firstR, int lastR)
        : at(run),
          first(firstR),
          last(lastR),
          nominal(isIdByte(run.n) ? d88::nominalLength(run.n) : 0) {}
    bool more() const { return nominal > 0 && done < at.length; }
    int piece() const {
        return static_cast<int>(std::min<std::int64_t>(at.length - done, nominal));
    }
    void next() {
        done += nominal;
        nextSector(first, last, at.track, at.c, at.h, at.r);
    }
    // How many sectors from this one on lie on this track R after R, each piece whole, R
    // an ID byte: 0 to 255.
    int wholeOnTrack() const {
        if (at.r < 0 || at.r > 255) {
            return 0;
        }
        std::int64_t most = at.r <= last ? last - at.r + 1 : 256 - at.r;
        return static_cast<int>(
            std::min<std::int64_t>({most, 256 - at.r, (at.length - done) / nominal}));
    }
    // Moves on k sectors along this track, which holds them (wholeOnTrack).
    void along(int k) {
        done += k * nominal;
        at.r += k;
    }
};

// The same, each sector handed to visit until it returns false.
template <typename Visit>
void forEachSector(const SectorRun& run, int first, int last, Visit visit) {
    for (SectorCursor s(run, first, last); s.more(); s.next()) {
        if (!visit(s.at.track, s.at.c, s.at.h, s.at.r, s.piece())) {
            return;
        }
    }
}

// A sector's piece: the common size with a copy of fixed length, which the compiler
// writes out in place, as a call per sector costs about what the copy does.
inline void copyPiece(std::uint8_t* dest, const std::uint8_t* from, int piece) {
    if (piece == 256) {
        std::memcpy(dest, from, 256);
    } else {
        std::memcpy(dest, from, static_cast<std::size_t>(piece));
    }
}

}  // namespace

std::int64_t D88Image::trackStart(int track) const {
    if (!imageFile.isOpen()) {
        return -1;
    }
    return d88::trackStartIn(curDiskOffset, curDiskSize, trackOffsets, track);
}

WalkMemo& D88Image::memoOf(int track, std::int64_t start) {
    WalkMemo& memo = memos[track];
    if (memo.start != start) {
        memo.start = start;
        memo.count = 0;
        memo.plain = 0;
        memo.plainIds = 0;
        memo.cutOff = false;
        memo.next = start;
    }
    return memo;
}

inline bool D88Image::findNext(int track, std::int64_t start, std::uint32_t id,
                               ReadPlan::Answer& found) {
    WalkMemo& memo = memoOf(track, start);
    std::int64_t pos;
    SectorHeader h;
    if (memo.nextRecord(memo.window(imageFile.lastBlock(), planPending, d88::kSectorHeaderSize), id,
                        pos, h) == nullptr) {
        return false;
    }
    ++imageFile.work().headersRead;
    memo.keep(pos, h);
    found = {pos, h.dataSize};
    return true;
}

int D88Image::readFollowing(WalkMemo& memo, std::uint32_t id, int most, int piece,
                            std::uint8_t* __restrict dest) {
    // No read goes through the cache here, so the block read last stays; and the head is a
    // copy that the copies of data cannot reach, so it stays in registers.
    WalkHead head = memo;
    const WalkHead::Window w =
        head.window(imageFile.lastBlock(), planPending,
                    d88::kSectorHeaderSize + static_cast<std::size_t>(piece));
    int k = 0;
    // The caller keeps R an ID byte, so the next R is one more in its byte.
    for (; k < most; ++k, id += sectorId(0, 0, 1, 0)) {
        std::int64_t pos;
        SectorHeader h;
        const std::uint8_t* raw = head.nextRecord(w, id, pos, h);
        if (raw == nullptr || h.dataSize < piece) {
            break;
        }
        head.keep(memo.records, pos, h);
        copyPiece(dest + static_cast<std::ptrdiff_t>(k) * piece, raw + d88::kSectorHeaderSize,
                  piece);
    }
    static_cast<WalkHead&>(memo) = head;
    imageFile.work().headersRead += static_cast<std::uint64_t>(k);
    return k;
}

bool D88Image::findSector(int track, std::int64_t start, std::uint32_t id, ReadPlan::Answer& found,
                          bool& walked) {
    walked = false;
    if (plan.find(start, id, found, imageFile.work())) {
        return found.header >= 0;
    }
    if (findNext(track, start, id, found)) {
        walked = true;
        return true;
    }
    return walkTrack(track, start, id, found, walked);
}

bool D88Image::walkTrack(int track, std::int64_t start, std::uint32_t id, ReadPlan::Answer& found,
                         bool& walked) {
    // The walk goes over the records the last walk of this track kept before it reads on.
    WalkMemo& memo = memoOf(track, start);
    // A lookup answered from the kept records reads nothing, so it is short wherever they
    // lie; one that goes past them meets the planning rule at its first step there.
    static_assert(WalkMemo::kRecords <= ReadPlan::kShortWalk, "the memo ends no short walk");
    if ((memo.plainIds & WalkMemo::idBit(id)) != 0) {
        for (int s = 0; s < memo.plain; ++s) {
            if (memo.records[s].id == id) {
                found = {start + memo.records[s].offset, memo.records[s].dataSize};
                walked = true;
                return true;
            }
        }
    }
    std::int64_t step = memo.plain;
    std::int64_t pos = step == 0 ? start
                                 : nextRecordPos(start + memo.records[step - 1].offset,
                                                 memo.records[step - 1].header());
    for (;; ++step) {
        if (planPending && (step == ReadPlan::kShortWalk || pos - start > ReadPlan::kShortSpan)) {
            // The first walk that is not short: from here on the plan answers.
            makePlan();
            if (plan.find(start, id, found, imageFile.work())) {
                return found.header >= 0;
            }
        }
        SectorHeader h;
        if (step < memo.count) {
            pos = start + memo.records[step].offset;
            h = memo.records[step].header();
        } else if (step == memo.count && memo.cutOff) {
            return false;
        } else if (!readSectorHeader(imageFile, pos, h)) {
            memo.cutOff = step == memo.count;
            return false;
        }
        RecordTurn turn = recordTurn(h);
        if (step == memo.count && memo.count < WalkMemo::kRecords) {
            memo.keep(pos, h);
        }
        if (turn.endsLookup) {
            return false;
        }
        if (h.id == id) {
            found = {pos, h.dataSize};
            walked = true;
            return true;
        }
        if (step == turn.lastStep) {
            return false;
        }
        pos = nextRecordPos(pos, h);
    }
}

int D88Image::readSector(int track, int c, int h, int r, int n, std::uint8_t* dest, int maxLen) {
    std::int64_t start = trackStart(track);
    std::uint32_t id;
    ReadPlan::Answer found;
    bool walked = false;
    if (start < 0 || !idOf(c, h, r, n, id) || !findSector(track, start, id, found, walked)) {
        return 0;
    }
    return readFound(found, walked, dest, maxLen);
}

int D88Image::readFound(const ReadPlan::Answer& found, bool walked, std::uint8_t* dest,
                        int maxLen) {
    int len = found.dataSize < maxLen ? found.dataSize : maxLen;
    if (found.header < 0 || len <= 0) {
        return 0;
    }
    std::int64_t at = found.header + d88::kSectorHeaderSize;
    auto size = static_cast<std::size_t>(len);
    return static_cast<int>(walked ? imageFile.readAfterHeader(at, dest, size)
                                   : imageFile.readData(at, dest, size));
}

void D88Image::stageAhead(const SectorRun& rest) {
    // The planned sectors from here on whose data lie in file order within one stage: one
    // read brings them all, and never more than 16 times the bytes they hold.
    constexpr std::int64_t kMostPerByte = 16;
    std::int64_t from = -1, end = -1, wanted = 0;
    forEachSector(rest, firstSector, lastSector, [&](int t, int c, int h, int r, int piece) {
        std::int64_t start = trackStart(t);
        std::uint32_t id;
        ReadPlan::Answer a;
        if (start < 0 || !idOf(c, h, r, rest.n, id) || !plan.find(start, id, a, imageFile.work()) ||
            a.header < 0) {
            return false;
        }
        std::int64_t at = a.header + d88::kSectorHeaderSize;
        std::int64_t len = std::min(a.dataSize, piece);
        if (from >= 0 && (at < end || at + len - from > ImageFile::kStageSize ||
                          at + len - from > kMostPerByte * (wanted + len))) {
            return false;
        }
        if (from < 0) {
            from = at;
        }
        end = at + len;
        wanted += len;
        return len == piece;  // a short sector ends the run
    });
    if (from >= 0 && end - from > 0) {
        imageFile.stage(from, end - from);
    }
}

int D88Image::readSectors(int track, int c, int h, int r, int n, std::uint8_t* dest, int total) {
    int done = 0;
    int startTrack = -1;  // the track whose start is at hand
    std::int64_t start = -1;
    // The track whose last sector a walk found: its walk is not in the plan, so neither
    // are its other lookups.
    int walkedTrack = -1;
    for (SectorCursor s({track, c, h, r, n, firstSector, lastSector, total}, firstSector,
                        lastSector);
         s.more(); s.next()) {
        int t = s.at.track, piece = s.piece();
        std::uint32_t id;
        if (!idOf(s.at.c, s.at.h, s.at.r, n, id)) {
            break;  // no such sector
        }
        if (t != startTrack) {
            startTrack = t;
            start = trackStart(t);
        }
        if (start < 0) {
            break;
        }
        // Outside the plan, the sectors from here on may each be the record right after
        // the last one the track's walks kept.
        if (t == walkedTrack || plan.empty()) {
            int k = readFollowing(memoOf(t, start), id, s.wholeOnTrack(), piece, dest + done);
            if (k > 0) {
                done += k * piece;
                s.along(k - 1);
                walkedTrack = t;
                continue;
            }
        }
        ReadPlan::Answer a;
        bool planned = plan.find(start, id, a, imageFile.work());
        if (planned && a.header >= 0 &&
            !imageFile.isStaged(a.header + d88::kSectorHeaderSize, std::min(a.dataSize, piece))) {
            stageAhead({t, s.at.c, s.at.h, s.at.r, n, firstSector, lastSector, total - done});
        }
        // Unplanned, as readSector reads it, from the start and ID at hand.
        bool walked = !planned && findNext(t, start, id, a);
        int got = planned || walked || walkTrack(t, start, id, a, walked)
                      ? readFound(a, walked, dest + done, piece)
                      : 0;
        if (got < piece) {
            break;  // the short piece is not counted
        }
        done += piece;
        walkedTrack = walked ? t : -1;
    }
    return done;
}

int D88Image::findRunRecords(int track, int c, int h, int r, int n, int total, std::int64_t* dest,
                             int room) {
    int found = 0;
    forEachSector({track, c, h, r, n, firstSector, lastSector, total}, firstSector, lastSector,
                  [&](int t, int sc, int sh, int sr, int piece) {
                      std::int64_t start = trackStart(t);
                      std::uint32_t id;
                      ReadPlan::Answer a;
                      bool walked = false;
                      if (found == room || start < 0 || !idOf(sc, sh, sr, n, id) ||
                          !findSector(t, start, id, a, walked) || a.dataSize <= 0) {
                          return false;
                      }
                      dest[found++] = a.header;
                      return a.dataSize >= piece;
                  });
    return found;
}

void D88Image::planRuns(const SectorRun* runs, int count) {
    plan.clear();
    pendingRuns.assign(runs, runs + (count > 0 ? count : 0));
    planPending = imageFile.isOpen() && !pendingRuns.empty();
}

void D88Image::makePlan() {
    planPending = false;
    const SectorRun* runs = pendingRuns.data();
    int count = static_cast<int>(pendingRuns.size());
    std::vector<ReadPlan::Lookup> lookups;  // one disk's, reused
    for (int d = 0; d < numDisks; ++d) {
        std::uint8_t header[d88::kDiskHeaderSize] = {};
        imageFile.readUncached(diskOffsets[d], header, sizeof header);
        std::int32_t size = readLe32(header + d88::kDiskSizeOffset);
        std::int32_t offsets[d88::kTrackCount];
        d88::readTrackTable(header, offsets);
        lookups.clear();
        for (int k = 0; k < count; ++k) {
            const SectorRun& run = runs[k];
            // The lookups the run would make, up to where its sectors can no longer be.
            forEachSector(
                run, run.firstSector, run.lastSector, [&](int t, int c, int h, int r, int) {
                    std::int64_t start = d88::trackStartIn(diskOffsets[d], size, offsets, t);
                    std::uint32_t id;
                    if (start < 0 || !idOf(c, h, r, run.n, id)) {
                        return false;
                    }
                    lookups.push_back({start, id});
                    return true;
                });
        }
        if (!plan.addDisk(imageFile, lookups)) {
            break;  // full: the rest walk their tracks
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
        ++imageFile.work().headersRead;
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
