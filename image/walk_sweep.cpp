#include "image/walk_sweep.h"

#include <algorithm>
#include <bit>
#include <new>
#include <vector>

#include "image/d88_image.h"
#include "image/key_table.h"
#include "image/sector_header.h"

namespace {

constexpr int kRingBits = 17;
constexpr std::int64_t kRingSlots = std::int64_t{1} << kRingBits;
static_assert(kRingSlots > d88::kSectorHeaderSize + 0xFFFF, "a step must stay within the ring");

constexpr std::int64_t kPending = -2;  // a wait not answered yet

constexpr std::uint16_t kNoGroup = 0xFFFF;  // a group number fits a ring slot
static_assert(kMaxSweepWalks < kNoGroup);

// The walks of a group with one origin, and a group's waits for one ID.
struct OriginKey {
    int group = 0;
    std::int64_t origin = 0;
    bool operator==(const OriginKey&) const = default;
};
struct IdKey {
    std::uint32_t groupAndId = 0;  // group * distinct IDs + the ID's place among them
    bool operator==(const IdKey&) const = default;
};
struct IdValue {
    std::uint32_t id = 0;
    bool operator==(const IdValue&) const = default;
};
std::uint64_t hashOf(const IdValue& k) {
    return k.id;
}
std::uint64_t hashOf(const OriginKey& k) {
    // One to one for origins within 2^47 of 0, far more than any file's records.
    return static_cast<std::uint64_t>(k.origin) << 16 | static_cast<std::uint16_t>(k.group);
}
std::uint64_t hashOf(const IdKey& k) {
    return k.groupAndId;
}

// Headers read front to back through one window of the file.
class HeaderWindow {
  public:
    static constexpr std::size_t kWindowSize = std::size_t{1} << 17;
    HeaderWindow(ImageFile& f, std::uint8_t* windowBytes) : file(f), bytes(windowBytes) {}

    // False when the header is cut off by the end of the file.
    bool read(std::int64_t pos, SectorHeader& h) {
        if (pos < from || pos + d88::kSectorHeaderSize > from + length) {
            from = pos;
            length = static_cast<std::int64_t>(file.readUncached(pos, bytes, kWindowSize));
        }
        if (pos + d88::kSectorHeaderSize > from + length) {
            return false;
        }
        ++file.work().headersRead;
        h = parseSectorHeader(bytes + (pos - from));
        return true;
    }

  private:
    ImageFile& file;
    std::uint8_t* bytes;
    std::int64_t from = 0, length = 0;
};

// The sweep reads past the cache, so it keeps its ring, the ring's bitset and its window
// in the memory the cache lends it.
constexpr std::size_t kRingBytes = kRingSlots * sizeof(std::uint16_t);
constexpr std::size_t kBitsBytes = kRingSlots / 8;
static_assert(kRingBytes + kBitsBytes + HeaderWindow::kWindowSize <= ImageFile::kLendable);

struct Walk {
    std::int64_t origin = 0;  // its group's counter when its step was 0
    int group = -1;
    int nextMember = -1;
    int nextAtOrigin = -1;  // the next walk of the group with the same origin
    int pending = 0;        // its waits not answered yet
    bool live = false;
};

struct Group {
    std::int64_t counter = 0;  // records it has taken
    int firstMember = -1, lastMember = -1;
    int weight = 0;  // its walks and their waits
    int live = 0;    // walks still waiting
    // Lookups: no walk that joined it has an origin outside these, so most records need
    // no look for walks that their count ends.
    std::int64_t lowOrigin = 0, highOrigin = -1;
    // Lookups: whether its waits and walks are in byId and byOrigin. A group of one walk
    // is not: it answers from its walk's IDs, which ascend, and its walk's origin.
    bool indexed = false;
    int joiners = -1, lastJoiner = -1;  // listing: walks that reached its record, to join
                                        // the one that lists it once the record is read
};

class Sweep {
  public:
    Sweep(ImageFile& file, const std::int64_t* starts, int walkCount, std::uint8_t* lent)
        : window(file, lent + kRingBytes + kBitsBytes),
          probes(&file.work().probes),
          starts(starts),
          walks(static_cast<std::size_t>(walkCount)),
          ring(new (lent) std::uint16_t[kRingSlots]),
          occupiedBits(new (lent + kRingBytes) std::uint64_t[kRingSlots / 64]) {
        std::fill(ring, ring + kRingSlots, kNoGroup);
        std::fill(occupiedBits, occupiedBits + kRingSlots / 64, std::uint64_t{0});
        groups.reserve(static_cast<std::size_t>(walkCount));
    }

