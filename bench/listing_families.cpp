// Both families have 64 disks of their own with all 164 tracks present: 10,496 listing
// walks. Track t of disk d is walk e = 164 * d + t, in listing order.
#include "bench/listing_families.h"

#include <algorithm>
#include <vector>

namespace bench {

namespace {

constexpr int kListingWalks = kDisks * kTracks;
constexpr std::int64_t kBlock = 16384;  // the reader's cache block
constexpr int kListed = 128;            // records a listing walk shows of its own

}  // namespace

// listing-straddle: one chain of records whose headers all straddle a 16 KiB boundary
// (8 bytes on either side), records 16, 32, 48 or 64 KiB apart as the size allows; every
// track starts on one of the chain's first 128 records, so that the first track lists
// them and every other track joins it at step 0 and walks on to its own 129th record.
// Counts of 0xFFFF end no walk; the sectors come after the chain. paired: records 2k and
// 2k + 1 carry the same ID, so each walk meets 64 IDs twice.
bool listingStraddleImage(std::int64_t bytes, bool paired, Image& im) {
    const std::int64_t room = bytes - kTargetBytes - kDisks * kDiskHeader;
    const std::int64_t spacing = std::clamp<std::int64_t>(room / 132 / kBlock, 1, 4) * kBlock;
    const std::int64_t records = room / spacing - 1;
    if (records < 2) {
        return false;
    }
    auto at = [&](std::int64_t k) { return spacing * (k + 1) - 8; };
    for (std::int64_t k = 0; k < records; ++k) {
        std::uint32_t v = static_cast<std::uint32_t>(paired ? k / 2 : k);
        const std::uint8_t id[4] = {static_cast<std::uint8_t>(v), 2,
                                    static_cast<std::uint8_t>(v >> 8), 3};
        im.header(at(k), id, passCount(0, k), static_cast<int>(spacing - kRecordHeader));
    }
    const std::int64_t firstRecords = std::min<std::int64_t>(records, kListed);
    std::vector<Starts> starts(kDisks, Starts{});
    std::int64_t latest = 0;
    for (int e = 0; e < kListingWalks; ++e) {
        std::int64_t k = e == 0 ? 0 : (std::int64_t{e} * 53) % firstRecords;
        latest = std::max(latest, k);
        starts[static_cast<std::size_t>(e / kTracks)][e % kTracks] = at(k);
    }
    std::int64_t headers = putTargets(im, at(records), records - latest, records);
    distinctDisks(im, headers, starts);
    return true;
}

// listing-grid: records of 16 KiB (header and data) with a header at every 16 bytes:
// 1,024 chains woven side by side, each one's records one row of 16 KiB apart. Walk e
// starts on chain e % 1,024 at row 129 * (e / 1,024), so that it lists 128 records of its
// own, reads a 129th and stops short of the next walk's start on its chain; walks next to
// each other in the listing read the same rows. The last row leads every chain to the
// sectors.
bool listingGridImage(std::int64_t bytes, Image& im) {
    constexpr std::int64_t kChains = kBlock / kRecordHeader;
    constexpr std::int64_t kPerChain = (kListingWalks + kChains - 1) / kChains;
    const std::int64_t room = bytes - kTargetBytes - kDisks * kDiskHeader;
    const std::int64_t rows = room / kBlock - 1;
    const std::int64_t spread = rows / kPerChain;  // rows between starts on a chain
    if (spread < 2) {
        return false;
    }
    const std::int64_t gap = std::min<std::int64_t>(spread, kListed + 1);
    const std::int64_t base = kBlock;
    const std::int64_t targets = base + rows * kBlock;
    for (std::int64_t k = 0; k < rows; ++k) {
        for (std::int64_t c = 0; c < kChains; ++c) {
            std::int64_t pos = base + k * kBlock + kRecordHeader * c;
            std::int64_t next = k + 1 < rows ? pos + kBlock : targets;
            // Walks reach row k of a chain at steps k - (latest start row) to k.
            std::int64_t lo = std::max<std::int64_t>(0, k - gap * (kPerChain - 1));
            im.filler(pos, passCount(lo, k), static_cast<int>(next - pos - kRecordHeader));
        }
    }
    std::vector<Starts> starts(kDisks, Starts{});
    for (int e = 0; e < kListingWalks; ++e) {
        std::int64_t c = e % kChains, row = gap * (e / kChains);
        starts[static_cast<std::size_t>(e / kTracks)][e % kTracks] =
            base + row * kBlock + kRecordHeader * c;
    }
    std::int64_t headers = putTargets(im, targets, rows - gap * (kPerChain - 1), rows);
    distinctDisks(im, headers, starts);
    return true;
}

}  // namespace bench
