// Crafted families aimed at the reader's and trelk-show's memory: what each structure
// holds at its largest, all at once.
#include "bench/memory_families.h"

#include <algorithm>
#include <vector>

namespace bench {

namespace {

constexpr std::int64_t kBlock = 16384;  // the reader's cache block
constexpr std::int64_t kCell = 2 * kBlock;
constexpr int kMaxCells = 64;  // 128 blocks: the most the cache grows to
constexpr int kLanes = 2 * kDisks;
constexpr int kHalfTracks = kToolTracks / 2;
constexpr std::int64_t kSlotA = 4096, kSlotB = 10240;       // starts, in a cell's first block
constexpr std::int64_t kNextA = 2048, kNextB = 6144;        // second records, in its second
constexpr std::int64_t kLaneAt = 8192;                      // lane records, in its second
constexpr std::int64_t kDiskStride = 32, kLaneStride = 16;  // between disks, between lanes

}  // namespace

// cache-tables: 64 disks of 80 tracks in cells of two blocks each, 64 cells (2 MiB) where
// the size allows. Track t of disk d starts in cell t (t < cells) or, past them, as a
// second walk in cell t - cells: its first header in the cell's first block, its second
// in the next block, whose data reaches past the plan's short span, so that no walk
// settles alone and each disk's checks read every block of the cells in turn, more than
// the cache holds to start with: the cache grows to hold them all. From its second record
// each walk joins a lane, one per half disk (tracks 0-39 and 40-79), whose record in each
// cell the lane's walks of that cell join, so that the lane's group gathers its 40 walks,
// indexed with their 720 waits (all 92,160 waits at once in byId). Past the cells (and
// padding rows of lane records up to the size), each disk's two lanes meet: 64 merges of
// 720 waits each, then every disk joins the first of the sectors the tool asks for.
bool cacheTablesImage(std::int64_t bytes, Image& im) {
    constexpr std::int64_t kBase = kBlock;  // after disk 0's header
    const std::int64_t fixed = kBase + kBlock + kTargetBytes + (kDisks - 1) * kDiskHeader;
    const std::int64_t cells = std::min<std::int64_t>(kMaxCells, (bytes - fixed) / kCell);
    if (cells < kHalfTracks) {
        return false;
    }
    const std::int64_t padRows = (bytes - fixed - cells * kCell) / kCell;
    const std::int64_t meetAt = kBase + (cells + padRows) * kCell;  // the disks' meeting records
    const std::int64_t targets = meetAt + kBlock;
    auto lane = [](int d, int t) { return 2 * d + t / kHalfTracks; };
    auto laneRecord = [&](int l, std::int64_t row) {
        return kBase + row * kCell + kBlock + kLaneAt + kLaneStride * l;
    };
    // Lane l's walks reach its record of row k at steps from 2 (those that join there)
    // up to 2 + k: every count lets them pass.
    for (int l = 0; l < kLanes; ++l) {
        for (std::int64_t row = 0; row < cells + padRows; ++row) {
            std::int64_t pos = laneRecord(l, row);
            std::int64_t next =
                row + 1 < cells + padRows ? laneRecord(l, row + 1) : meetAt + kLaneStride * (l / 2);
            im.filler(pos, passCount(2, 2 + row), static_cast<int>(next - pos - kRecordHeader));
        }
    }
    std::int64_t lastStep = 2 + cells + padRows;  // at the meeting records
    for (int d = 0; d < kDisks; ++d) {
        std::int64_t pos = meetAt + kLaneStride * d;
        im.filler(pos, passCount(3, lastStep), static_cast<int>(targets - pos - kRecordHeader));
    }
    std::vector<Starts> starts(kDisks, Starts{});
    for (int d = 0; d < kDisks; ++d) {
        for (int t = 0; t < kToolTracks; ++t) {
            bool second = t >= cells;
            std::int64_t cell = kBase + (second ? t - cells : t) * kCell;
            std::int64_t start = cell + (second ? kSlotB : kSlotA) + kDiskStride * d;
            std::int64_t next = cell + kBlock + (second ? kNextB : kNextA) + kDiskStride * d;
            std::int64_t join = laneRecord(lane(d, t), second ? t - cells : t);
            im.filler(start, passCount(0, 0), static_cast<int>(next - start - kRecordHeader));
            im.filler(next, passCount(1, 1), static_cast<int>(join - next - kRecordHeader));
            starts[static_cast<std::size_t>(d)][t] = start;
        }
    }
    std::int64_t headers = putTargets(im, targets, 3, lastStep + 1);
    distinctDisks(im, headers, starts);
    return true;
}

// duplicate-ids: one chain of records whose IDs come in pairs (records 2k and 2k + 1 carry
// the same), and 10,496 tracks (64 disks of 164) starting on it 128 records apart (modulo
// the chain), so that each track's listing meets 64 IDs twice and no two tracks in a row
// share one: 64 duplicate-ID notes a track that no range of tracks groups. Below 4 MiB
// the records have no data (a 216 KB image, without the tool's sectors, each walk ended
// past the records it lists); from 4 MiB the records are spread over the size and the
// chain leads to the sectors the tool asks for.
bool duplicateIdsImage(std::int64_t bytes, Image& im) {
    constexpr int kWalks = kDisks * kTracks;
    constexpr std::int64_t kListed = 128, kRecords = kWalks + 2 * kListed;
    constexpr std::int64_t kCompact = kDiskHeader + kRecords * kRecordHeader;
    const std::int64_t other = (kDisks - 1) * kDiskHeader;
    std::int64_t spacing = kRecordHeader;
    bool withTargets = false;
    if (bytes >= std::int64_t{4} << 20) {
        spacing = std::min<std::int64_t>((bytes - kDiskHeader - kTargetBytes - other) / kRecords,
                                         kRecordHeader + kMaxData);
        withTargets = true;
    } else if (bytes < kCompact + other) {
        return false;
    }
    auto at = [&](std::int64_t k) { return kDiskHeader + k * spacing; };
    // 82 starts 128 records apart, each moved on by two records for every 82 walks, so
    // that no two walks share a start.
    constexpr int kRow = kWalks / static_cast<int>(kListed);
    auto startOf = [](int e) { return (e % kRow) * kListed + 2 * (e / kRow); };
    std::vector<bool> isStart(static_cast<std::size_t>(kRecords), false);
    for (int e = 0; e < kWalks; ++e) {
        isStart[static_cast<std::size_t>(startOf(e))] = true;
    }
    for (std::int64_t k = 0; k < kRecords; ++k) {
        std::uint32_t v = static_cast<std::uint32_t>(k / 2);
        const std::uint8_t id[4] = {static_cast<std::uint8_t>(v), 2,
                                    static_cast<std::uint8_t>(v >> 8), 3};
        // Without the tool's sectors, each walk ends on the record past the 128 it lists
        // (no other walk reaches that record at that step), so that walks stay short.
        bool ends = !withTargets && k >= kListed && isStart[static_cast<std::size_t>(k - kListed)];
        im.header(at(k), id, ends ? static_cast<int>(kListed + 1) : passCount(0, k),
                  static_cast<int>(spacing - kRecordHeader));
    }
    std::vector<Starts> starts(kDisks, Starts{});
    for (int e = 0; e < kWalks; ++e) {
        starts[static_cast<std::size_t>(e / kTracks)][e % kTracks] = at(startOf(e));
    }
    std::int64_t end = at(kRecords);
    if (withTargets) {
        end = putTargets(im, end, 1, kRecords);
    }
    distinctDisks(im, end, starts);
    return true;
}

}  // namespace bench