    // Lookups: every walk with a wait.
    void runLookups(const int* firstWait, const std::uint32_t* ids, std::int64_t* found,
                    std::uint16_t* foundSizes) {
        waitsFrom = firstWait;
        waitIds = ids;
        answers = found;
        answerSizes = foundSizes;
        int walkCount = static_cast<int>(walks.size());
        int waitCount = firstWait[walkCount];
        nextWait.resize(static_cast<std::size_t>(waitCount));
        waitWalk.resize(static_cast<std::size_t>(waitCount));
        for (int w = 0; w < walkCount; ++w) {
            std::fill(waitWalk.begin() + firstWait[w], waitWalk.begin() + firstWait[w + 1],
                      static_cast<std::uint16_t>(w));
        }
        placeOfId.reset(64, probes);
        std::vector<std::uint32_t> distinct;
        for (int i = 0; i < waitCount; ++i) {
            if (placeOfId.find({ids[i]}) < 0) {
                placeOfId.put({ids[i]}, static_cast<int>(distinct.size()));
                distinct.push_back(ids[i]);
            }
        }
        // Every record asks it, mostly for an ID that no walk waits for: an eighth full,
        // such a probe mostly ends at its first slot.
        placeOfId.reset(6 * distinct.size());
        for (std::size_t k = 0; k < distinct.size(); ++k) {
            placeOfId.put({distinct[k]}, static_cast<int>(k));
        }
        std::fill(found, found + waitCount, kPending);
        std::fill(foundSizes, foundSizes + waitCount, std::uint16_t{0});
        // Sized for the waits and walks that are live, which are few on most images.
        byId.reset(64, probes);
        byOrigin.reset(64, probes);
        // A group merged away or dropped takes its keys out of both tables as it goes
        // (unlink), so that they hold only the pending waits and the walks of live groups,
        // at most one key each, and grow no further than those alone would.
        run([&](int w) { return firstWait[w + 1] > firstWait[w]; });
        for (int i = 0; i < waitCount; ++i) {
            if (found[i] == kPending) {
                found[i] = -1;
            }
        }
    }

    void runListing(int listingCap, ListingJoin* listingJoins) {
        cap = listingCap;
        joins = listingJoins;
        for (std::size_t w = 0; w < walks.size(); ++w) {
            joins[w] = ListingJoin{};
        }
        run([&](int w) { return starts[w] >= 0 && cap > 0; });
    }

  private:
    Walk& walk(int w) { return walks[static_cast<std::size_t>(w)]; }
    Group& group(int g) { return groups[static_cast<std::size_t>(g)]; }
    bool listing() const { return joins != nullptr; }
    int waitCountOf(int w) const { return listing() ? 0 : waitsFrom[w + 1] - waitsFrom[w]; }
    // False for an ID that no walk waits for.
    bool idKey(int g, std::uint32_t id, IdKey& key) const {
        int place = placeOfId.find({id});
        if (place < 0) {
            return false;
        }
        // At most 64 x 164 walks and 2^17 IDs: the product fits.
        key.groupAndId = static_cast<std::uint32_t>(
            static_cast<std::uint64_t>(g) * placeOfId.size() + static_cast<std::uint64_t>(place));
        return true;
    }

