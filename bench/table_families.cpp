// The keys are clustered by the rule the reader's tables used before they drew their hash
// from a per-run seed: linear probing over 8,192 slots (the size a table for 5,120 walks
// had), a key's home the top bits of its hash times the 64-bit golden ratio. A key whose
// home is an occupied slot lies in the run of slots that the keys found so far fill, so
// adding it extends that run. A seeded table gives an image no such aim; these images show
// that it holds, and stay the same from run to run. scattered-reads and short-walks follow
// the reader's cache and its plan's short-walk rule (image/read_plan.h).
#include "bench/table_families.h"

#include <algorithm>
#include <set>
#include <vector>

#include "image/read_plan.h"

namespace bench {

namespace {

using d88test::putLe16;

constexpr int kWalks = kToolTracks * kDisks;
constexpr std::int64_t kOtherHeaders = (kDisks - 1) * kDiskHeader;

class RunOracle {
  public:
    RunOracle() : used(kSlots, false) {}
    // Whether a probe for the key starts inside a run of occupied slots.
    bool inRun(std::uint64_t hash) const { return used[home(hash)]; }
    void add(std::uint64_t hash) {
        std::size_t i = home(hash);
        while (used[i]) {
            i = (i + 1) % kSlots;
        }
        used[i] = true;
    }

