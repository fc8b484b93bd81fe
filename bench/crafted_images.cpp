// The older crafted families: each is built to make one kind of walk long.
#include "bench/crafted_images.h"

#include <algorithm>
#include <map>
#include <vector>

#include "bench/bench_content.h"
#include "bench/crafted_layout.h"
#include "bench/listing_families.h"
#include "bench/memory_families.h"
#include "bench/sweep_families.h"
#include "bench/table_families.h"

namespace bench {

namespace {

using d88test::putLe16;

// merge: 164 track starts of one record each, every one followed by the same first record
// of a long run (start t lies 16 * (t + 1) bytes before it, with data over the starts
// before it), then the sectors. large: the run's records carry 4,096 to 65,535 bytes.
bool mergeImage(std::int64_t bytes, bool large, Image& im) {
    const std::int64_t run = kDiskHeader + kTracks * kRecordHeader;
    const std::int64_t end = bytes - kTargetBytes - kDiskHeader;
    Starts starts{};
    for (int t = 0; t < kTracks; ++t) {
        starts[t] = run - kRecordHeader * (t + 1);
        im.filler(starts[t], passCount(0, 0), static_cast<int>(kRecordHeader * t));
    }
    Rng sizes{0x1A26Eull};
    std::int64_t at = run, step = 1;
    for (;;) {
        int size = large ? 4096 + sizes.below(kMaxData - 4096 + 1) : 0;
        if (at + kRecordHeader + size > end) {
            break;
        }
        im.filler(at, passCount(step, step), size);
        at += kRecordHeader + size;
        ++step;
    }
    if (step < 2) {
        return false;
    }
    std::int64_t headers = putTargets(im, at, step, step);
    repeatDisk(im, headers, starts, starts);
    return true;
}

// shared: every track of every disk starts at the first of one run of zero-length records.
// long-walk: the same run, track t of disk 0 starting t records in, of the repeated disk
// 164 + t records in. miss: the long-walk's run with no sectors after it (below).
std::int64_t zeroRun(Image& im, std::int64_t at, std::int64_t records, int latestStart) {
    for (std::int64_t j = 0; j < records; ++j) {
        im.filler(at + j * kRecordHeader, passCount(std::max<std::int64_t>(0, j - latestStart), j),
                  0);
    }
    return at + records * kRecordHeader;
}

bool sharedImage(std::int64_t bytes, bool staggered, Image& im) {
    const std::int64_t records = (bytes - 2 * kDiskHeader - kTargetBytes) / kRecordHeader;
    const int latest = staggered ? 2 * kTracks - 1 : 0;
    if (records <= latest) {
        return false;
    }
    std::int64_t targets = zeroRun(im, kDiskHeader, records, latest);
    std::int64_t headers = putTargets(im, targets, records - latest, records);
    Starts first = allAt(kDiskHeader), repeated = first;
    if (staggered) {
        for (int t = 0; t < kTracks; ++t) {
            first[t] = kDiskHeader + kRecordHeader * t;
            repeated[t] = kDiskHeader + kRecordHeader * (kTracks + t);
        }
    }
    repeatDisk(im, headers, first, repeated);
    return true;
}

// miss: nothing the tool asks for. The run goes on into the repeated disk's header, whose
// bytes read as three more records: the name (count in name bytes 4 and 5, data size 0
// from the NULs at 14 and 15), bytes 0x10 to 0x1F (count at 0x14, size in the upper half
// of the size field, 0) and the start of the track table (count in the low half of entry
// 1, size in the high half of entry 3, a negative entry: past the end of the file). Every
// lookup walks to the end of the file.
bool missImage(std::int64_t bytes, Image& im) {
    const int latest = 2 * kTracks - 1;
    std::int64_t records = (bytes - 2 * kDiskHeader) / kRecordHeader;
    Starts first{}, repeated{};
    for (int t = 0; t < kTracks; ++t) {
        first[t] = kDiskHeader + kRecordHeader * t;
        repeated[t] = kDiskHeader + kRecordHeader * (kTracks + t);
    }
    auto ends = [&](std::int64_t n, int chunk, int count) {
        std::int64_t step = count - 1;
        return count == 0 || (step >= n + chunk - latest && step <= n + chunk);
    };
    for (;; --records) {
        if (records <= latest) {
            return false;
        }
        std::int64_t at = kDiskHeader + records * kRecordHeader;
        int entry1Low = static_cast<int>((repeated[1] - at) & 0xFFFF);
        if (!ends(records, 0, 0xFFFF) && !ends(records, 1, 0xFFFF) &&
            !ends(records, 2, entry1Low)) {
            break;
        }
    }
    std::int64_t header = zeroRun(im, kDiskHeader, records, latest);
    repeatDisk(im, header, first, repeated);
    static const char kName[] = "MISS\xFF\xFFING DISK";  // 14 bytes: 14 and 15 stay NUL
    for (std::size_t k = 0; k + 1 < sizeof kName; ++k) {
        im.bytes[static_cast<std::size_t>(header) + k] = static_cast<std::uint8_t>(kName[k]);
    }
    putLe16(im.bytes, static_cast<std::size_t>(header + 0x14), 0xFFFF);
    return true;
}

// woven: `chains` chains of zero-length records in one stretch of bytes, chain i's
// headers 16 * i bytes into each row of 16 * chains bytes, each one's data over the other
// chains' headers; the last row of each lands on the first sector. Track t of every disk
// starts on chain t % chains.
bool wovenImage(std::int64_t bytes, int chains, Image& im) {
    const std::int64_t row = kRecordHeader * chains;
    const std::int64_t rows = (bytes - 2 * kDiskHeader - kTargetBytes) / row;
    if (rows < 2) {
        return false;
    }
    for (std::int64_t k = 0; k < rows; ++k) {
        for (int i = 0; i < chains; ++i) {
            int size =
                static_cast<int>(row - kRecordHeader - (k + 1 == rows ? kRecordHeader * i : 0));
            im.filler(kDiskHeader + k * row + kRecordHeader * i, passCount(k, k), size);
        }
    }
    std::int64_t headers = putTargets(im, kDiskHeader + rows * row, rows, rows);
    Starts starts{};
    for (int t = 0; t < kTracks; ++t) {
        starts[t] = kDiskHeader + kRecordHeader * (t % chains);
    }
    repeatDisk(im, headers, starts, starts);
    return true;
}

// many-chains: 64 disks of their own, track t < 80 of each on a chain of its own: 5,120
// chains of the same length. They are woven as above in two groups of 2,560 (a row may
// span at most 65,551 bytes), each group followed by its own copy of the sectors.
bool manyChainsImage(std::int64_t bytes, Image& im) {
    constexpr int kGroups = 2, kDisksPerGroup = kDisks / kGroups;
    constexpr int kWidth = kDisksPerGroup * kToolTracks;
    constexpr std::int64_t kRow = kRecordHeader * kWidth;
    const std::int64_t rows =
        (bytes - kDisks * kDiskHeader - kGroups * kTargetBytes) / (kRow * kGroups);
    if (rows < 1) {
        return false;
    }
    std::vector<Starts> starts(kDisks, Starts{});
    std::int64_t base = kDiskHeader;
    for (int g = 0; g < kGroups; ++g) {
        for (std::int64_t k = 0; k < rows; ++k) {
            for (int i = 0; i < kWidth; ++i) {
                int size = static_cast<int>(kRow - kRecordHeader -
                                            (k + 1 == rows ? kRecordHeader * i : 0));
                im.filler(base + k * kRow + kRecordHeader * i, passCount(k, k), size);
            }
        }
        for (int d = 0; d < kDisksPerGroup; ++d) {
            for (int t = 0; t < kToolTracks; ++t) {
                starts[static_cast<std::size_t>(g * kDisksPerGroup + d)][t] =
                    base + kRecordHeader * (d * kToolTracks + t);
            }
        }
        base = putTargets(im, base + rows * kRow, rows, rows);
    }
    distinctDisks(im, base, starts);
    return true;
}

// entry-steps: 144 private prefixes, prefix q of q + 1 records (woven, 144 strands, so
// that the last row reaches the run), all joining one run of up to 60,000 records at
// step q + 1; the run's records carry data so that the file reaches its size while every
// step stays below 65,535, where counts still end walks. 64 disks of their own: track t of
// disk d is on prefix (t + d) % 80, except track (37 * d + 5) % 80, which is on prefix
// 80 + d, the only one whose walks a record ends (d % 4 = 0: a run record, so that the
// track finds nothing; 1: its sector d % 16 + 1; 2: its sector 18; 3: the last sector
// of the track before it; 0 also where 3 has no track before it or 2 took its record).
bool entryStepsImage(std::int64_t bytes, Image& im) {
    constexpr int kPrefixes = kToolTracks + kDisks;
    constexpr std::int64_t kRow = kRecordHeader * kPrefixes;
    constexpr std::int64_t kRunMax = 60000;
    const std::int64_t run = kDiskHeader + kRow * kPrefixes;
    const std::int64_t room = bytes - run - kTargetBytes - (kDisks - 1) * kDiskHeader;
    const std::int64_t records = std::min(kRunMax, room / kRecordHeader);
    if (records < 1000) {
        return false;
    }
    const int size =
        static_cast<int>(std::min<std::int64_t>(kMaxData, room / records - kRecordHeader));
    for (int q = 0; q < kPrefixes; ++q) {
        for (int r = kPrefixes - 1 - q; r < kPrefixes; ++r) {
            int step = r - (kPrefixes - 1 - q);
            bool last = r == kPrefixes - 1;
            int data =
                static_cast<int>(last ? kRecordHeader * (kPrefixes - 1 - q) : kRow - kRecordHeader);
            im.filler(kDiskHeader + r * kRow + kRecordHeader * q, passCount(step, step), data);
        }
    }
    std::map<std::int64_t, int> runCuts;
    std::map<int, int> targetCuts;
    std::vector<Starts> starts(kDisks, Starts{});
    for (int d = 0; d < kDisks; ++d) {
        const int cutTrack = (37 * d + 5) % kToolTracks;
        const int entry = kToolTracks + d + 1;
        int target = -1;
        if (d % 4 == 1) {
            target = cutTrack * kSectors + d % 16;
        } else if (d % 4 == 2) {
            target = cutTrack * kSectors + kSectors - 1;
        } else if (d % 4 == 3 && cutTrack > 0) {
            target = cutTrack * kSectors - 1;
        }
        if (target >= 0 && targetCuts.count(target) == 0) {
            targetCuts[target] = static_cast<int>(entry + records + target + 1);
        } else {
            std::int64_t k = (d + 1) * records / (kDisks + 2);
            runCuts[k] = static_cast<int>(entry + k + 1);
        }
        for (int t = 0; t < kToolTracks; ++t) {
            int q = t == cutTrack ? kToolTracks + d : (t + d) % kToolTracks;
            starts[static_cast<std::size_t>(d)][t] =
                kDiskHeader + kRow * (kPrefixes - 1 - q) + kRecordHeader * q;
        }
    }
    for (std::int64_t k = 0; k < records; ++k) {
        auto cut = runCuts.find(k);
        int count = cut != runCuts.end() ? cut->second : passCount(1 + k, kPrefixes + k);
        im.filler(run + k * (kRecordHeader + size), count, size);
    }
    std::int64_t targets = run + records * (kRecordHeader + size);
    std::int64_t headers = putTargets(im, targets, 1 + records, kPrefixes + records, targetCuts);
    distinctDisks(im, headers, starts);
    return true;
}

// many-counts: 64 disks of their own; track t < 80 of disk d starts on private record
// 80 * d + t + 1, which lies in the data of the run record before the one it leads to, so
// that the 5,120 walks enter one run at 5,120 records. The run's counts take a distinct
// value at every record up to 65,535, each one a step that no walk reaches it at, so that
// where a walk ends is asked of a chain with tens of thousands of count values.
bool manyCountsImage(std::int64_t bytes, Image& im) {
    constexpr int kEntries = kToolTracks * kDisks;
    constexpr std::int64_t kRow = 2 * kRecordHeader;  // a run record, holding a private one
    const std::int64_t run = kDiskHeader;
    const std::int64_t records = (bytes - run - kTargetBytes - (kDisks - 1) * kDiskHeader) / kRow;
    if (records <= 2 * kEntries) {
        return false;
    }
    for (std::int64_t r = 0; r < records; ++r) {
        // Walks reach run record r at steps r + 1 - min(r, kEntries) to r.
        std::int64_t lo = r + 1 - std::min<std::int64_t>(r, kEntries);
        int count = r + 3 <= 0xFFFF ? static_cast<int>(r + 3) : passCount(lo, r);
        im.filler(run + r * kRow, count, static_cast<int>(kRecordHeader));
    }
    std::vector<Starts> starts(kDisks, Starts{});
    for (int e = 1; e <= kEntries; ++e) {
        std::int64_t at = run + (e - 1) * kRow + kRecordHeader;
        im.filler(at, passCount(0, 0), 0);
        starts[static_cast<std::size_t>((e - 1) / kToolTracks)][(e - 1) % kToolTracks] = at;
    }
    std::int64_t targets = run + records * kRow;
    std::int64_t headers = putTargets(im, targets, records + 1 - kEntries, records);
    distinctDisks(im, headers, starts);
    return true;
}

// dense-woven: two chains of zero-length records 8 bytes apart, so that each header's
// second half is the first half of the other chain's: one record per 8 bytes, twice what
// the reader indexes, so every walk goes on past the index. Track t of disk 0 starts at
// record t (even ones on one chain, odd on the other), of the repeated disk at 164 + t.
bool denseWovenImage(std::int64_t bytes, Image& im) {
    constexpr std::int64_t kWord = 8;
    constexpr std::int64_t kLatest = 2 * kTracks - 1;
    const std::int64_t words = (bytes - 2 * kDiskHeader - kTargetBytes) / kWord - 2;
    if (words <= kLatest + 2) {
        return false;
    }
    // Walks reach record j of its chain at steps (j - latest start) / 2 to j / 2.
    auto lowest = [](std::int64_t j) { return std::max<std::int64_t>(0, (j - kLatest) / 2); };
    const std::int64_t targets = kDiskHeader + kWord * (words + 1);
    for (std::int64_t j = 0; j < words; ++j) {
        std::int64_t at = kDiskHeader + kWord * j;
        // The last record of each chain leads to the sectors; the others to the next word
        // but one, their size fields (the next word's last two bytes) staying 0.
        int size = j + 2 < words ? 0 : static_cast<int>(targets - at - kRecordHeader);
        im.filler(at, passCount(lowest(j), j / 2), size);
    }
    std::int64_t headers = putTargets(im, targets, lowest(words - 2) + 1, (words - 1) / 2 + 1);
    Starts first{}, repeated{};
    for (int t = 0; t < kTracks; ++t) {
        first[t] = kDiskHeader + kWord * t;
        repeated[t] = kDiskHeader + kWord * (kTracks + t);
    }
    repeatDisk(im, headers, first, repeated);
    return true;
}

}  // namespace

const std::vector<const char*>& craftedFamilies() {
    static const std::vector<const char*> families = {"merge",
                                                      "shared",
                                                      "woven",
                                                      "many-chains",
                                                      "long-walk",
                                                      "miss",
                                                      "large-merge",
                                                      "entry-steps",
                                                      "many-counts",
                                                      "dense-woven",
                                                      "exit-steps",
                                                      "exit-steps-full",
                                                      "ladder",
                                                      "join-past",
                                                      "overlap-4",
                                                      "all-counts",
                                                      "clustered-origins",
                                                      "clustered-starts",
                                                      "scattered-reads",
                                                      "listing-straddle",
                                                      "listing-pairs",
                                                      "listing-grid",
                                                      "short-walks",
                                                      "cache-tables",
                                                      "duplicate-ids"};
    return families;
}

bool isCraftedFamily(const std::string& family) {
    for (const char* f : craftedFamilies()) {
        if (family == f) {
            return true;
        }
    }
    return false;
}

bool craftedImage(const std::string& family, std::int64_t bytes, int option, Bytes& image) {
    Image im;
    im.bytes.reserve(static_cast<std::size_t>(bytes));
    bool ok = family == "merge"               ? mergeImage(bytes, false, im)
              : family == "large-merge"       ? mergeImage(bytes, true, im)
              : family == "shared"            ? sharedImage(bytes, false, im)
              : family == "long-walk"         ? sharedImage(bytes, true, im)
              : family == "miss"              ? missImage(bytes, im)
              : family == "woven"             ? wovenImage(bytes, option, im)
              : family == "many-chains"       ? manyChainsImage(bytes, im)
              : family == "entry-steps"       ? entryStepsImage(bytes, im)
              : family == "many-counts"       ? manyCountsImage(bytes, im)
              : family == "dense-woven"       ? denseWovenImage(bytes, im)
              : family == "exit-steps"        ? exitStepsImage(bytes, false, im)
              : family == "exit-steps-full"   ? exitStepsImage(bytes, true, im)
              : family == "ladder"            ? ladderImage(bytes, im)
              : family == "join-past"         ? joinPastImage(bytes, im)
              : family == "overlap-4"         ? overlap4Image(bytes, im)
              : family == "all-counts"        ? allCountsImage(bytes, im)
              : family == "clustered-origins" ? clusteredOriginsImage(bytes, im)
              : family == "clustered-starts"  ? clusteredStartsImage(bytes, im)
              : family == "scattered-reads"   ? scatteredReadsImage(bytes, im)
              : family == "listing-straddle"  ? listingStraddleImage(bytes, false, im)
              : family == "listing-pairs"     ? listingStraddleImage(bytes, true, im)
              : family == "listing-grid"      ? listingGridImage(bytes, im)
              : family == "short-walks"       ? shortWalksImage(bytes, im)
              : family == "cache-tables"      ? cacheTablesImage(bytes, im)
              : family == "duplicate-ids"     ? duplicateIdsImage(bytes, im)
                                              : false;
    if (!ok) {
        return false;
    }
    if (static_cast<std::int64_t>(im.bytes.size()) > bytes) {
        layoutBug("image larger than asked for");
    }
    image = std::move(im.bytes);
    return true;
}

}  // namespace bench