    template <typename Wanted>
    void run(Wanted wanted) {
        std::vector<int> order;
        for (int w = 0; w < static_cast<int>(walks.size()); ++w) {
            if (starts[w] >= 0 && wanted(w)) {
                order.push_back(w);
            }
        }
        // By start; on one start, in listing order, so that the first listed lists it.
        std::stable_sort(order.begin(), order.end(),
                         [&](int a, int b) { return starts[a] < starts[b]; });
        std::size_t next = 0;
        std::int64_t cur = -1;  // the record last taken; live groups lie after it
        for (;;) {
            std::int64_t at = occupied > 0 ? nextOccupied(cur) : -1;
            if (next < order.size() && (at < 0 || starts[order[next]] <= at)) {
                int w = order[next++];
                if (occupied == 0) {
                    cur = starts[w] - 1;  // nothing between: the ring moves on to it
                }
                place(newGroup(w), starts[w]);
                continue;
            }
            if (at < 0) {
                return;
            }
            cur = at;
            take(at);
        }
    }

    int newGroup(int w) {
        int g = static_cast<int>(groups.size());
        groups.push_back(Group{});
        Group& gr = group(g);
        gr.firstMember = gr.lastMember = w;
        gr.weight = 1 + waitCountOf(w);
        gr.live = 1;
        Walk& wk = walk(w);
        wk = Walk{};
        wk.group = g;
        wk.live = true;
        if (!listing()) {
            wk.pending = waitCountOf(w);
            gr.lowOrigin = gr.highOrigin = wk.origin;
        }
        return g;
    }

    // Enters a live walk's origin and pending waits under its group.
    void link(int g, int w) {
        Walk& wk = walk(w);
        Group& gr = group(g);
        if (gr.lowOrigin > gr.highOrigin) {
            gr.lowOrigin = gr.highOrigin = wk.origin;
        } else {
            gr.lowOrigin = std::min(gr.lowOrigin, wk.origin);
            gr.highOrigin = std::max(gr.highOrigin, wk.origin);
        }
        OriginKey ok = {g, wk.origin};
        wk.nextAtOrigin = byOrigin.exchange(ok, w);
        for (int i = waitsFrom[w]; i < waitsFrom[w + 1]; ++i) {
            if (answers[i] == kPending) {
                IdKey ik;
                idKey(g, waitIds[i], ik);
                nextWait[static_cast<std::size_t>(i)] = byId.exchange(ik, i);
            }
        }
    }

    std::int64_t nextOccupied(std::int64_t cur) const {
        std::int64_t from = cur + 1;
        std::int64_t slot = from & (kRingSlots - 1);
        std::uint64_t word = occupiedBits[static_cast<std::size_t>(slot >> 6)] >> (slot & 63);
        if (word != 0) {
            return from + std::countr_zero(word);
        }
        std::int64_t distance = 64 - (slot & 63);
        for (;; distance += 64) {  // some slot is occupied, so this ends within the ring
            std::int64_t s = (slot + distance) & (kRingSlots - 1);
            word = occupiedBits[static_cast<std::size_t>(s >> 6)];
            if (word != 0) {
                return from + distance + std::countr_zero(word);
            }
        }
    }

    void place(int g, std::int64_t pos) {
        std::size_t slot = static_cast<std::size_t>(pos & (kRingSlots - 1));
        if (ring[slot] != kNoGroup) {
            ring[slot] = static_cast<std::uint16_t>(merge(ring[slot], g));
            return;
        }
        ring[slot] = static_cast<std::uint16_t>(g);
        occupiedBits[slot >> 6] |= std::uint64_t{1} << (slot & 63);
        ++occupied;
    }

    int removeAt(std::int64_t pos) {
        std::size_t slot = static_cast<std::size_t>(pos & (kRingSlots - 1));
        int g = ring[slot];
        ring[slot] = kNoGroup;
        occupiedBits[slot >> 6] &= ~(std::uint64_t{1} << (slot & 63));
        --occupied;
        return g;
    }