  private:
    static constexpr int kSlotBits = 13;
    static constexpr std::size_t kSlots = std::size_t{1} << kSlotBits;
    static std::size_t home(std::uint64_t hash) {
        return static_cast<std::size_t>((hash * 0x9E3779B97F4A7C15u) >> (64 - kSlotBits));
    }
    std::vector<bool> used;
};

// The key of the walks of group 0 with this origin, as the sweep hashed it.
std::uint64_t originHash(std::int64_t origin) {
    return static_cast<std::uint64_t>(origin) * 0x100000001B3u;
}

// The plan's table of walks was keyed by the raw start.
std::uint64_t startHash(std::int64_t pos) {
    return static_cast<std::uint64_t>(pos);
}

void putStarts(std::vector<Starts>& starts, const std::vector<std::int64_t>& at) {
    for (int e = 0; e < kWalks; ++e) {
        starts[static_cast<std::size_t>(e / kToolTracks)][e % kToolTracks] =
            at[static_cast<std::size_t>(e)];
    }
}

}  // namespace

// clustered-origins: one chain of zero-length records; walk 0 starts on its record 0,
// every other walk on a record of its own in the data of chain record o (16 bytes), so
// that it enters record o + 1 at step 1 and its origin in the sweep's one group is o.
// The origins are chosen so that their keys fill one run of slots of the origin table,
// from the home of origin 0; late joiners, one every 8,192 records, keep the group's
// origins spread to the chain's end. Each record's count, where one can, asks for an
// origin that no walk has and whose home is one of the run's first 32 slots: a step no
// walk is at, so no count ends a walk and every walk reaches the sectors.
bool clusteredOriginsImage(std::int64_t bytes, Image& im) {
    constexpr std::int64_t kJoinerGap = 8192, kMaxCountStep = 0xFFFE;
    constexpr int kFirstSlots = 32;  // the counts ask for origins with homes among these
    const std::int64_t room = bytes - kDiskHeader - kTargetBytes - kOtherHeaders;
    const std::int64_t records = room / kRecordHeader - (kWalks - 1);
    if (records < 4 * kJoinerGap) {
        return false;
    }
    // The run grows from origin 0's home: passes over the origins below `limit` add each
    // key whose probe starts inside it, until enough are found; a wider range if not.
    std::vector<std::int64_t> origins;
    RunOracle first;
    for (std::int64_t limit = 2 * kJoinerGap;; limit += limit / 2) {
        limit = std::min(limit, records - 2);
        RunOracle run;
        origins.assign(1, 0);
        run.add(originHash(0));
        first = RunOracle();
        first.add(originHash(0));
        std::vector<bool> taken(static_cast<std::size_t>(limit), false);
        auto wanted = [&] { return kWalks - (records - 2 - limit + kJoinerGap - 1) / kJoinerGap; };
        for (bool grew = true; grew && static_cast<std::int64_t>(origins.size()) < wanted();) {
            grew = false;
            for (std::int64_t o = 1;
                 o < limit && static_cast<std::int64_t>(origins.size()) < wanted(); ++o) {
                if (!taken[static_cast<std::size_t>(o)] && run.inRun(originHash(o))) {
                    taken[static_cast<std::size_t>(o)] = true;
                    run.add(originHash(o));
                    if (origins.size() < kFirstSlots) {
                        first.add(originHash(o));
                    }
                    origins.push_back(o);
                    grew = true;
                }
            }
        }
        if (static_cast<std::int64_t>(origins.size()) >= wanted() || limit == records - 2) {
            break;
        }
    }
    std::sort(origins.begin(), origins.end());
    const std::int64_t lastRun = origins.back();
    const std::int64_t joiners = kWalks - static_cast<std::int64_t>(origins.size());
    if (joiners > records - 2 - lastRun) {
        return false;
    }
    for (std::int64_t m = 1; m <= joiners; ++m) {
        origins.push_back(lastRun + (records - 2 - lastRun) * m / joiners);
    }
    std::vector<bool> isOrigin(static_cast<std::size_t>(records), false);
    for (std::int64_t x : origins) {
        isOrigin[static_cast<std::size_t>(x)] = true;
    }
    // The origins whose home is one of the run's first slots, that no walk has: what the
    // counts ask for.
    std::vector<std::int64_t> asked;
    for (std::int64_t q = 1; q < records; ++q) {
        if (!isOrigin[static_cast<std::size_t>(q)] && first.inRun(originHash(q))) {
            asked.push_back(q);
        }
    }
    std::vector<std::int64_t> pos(static_cast<std::size_t>(records));
    std::vector<std::int64_t> at(kWalks);
    std::int64_t p = kDiskHeader;
    std::size_t nextOrigin = 1, highest = 0;  // origins[highest]: the latest joined
    for (std::int64_t j = 0; j < records; ++j) {
        pos[static_cast<std::size_t>(j)] = p;
        p += kRecordHeader;
        if (j > 0 && isOrigin[static_cast<std::size_t>(j)]) {
            at[nextOrigin++] = p;  // the private record: zero-length, in record j's data
            im.filler(p, passCount(0, 0), 0);
            p += kRecordHeader;
        }
    }
    at[0] = pos[0];
    for (std::int64_t j = 0; j < records; ++j) {
        // Walks joined by now: those whose private record lies before record j.
        while (highest + 1 < origins.size() && origins[highest + 1] < j) {
            ++highest;
        }
        const std::int64_t high = origins[highest];
        auto q = std::upper_bound(asked.begin(), asked.end(), std::min(j, high));
        int count = 0;
        if (q != asked.begin() && j - *(q - 1) <= kMaxCountStep) {
            count = static_cast<int>(j - *(q - 1) + 1);
        } else {
            // A step no walk is at: an origin below 0, or one that no walk has.
            count = 0xFFFF;
            while (j - count + 1 >= 0 && isOrigin[static_cast<std::size_t>(j - count + 1)]) {
                --count;
            }
        }
        std::int64_t size = j + 1 < records ? pos[static_cast<std::size_t>(j + 1)] -
                                                  pos[static_cast<std::size_t>(j)] - kRecordHeader
                                            : 0;
        im.filler(pos[static_cast<std::size_t>(j)], count, static_cast<int>(size));
    }
    const std::int64_t targets = p;
    // Walks reach sector j at steps records + j - origin: from records - (records - 2) on.
    std::int64_t headers = putTargets(im, targets, records - origins.back(), records);
    std::vector<Starts> starts(kDisks, Starts{});
    putStarts(starts, at);
    distinctDisks(im, headers, starts);
    return true;
}

// clustered-starts: 5,120 track starts whose keys fill one run of the plan's table of
// walks, at least 16 bytes apart, each record leading to the next start (through a
// record between where they lie too far apart), the last one into a run of zero-length
// records that fills the file, then the sectors.
bool clusteredStartsImage(std::int64_t bytes, Image& im) {
    const std::int64_t end = bytes - kTargetBytes - kOtherHeaders;
    RunOracle run;
    std::vector<std::int64_t> at = {kDiskHeader};
    run.add(startHash(kDiskHeader));
    for (std::int64_t p = kDiskHeader + kRecordHeader;
         static_cast<int>(at.size()) < kWalks && p + kRecordHeader <= end; ++p) {
        if (p >= at.back() + kRecordHeader && run.inRun(startHash(p))) {
            run.add(startHash(p));
            at.push_back(p);
        }
    }
    if (static_cast<int>(at.size()) < kWalks || at.back() + 2 * kRecordHeader > end) {
        return false;
    }
    // The chain: the starts, records between those too far apart, then the run.
    constexpr std::int64_t kLongest = kRecordHeader + kMaxData;
    std::vector<std::int64_t> chain;
    for (std::size_t e = 0; e < at.size(); ++e) {
        chain.push_back(at[e]);
        std::int64_t next = e + 1 < at.size() ? at[e + 1] : at[e] + kRecordHeader;
        while (next - chain.back() > kLongest) {
            std::int64_t between = chain.back() + kLongest;
            chain.push_back(next - between >= kRecordHeader ? between
                                                            : chain.back() + kLongest / 2);
        }
    }
    const std::size_t lastStart = chain.size() - 1;
    while (chain.back() + 2 * kRecordHeader <= end) {
        chain.push_back(chain.back() + kRecordHeader);
    }
    const std::int64_t targets = chain.back() + kRecordHeader;
    std::size_t start = 0;  // chain[k] is reached from the starts up to the latest at or before it
    std::size_t latest = 0;
    for (std::size_t k = 0; k < chain.size(); ++k) {
        if (start < at.size() && chain[k] == at[start]) {
            latest = k;
            ++start;
        }
        std::int64_t next = k + 1 < chain.size() ? chain[k + 1] : targets;
        im.filler(chain[k],
                  passCount(static_cast<std::int64_t>(k - latest), static_cast<std::int64_t>(k)),
                  static_cast<int>(next - chain[k] - kRecordHeader));
    }
    const std::int64_t steps = static_cast<std::int64_t>(chain.size());
    std::int64_t headers =
        putTargets(im, targets, steps - static_cast<std::int64_t>(lastStart), steps);
    std::vector<Starts> starts(kDisks, Starts{});
    putStarts(starts, at);
    distinctDisks(im, headers, starts);
    return true;
}

// scattered-reads: every disk's tracks on the same 1,440 sectors, each track's records
// (sectors 1 to 18 in order, a count of 18) placed so that the tool's reads, sector after
// sector, fall in more different 16 KiB blocks than the reader's cache (image/
// image_file.h) holds: 32 to start with, and from 8 MiB on more than the 128 it may grow
// to (at 2 MiB the file has only 128). A record's data size reaches the next record of
// its track.
// Where the file has room for it (64 MiB), each header is the last 16 bytes of a block
// and its data the start of the next: tracks 2r and 2r + 1 share 72 blocks, sector k
// of track t at block 4k + 2 (t % 2) of them. Otherwise sector k of track t lies in block
// 3k + (2t mod M) (M as large as the file allows, up to 160), records packed in each
// block, zeros after them up to the size.
bool scatteredReadsImage(std::int64_t bytes, Image& im) {
    constexpr std::int64_t kBlock = 16384, kPairBlocks = 72, kStride = 3;
    constexpr int kTrackSectors = kSectors;
    const std::int64_t blocks = (bytes - kOtherHeaders) / kBlock;
    const bool straddle = 1 + (kToolTracks / 2) * kPairBlocks + 1 <= blocks;
    std::int64_t lanes =
        std::min<std::int64_t>(2 * kToolTracks, blocks - 2 - kStride * (kTrackSectors - 1));
    lanes -= lanes % 2;
    if (!straddle && lanes < 2) {
        return false;
    }
    std::vector<Bytes> data = targetContents();
    std::vector<std::int64_t> pos(kTargets);
    std::vector<int> used(static_cast<std::size_t>(blocks), 0);
    std::int64_t last = 0;
    for (int t = 0; t < kToolTracks; ++t) {
        for (int k = 0; k < kTrackSectors; ++k) {
            std::int64_t p;
            if (straddle) {
                std::int64_t block = 1 + (t / 2) * kPairBlocks + 4 * k + 2 * (t % 2);
                p = (block + 1) * kBlock - kRecordHeader;
            } else {
                std::int64_t block = 1 + kStride * k + (2 * t) % lanes;
                p = block * kBlock + used[static_cast<std::size_t>(block)]++ * kTargetRecord;
                if (used[static_cast<std::size_t>(block)] * kTargetRecord > kBlock) {
                    layoutBug("a block overfull");
                }
            }
            pos[static_cast<std::size_t>(t * kTrackSectors + k)] = p;
            last = std::max(last, p + kTargetRecord);
        }
    }
    const std::int64_t headersAt = std::max(last, bytes - kOtherHeaders);
    if (headersAt + kOtherHeaders > bytes) {
        return false;
    }
    im.ensure(headersAt);
    for (int j = 0; j < kTargets; ++j) {
        std::int64_t p = pos[static_cast<std::size_t>(j)];
        std::int64_t size = kSectorSize;
        if (j % kTrackSectors + 1 < kTrackSectors) {
            size = pos[static_cast<std::size_t>(j + 1)] - p - kRecordHeader;
            if (size < kSectorSize || size > kMaxData) {
                layoutBug("a record out of reach of the next");
            }
        }
        std::uint8_t id[4];
        targetId(j, false, id);
        im.header(p, id, kTrackSectors, static_cast<int>(size));
        const Bytes& d = data[static_cast<std::size_t>(j)];
        std::copy(d.begin(), d.end(),
                  im.bytes.begin() + static_cast<std::ptrdiff_t>(p + kRecordHeader));
    }
    std::vector<Starts> starts(kDisks, Starts{});
    for (auto& s : starts) {
        for (int t = 0; t < kToolTracks; ++t) {
            s[t] = pos[static_cast<std::size_t>(t * kTrackSectors)];
        }
    }
    distinctDisks(im, headersAt, starts);
    return true;
}

}  // namespace bench

