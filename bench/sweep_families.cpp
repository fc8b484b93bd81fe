// Every family here has 5,120 walks (64 disks of their own, tracks 0 to 79) or a disk
// counted 64 times, and every walk of it is long. Track t of disk d is walk e = 64 * (79 -
// t) + d where the walks are ordered, so that the tool's late tracks have the longest walks.
#include "bench/sweep_families.h"

#include <algorithm>
#include <map>
#include <set>
#include <vector>

namespace bench {

namespace {

using d88test::putLe16;

constexpr int kWalks = kToolTracks * kDisks;
constexpr std::int64_t kOtherHeaders = (kDisks - 1) * kDiskHeader;
const std::set<int> kLastAbsent = {kTargets - 1};  // track 79, sector 18: looked for, never found

int walkOf(int d, int t) {
    return kDisks * (kToolTracks - 1 - t) + d;
}

std::vector<Starts> noStarts() {
    return std::vector<Starts>(kDisks, Starts{});
}

}  // namespace

namespace {

// Eight chains woven 4 bytes apart, a header at every fourth byte from `at` for `rows`
// rows of 32 bytes: chain c's record k at 32 * k + 4 * c, 16 bytes of data holding four
// other chains' headers. A header's count is the next one's C and H, its data size three
// headers on their R and N (N is 0, or at least 4 where the last row leads on, so no ID is
// ever one the tool asks for). Walks start at headers 0 to `latest`. The last row leads to
// `next`, or, when `next` is 0, holds counts of 0 that end every walk there.
void overlapChains(Image& im, std::int64_t at, std::int64_t rows, std::int64_t latest,
                   std::int64_t next) {
    constexpr int kChains = 8;
    constexpr std::int64_t kStride = 4, kRow = kChains * kStride;
    im.ensure(at + kRow * rows + 3 * kStride);
    for (std::int64_t k = 0; k < rows; ++k) {
        for (int c = 0; c < kChains; ++c) {
            std::int64_t header = at + kRow * k + kStride * c;
            std::int64_t latestRow = (latest - c) / kChains;  // of the starts on chain c
            int count = passCount(k - std::min(k, latestRow), k);
            std::int64_t size = kRecordHeader;
            if (k + 1 == rows) {
                count = next == 0 ? 0 : count;
                size = next == 0 ? kRecordHeader : next - header - kRecordHeader;
            }
            putLe16(im.bytes, static_cast<std::size_t>(header + kCountOffset), count);
            putLe16(im.bytes, static_cast<std::size_t>(header + kDataSizeOffset),
                    static_cast<int>(size));
        }
    }
}

}  // namespace

// exit-steps: walk e starts 8 * e records into a prefix of 40,960 zero-length records, so
// the 5,120 walks enter one run of 26,000 records at 5,120 steps from 8 to 40,960, and
// leave it at steps all different. Counts end one walk a disk, on a track from 58 to 73: in
// the run, on one of the sectors of its own track (found, the later ones not) or on the
// last sector of the track before (none of its own found), all below step 0xFFFE; on disks
// 0, 16, 32 and 48 instead the walk of track 79, at step 65,534: a count of 0xFFFF with run
// records past it. Track 79's sector 18 is absent: the last lookup of each disk walks to
// the disk headers.
// exit-steps-full: the same behind a head of overlapping chains (a header every 4 bytes
// over a quarter of the file and 640 KiB more) that disk 0's tracks walk, ending there at
// a count of 0: more records than one per 16 bytes of the whole file, before the other
// disks' walks. The prefix has walks 4 records apart and the run up to 26,000 records;
// no walk gets to step 65,534, so disks 16, 32 and 48 get cuts like the others.
bool exitStepsImage(std::int64_t bytes, bool behindFull, Image& im) {
    const std::int64_t gap = behindFull ? 4 : 8, prefix = gap * kWalks;
    const std::int64_t headRows = behindFull ? (bytes / 4 + 640 * 1024) / 32 : 0;
    const std::int64_t first = kDiskHeader + (behindFull ? 32 * headRows + kRecordHeader : 0);
    const std::int64_t run = first + kRecordHeader * prefix;
    const std::int64_t room = bytes - run - kTargetBytes - kOtherHeaders;
    const std::int64_t runRecords =
        behindFull ? std::min<std::int64_t>(26000, room / kRecordHeader) : 26000;
    if (runRecords < 1000 || room < runRecords * kRecordHeader) {
        return false;
    }
    const int size =
        static_cast<int>(std::min<std::int64_t>(kMaxData, room / runRecords - kRecordHeader));
    auto entryStep = [&](int e) { return prefix - gap * e; };  // its step at run record 0
    const bool deep = entryStep(0) + runRecords > kLastCountedStep;
    std::map<std::int64_t, int> runCuts;
    std::map<int, int> targetCuts;
    for (int d = 0; d < kDisks && deep; d += 16) {
        runCuts[kLastCountedStep - entryStep(walkOf(d, kToolTracks - 1))] = 0xFFFF;
    }
    std::vector<Starts> starts = noStarts();
    for (int d = 0; d < kDisks; ++d) {
        for (int t = 0; t < kToolTracks; ++t) {
            starts[static_cast<std::size_t>(d)][t] =
                behindFull && d == 0 ? kDiskHeader + 4 * t
                                     : first + kRecordHeader * gap * walkOf(d, t);
        }
        if ((deep && d % 16 == 0) || (behindFull && d == 0)) {
            continue;  // ended at step 65,534 on track 79 only, or not on the prefix
        }
        const int cutTrack = 58 + (d * 7) % 16;
        const std::int64_t at = entryStep(walkOf(d, cutTrack));
        int target = d % 3 == 1   ? cutTrack * kSectors + d % 16
                     : d % 3 == 2 ? cutTrack * kSectors - 1
                                  : -1;
        if (target >= 0 && targetCuts.count(target) == 0) {
            targetCuts[target] = static_cast<int>(at + runRecords + target + 1);
        } else {
            std::int64_t k = (d + 1) * (runRecords - 1) / 70;
            if (runCuts.count(k) != 0) {
                layoutBug("two cuts on one run record");
            }
            runCuts[k] = static_cast<int>(at + k + 1);
        }
    }
    for (const auto& [k, count] : runCuts) {
        if (count - 1 > kLastCountedStep || k >= runRecords) {
            layoutBug("a cut out of reach");
        }
    }
    for (const auto& [j, count] : targetCuts) {
        if (count - 1 > kLastCountedStep) {
            layoutBug("a cut out of reach");
        }
    }
    if (behindFull) {
        overlapChains(im, kDiskHeader, headRows, kToolTracks - 1, 0);
    }
    const std::int64_t lowest = entryStep(kWalks - 1), highest = entryStep(0);
    for (std::int64_t j = 0; j < prefix; ++j) {
        im.filler(first + kRecordHeader * j, passCount(j % gap, j), 0);
    }
    for (std::int64_t k = 0; k < runRecords; ++k) {
        auto cut = runCuts.find(k);
        int count = cut != runCuts.end() ? cut->second : passCount(lowest + k, highest + k);
        im.filler(run + k * (kRecordHeader + size), count, size);
    }
    std::int64_t targets = run + runRecords * (kRecordHeader + size);
    std::int64_t headers =
        putTargets(im, targets, lowest + runRecords, highest + runRecords, targetCuts, kLastAbsent);
    distinctDisks(im, headers, starts);
    return true;
}

// ladder: 10,000 rungs in two lanes 16 bytes apart, rows of 32 bytes. Rung i lies in lane
// i % 2 over rows i * h to i * h + 2h - 1 (its records' data over the other lane's
// headers); its last record hands over to the middle of rung i + 1, so a walk on the
// ladder crosses every rung after its own. Disks 0 to 31 enter rung 0 through one-record
// starts; the tracks of disks 32 to 63 start at the first records of 2,560 rungs spread
// over the ladder, whose first halves only they walk, and join the others in the middle.
bool ladderImage(std::int64_t bytes, Image& im) {
    constexpr std::int64_t kRungs = 10000, kRow = 2 * kRecordHeader;
    constexpr int kEntered = kWalks / 2;
    const std::int64_t base = kDiskHeader + kRecordHeader * kEntered;
    const std::int64_t room = bytes - base - kTargetBytes - kOtherHeaders;
    const std::int64_t h = room / kRow / (kRungs + 1);
    if (h < 1) {
        return false;
    }
    const std::int64_t targets = base + kRow * (kRungs + 1) * h;
    auto place = [&](std::int64_t row, std::int64_t lane) {
        return base + kRow * row + kRecordHeader * lane;
    };
    std::vector<Starts> starts = noStarts();
    std::set<std::int64_t> rungStarts;
    for (int e = 0; e < kEntered; ++e) {
        std::int64_t at = base - kRecordHeader * (e + 1);
        im.filler(at, passCount(0, 0), static_cast<int>(kRecordHeader * e));
        starts[static_cast<std::size_t>(e / kToolTracks)][e % kToolTracks] = at;
        std::int64_t rung = 1 + std::int64_t{e} * (kRungs - 1) / kEntered;
        rungStarts.insert(rung);
        starts[static_cast<std::size_t>(kDisks / 2 + e / kToolTracks)][e % kToolTracks] =
            place(rung * h, rung % 2);
    }
    for (std::int64_t i = 0; i < kRungs; ++i) {
        const std::int64_t lane = i % 2;
        for (std::int64_t row = i * h; row < (i + 2) * h; ++row) {
            std::int64_t at = place(row, lane);
            std::int64_t next = row + 1 < (i + 2) * h ? place(row + 1, lane)
                                : i + 1 < kRungs      ? place(row + 1, 1 - lane)
                                                      : targets;
            // A rung's first record is reached only at step 0 by its own walk, every other
            // record only at steps of 1 or more.
            bool start = row == i * h && rungStarts.count(i) != 0;
            im.filler(at, start ? passCount(0, 0) : 1, static_cast<int>(next - at - kRecordHeader));
        }
    }
    // A walk from rung r reaches the sectors at step 2h + (kRungs - 1 - r) * h; the walks
    // through rung 0 at 1 + (kRungs + 1) * h.
    const std::int64_t lowest = 2 * h + (kRungs - 1 - *rungStarts.rbegin()) * h;
    std::int64_t headers = putTargets(im, targets, lowest, 1 + (kRungs + 1) * h);
    distinctDisks(im, headers, starts);
    return true;
}

// join-past: one run of zero-length records, walk e starting at record G * e + 1, just
// past every G-th record (G the run's length / 5,120): 5,120 starts spread over the whole
// run, each joined later by the walks before it. Track 79's sector 18 is absent.
bool joinPastImage(std::int64_t bytes, Image& im) {
    const std::int64_t records =
        (bytes - kDiskHeader - kTargetBytes - kOtherHeaders) / kRecordHeader;
    const std::int64_t gap = (records - 2) / kWalks;
    if (gap < 2) {
        return false;
    }
    // Walks reach record j at steps j - 1 - G * e for the starts at or before it.
    auto lowest = [&](std::int64_t j) {
        return j - 1 - gap * std::min<std::int64_t>(kWalks - 1, (j - 1) / gap);
    };
    for (std::int64_t j = 0; j < records; ++j) {
        int count = 0xFFFF;
        if (j > 0) {
            std::int64_t lo = lowest(j), hi = j - 1;
            // Steps 0, G, 2G, ... up to past 0xFFFE: a count of 2 ends step 1, which none is at.
            count = lo == 0 && hi >= kLastCountedStep ? 2 : passCount(lo, hi);
        }
        im.filler(kDiskHeader + kRecordHeader * j, count, 0);
    }
    std::vector<Starts> starts = noStarts();
    for (int d = 0; d < kDisks; ++d) {
        for (int t = 0; t < kToolTracks; ++t) {
            starts[static_cast<std::size_t>(d)][t] =
                kDiskHeader + kRecordHeader * (gap * walkOf(d, t) + 1);
        }
    }
    const std::int64_t targets = kDiskHeader + kRecordHeader * records;
    std::int64_t headers = putTargets(im, targets, lowest(records), records - 1, {}, kLastAbsent);
    distinctDisks(im, headers, starts);
    return true;
}

// overlap-4: eight chains woven 4 bytes apart (overlapChains), the last row leading to
// the sectors. Track t of disk 0 starts at header t, of the disk counted 63 times at 164 + t.
bool overlap4Image(std::int64_t bytes, Image& im) {
    constexpr std::int64_t kRow = 32, kTail = 12, kPad = 1024, kLatest = 2 * kTracks - 1;
    const std::int64_t rows = (bytes - 2 * kDiskHeader - kTargetBytes - kTail - kPad) / kRow;
    if (rows <= kLatest / 8 + 1) {
        return false;
    }
    const std::int64_t base = kDiskHeader;
    const std::int64_t targets = base + kRow * rows + kTail + kPad;
    im.ensure(targets);
    overlapChains(im, base, rows, kLatest, targets);
    std::int64_t headers = putTargets(im, targets, rows - kLatest / 8, rows);
    Starts first{}, repeated{};
    for (int t = 0; t < kTracks; ++t) {
        first[t] = base + 4 * t;
        repeated[t] = base + 4 * (kTracks + t);
    }
    repeatDisk(im, headers, first, repeated);
    return true;
}

// all-counts: eight chains woven 16 bytes apart in rows of up to 32,000, every count along
// a chain different from the others: 65,534 - k on row k, which no walk is at (walks start
// on rows 0 to 639), except that each late track t of disk d with (t + d) % 3 = 0 is ended
// by the count of a row near the chain's end, every such count different too. Track 79's
// sector 18 is absent.
bool allCountsImage(std::int64_t bytes, Image& im) {
    constexpr int kChains = 8;
    constexpr std::int64_t kMaxRows = 32000, kLatestRow = kWalks / kChains - 1;
    const std::int64_t room = bytes - kDiskHeader - kTargetBytes - kOtherHeaders;
    const std::int64_t rows = std::min(kMaxRows, room / (kRecordHeader * kChains));
    if (rows < 3 * (kLatestRow + 1)) {
        return false;
    }
    const std::int64_t width = std::min<std::int64_t>(kMaxData + kRecordHeader, room / rows);
    const std::int64_t base = kDiskHeader, targets = base + rows * width;
    std::vector<std::map<std::int64_t, int>> cuts(kChains);
    std::vector<Starts> starts = noStarts();
    for (int d = 0; d < kDisks; ++d) {
        for (int t = 0; t < kToolTracks; ++t) {
            int e = d * kToolTracks + t, c = e % kChains;
            std::int64_t s = e / kChains;
            starts[static_cast<std::size_t>(d)][t] = base + s * width + kRecordHeader * c;
            if (t >= 72 && (t + d) % 3 == 0) {
                // Row rows - 1 - 2s, reached by this walk at step rows - 1 - 3s.
                cuts[static_cast<std::size_t>(c)][rows - 1 - 2 * s] =
                    static_cast<int>(rows - 3 * s);
            }
        }
    }
    for (std::int64_t k = 0; k < rows; ++k) {
        for (int c = 0; c < kChains; ++c) {
            const auto& chainCuts = cuts[static_cast<std::size_t>(c)];
            auto cut = chainCuts.find(k);
            int count = cut != chainCuts.end() ? cut->second : static_cast<int>(0xFFFE - k);
            std::int64_t size = width - kRecordHeader - (k + 1 == rows ? kRecordHeader * c : 0);
            im.filler(base + k * width + kRecordHeader * c, count, static_cast<int>(size));
        }
    }
    std::int64_t headers = putTargets(im, targets, rows - kLatestRow, rows, {}, kLastAbsent);
    distinctDisks(im, headers, starts);
    return true;
}

}  // namespace bench