    // Puts the list from `first` to `last` in front of the group's joiners.
    void addJoiners(int g, int first, int last) {
        if (group(g).joiners < 0) {
            group(g).lastJoiner = last;
        }
        walk(last).nextMember = group(g).joiners;
        group(g).joiners = first;
    }

    // The record is there: the walks that reached it join the one that lists it.
    void settleJoins(int g) {
        int rep = group(g).firstMember;
        for (int w = group(g).joiners; w >= 0; w = walk(w).nextMember) {
            joins[w].earlier = rep;
            joins[w].earlierStep = stepOf(rep);
        }
        group(g).joiners = -1;
    }

    std::int64_t stepOf(int w) { return group(walk(w).group).counter - walk(w).origin; }

    // Two groups on one record become one.
    int merge(int a, int b) {
        if (listing()) {
            // Each listing group is the one walk that lists its records; the later walk of
            // the list joins the earlier, once the record proves to be there.
            int wa = group(a).firstMember, wb = group(b).firstMember;
            int keep = wa < wb ? a : b, lose = keep == a ? b : a;
            int joiner = group(lose).firstMember;
            joins[joiner].step = stepOf(joiner);
            walk(joiner).nextMember = -1;
            addJoiners(keep, joiner, joiner);
            if (group(lose).joiners >= 0) {
                addJoiners(keep, group(lose).joiners, group(lose).lastJoiner);
            }
            return keep;
        }
        int big = group(a).weight >= group(b).weight ? a : b;
        int small = big == a ? b : a;
        Group& to = group(big);
        if (!to.indexed) {
            link(big, to.firstMember);  // its one walk, which is live
            to.indexed = true;
        }
        int moved = 0;
        unlink(small);
        for (int w = group(small).firstMember; w >= 0;) {
            int nextMember = walk(w).nextMember;
            Walk& wk = walk(w);
            if (wk.live) {
                std::int64_t step = group(small).counter - wk.origin;
                wk.origin = to.counter - step;
                wk.group = big;
                wk.nextMember = -1;
                link(big, w);
                walk(to.lastMember).nextMember = w;
                to.lastMember = w;
                to.weight += 1 + waitCountOf(w);
                ++moved;
            }
            w = nextMember;
        }
        to.live += moved;
        return big;
    }

    void end(int w) {
        Walk& wk = walk(w);
        if (wk.live) {
            wk.live = false;
            --group(wk.group).live;
        }
    }

    void drop(int g) {
        if (listing()) {
            for (int w = group(g).joiners; w >= 0; w = walk(w).nextMember) {
                joins[w] = ListingJoin{};  // the record is cut off: nobody lists it
            }
        }
        for (int w = group(g).firstMember; w >= 0; w = walk(w).nextMember) {
            end(w);
        }
        if (!listing()) {
            unlink(g);
        }
    }

    // Removes the keys of a group's walks and pending waits, which it is about to leave
    // behind: each of its walks is looked at once more, as the group is never seen again.
    void unlink(int g) {
        if (!group(g).indexed) {
            return;
        }
        for (int w = group(g).firstMember; w >= 0; w = walk(w).nextMember) {
            byOrigin.remove({g, walk(w).origin});
            if (walk(w).pending == 0) {
                continue;
            }
            for (int i = waitsFrom[w]; i < waitsFrom[w + 1]; ++i) {
                if (answers[i] == kPending) {
                    IdKey ik;
                    idKey(g, waitIds[i], ik);
                    byId.remove(ik);
                }
            }
        }
    }

    void take(std::int64_t pos) {
        int g = removeAt(pos);
        SectorHeader h;
        if (!window.read(pos, h)) {
            drop(g);
            return;
        }
        RecordTurn turn = recordTurn(h);
        if (listing()) {
            settleJoins(g);
            std::int64_t step = stepOf(group(g).firstMember);
            if (step == turn.lastStep || step == cap - 1) {
                return;
            }
        } else {
            if (turn.endsLookup) {
                drop(g);
                return;
            }
            answer(g, h.id, pos, h.dataSize);
            if (turn.lastStep >= 0) {
                endAtStep(g, turn.lastStep);
            }
            if (group(g).live == 0) {
                drop(g);
                return;
            }
        }
        ++group(g).counter;
        place(g, nextRecordPos(pos, h));
    }