namespace bench {

// short-walks: 64 disks of their own whose tracks each hold their 18 sectors behind
// fillers, so that every walk settles its lookups at the edge of the plan's short-walk
// rule (ReadPlan::kShortWalk records within ReadPlan::kShortSpan bytes): on even slots in
// exactly kShortWalk records, left out of the plan, so that each lookup walks its track; on
// odd slots in one record more, so that the sweep takes them. Each track's records lie in
// a slot of their own where the file has room, slot t * S + d % S for track t of disk d
// (S slots a track), so that the tool's reads, track after track, move to slots S apart
// and the cache holds none of them from one disk to the next.
bool shortWalksImage(std::int64_t bytes, Image& im) {
    constexpr int kFillers = ReadPlan::kShortWalk - kSectors;
    static_assert(kFillers >= 0, "the sectors alone fill a short walk");
    constexpr std::int64_t kSpan = (kFillers + 1) * kRecordHeader + kTargetBytes / kToolTracks;
    static_assert(kSpan <= ReadPlan::kShortSpan, "a short track must fit the short span");
    constexpr std::int64_t kSlot = kSpan + 512;
    const std::int64_t slots = (bytes - kDiskHeader - kOtherHeaders) / kSlot;
    const std::int64_t perTrack = std::min<std::int64_t>(kDisks, slots / kToolTracks);
    if (perTrack < 1) {
        return false;
    }
    std::vector<Bytes> data = targetContents();
    auto slotAt = [&](std::int64_t k) { return kDiskHeader + k * kSlot; };
    for (int t = 0; t < kToolTracks; ++t) {
        for (std::int64_t i = 0; i < perTrack; ++i) {
            const std::int64_t k = t * perTrack + i;
            const int fillers = kFillers + static_cast<int>(k % 2);
            const int records = fillers + kSectors;
            std::int64_t p = slotAt(k);
            for (int f = 0; f < fillers; ++f, p += kRecordHeader) {
                im.filler(p, records, 0);
            }
            for (int r = 0; r < kSectors; ++r, p += kTargetRecord) {
                const int j = t * kSectors + r;
                std::uint8_t id[4];
                targetId(j, false, id);
                im.header(p, id, records, kSectorSize);
                const Bytes& d = data[static_cast<std::size_t>(j)];
                std::copy(d.begin(), d.end(),
                          im.bytes.begin() + static_cast<std::ptrdiff_t>(p + kRecordHeader));
            }
        }
    }
    const std::int64_t headersAt = bytes - kOtherHeaders;
    im.ensure(headersAt);
    std::vector<Starts> starts(kDisks, Starts{});
    for (int d = 0; d < kDisks; ++d) {
        for (int t = 0; t < kToolTracks; ++t) {
            starts[static_cast<std::size_t>(d)][t] = slotAt(t * perTrack + d % perTrack);
        }
    }
    distinctDisks(im, headersAt, starts);
    return true;
}

}  // namespace bench