    void answer(int g, std::uint32_t id, std::int64_t pos, int dataSize) {
        if (!group(g).indexed) {
            int w = group(g).firstMember;
            const std::uint32_t* first = waitIds + waitsFrom[w];
            const std::uint32_t* last = waitIds + waitsFrom[w + 1];
            const std::uint32_t* at = std::lower_bound(first, last, id);
            *probes +=
                static_cast<std::uint64_t>(std::bit_width(static_cast<std::size_t>(last - first)));
            if (at != last && *at == id) {
                settle(w, static_cast<int>(at - waitIds), pos, dataSize);
            }
            return;
        }
        IdKey key;
        if (!idKey(g, id, key)) {
            return;
        }
        for (int i = byId.find(key); i >= 0; i = nextWait[static_cast<std::size_t>(i)]) {
            settle(waitWalk[static_cast<std::size_t>(i)], i, pos, dataSize);
        }
        byId.remove(key);
    }

    // Wait i of walk w meets its ID.
    void settle(int w, int i, std::int64_t pos, int dataSize) {
        if (walk(w).live && answers[i] == kPending) {
            answers[i] = pos;
            answerSizes[i] = static_cast<std::uint16_t>(dataSize);
            if (--walk(w).pending == 0) {
                end(w);
            }
        }
    }

    void endAtStep(int g, std::int64_t step) {
        OriginKey key = {g, group(g).counter - step};
        if (key.origin < group(g).lowOrigin || key.origin > group(g).highOrigin) {
            return;
        }
        if (!group(g).indexed) {
            end(group(g).firstMember);  // its one walk, whose origin is the only one
            return;
        }
        int first = byOrigin.find(key);
        if (first < 0) {
            return;
        }
        for (int w = first; w >= 0; w = walk(w).nextAtOrigin) {
            end(w);
        }
        byOrigin.remove(key);
    }

    HeaderWindow window;
    std::uint64_t* probes;
    const std::int64_t* starts;
    std::vector<Walk> walks;
    std::vector<Group> groups;
    std::uint16_t* ring;  // the group on each position, by position modulo the ring
    std::uint64_t* occupiedBits;
    std::int64_t occupied = 0;

    // Lookups
    const int* waitsFrom = nullptr;
    const std::uint32_t* waitIds = nullptr;
    std::int64_t* answers = nullptr;
    std::uint16_t* answerSizes = nullptr;
    std::vector<int> nextWait;            // the next wait of the group for the same ID
    std::vector<std::uint16_t> waitWalk;  // fewer walks than kNoGroup
    KeyTable<IdValue> placeOfId;          // each ID waited for, numbered from 0
    KeyTable<IdKey> byId;                 // a group's waits for one ID: the first of them
    KeyTable<OriginKey> byOrigin;         // a group's walks with one origin: the first

    // Listings
    int cap = 0;
    ListingJoin* joins = nullptr;
};

}  // namespace

void sweepLookups(ImageFile& file, const std::int64_t* starts, int walkCount, const int* firstWait,
                  const std::uint32_t* ids, std::int64_t* found, std::uint16_t* sizes) {
    int swept = std::min(walkCount, kMaxSweepWalks);
    Sweep(file, starts, swept, file.lend()).runLookups(firstWait, ids, found, sizes);
    std::fill(found + firstWait[swept], found + firstWait[walkCount], -1);
}

void sweepListing(ImageFile& file, const std::int64_t* starts, int walkCount, int cap,
                  ListingJoin* joins) {
    int swept = std::min(walkCount, kMaxSweepWalks);
    Sweep(file, starts, swept, file.lend()).runListing(cap, joins);
    std::fill(joins + swept, joins + std::max(walkCount, swept), ListingJoin{});
}
