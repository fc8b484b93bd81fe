#include "tests/image/walk_shapes.h"

#include <algorithm>
#include <random>

#include "image/read_plan.h"

namespace d88test {

namespace {

constexpr int kHeader = 0x2B0;
constexpr int kTracks = 164;

using Rng = std::mt19937;

int below(Rng& rng, int n) {
    return n <= 0 ? 0 : static_cast<int>(rng() % static_cast<std::uint32_t>(n));
}

bool chance(Rng& rng, int percent) {
    return below(rng, 100) < percent;
}

// Records in slots, one after the other; next[k] > k is the slot a walk moves to from k
// (its data size reaches over the records between), and slots() means leaving them.
struct Graph {
    std::vector<int> next;
    int slots() const { return static_cast<int>(next.size()); }
};

// Private prefixes of different lengths, interleaved, each leading into one run at a
// slot of its own, so that the walks join the run, and each other, at many steps.
Graph joinGraph(Rng& rng, int slots, std::vector<int>& entries) {
    Graph g{std::vector<int>(static_cast<std::size_t>(slots))};
    int run = slots / 2 + below(rng, slots / 4);
    int prefixSlots = slots - run;
    int prefixes = 1 + below(rng, 40);
    std::vector<int> owner(static_cast<std::size_t>(prefixSlots));
    for (int& o : owner) {
        o = below(rng, prefixes);
    }
    std::vector<int> last(static_cast<std::size_t>(prefixes), -1);
    entries.assign(static_cast<std::size_t>(prefixes), -1);
    for (int k = 0; k < prefixSlots; ++k) {
        int q = owner[static_cast<std::size_t>(k)];
        if (last[static_cast<std::size_t>(q)] < 0) {
            entries[static_cast<std::size_t>(q)] = k;
        } else {
            g.next[static_cast<std::size_t>(last[static_cast<std::size_t>(q)])] = k;
        }
        last[static_cast<std::size_t>(q)] = k;
    }
    for (int q = 0; q < prefixes; ++q) {
        int into = prefixSlots + (chance(rng, 50) ? below(rng, 64) : below(rng, run));
        if (last[static_cast<std::size_t>(q)] < 0) {
            entries[static_cast<std::size_t>(q)] = into;
        } else {
            g.next[static_cast<std::size_t>(last[static_cast<std::size_t>(q)])] = into;
        }
    }
    for (int k = prefixSlots; k < slots; ++k) {
        g.next[static_cast<std::size_t>(k)] = k + 1;
    }
    return g;
}

// Chains woven row by row; a rung moves a walk from one chain to the next, so a walk
// that starts on the first chain crosses every chain.
Graph ladderGraph(Rng& rng, int slots, int chains) {
    Graph g{std::vector<int>(static_cast<std::size_t>(slots))};
    for (int k = 0; k < slots; ++k) {
        g.next[static_cast<std::size_t>(k)] = std::min(k + chains, slots);
    }
    int rows = slots / chains;
    for (int i = 0; i + 1 < chains; ++i) {
        for (int rungs = 1 + below(rng, 3); rungs > 0; --rungs) {
            int k = below(rng, rows - 1) * chains + i;
            g.next[static_cast<std::size_t>(k)] = k + chains + 1;
        }
    }
    return g;
}

Graph forwardGraph(Rng& rng, int slots) {
    Graph g{std::vector<int>(static_cast<std::size_t>(slots))};
    for (int k = 0; k < slots; ++k) {
        int gap = chance(rng, 25) ? 1 + below(rng, 64) : 1;
        g.next[static_cast<std::size_t>(k)] = std::min(k + gap, slots);
    }
    return g;
}

struct Walk {
    int track;
    std::vector<int> slots;  // the slot at each step
};

struct Decorated {
    std::vector<SectorId> ids;
    std::vector<int> counts;
    std::vector<bool> wanted;
};

void putId(Bytes& b, std::size_t at, const SectorId& id) {
    b[at] = static_cast<std::uint8_t>(id.c);
    b[at + 1] = static_cast<std::uint8_t>(id.h);
    b[at + 2] = static_cast<std::uint8_t>(id.r);
    b[at + 3] = static_cast<std::uint8_t>(id.n);
}

// IDs and counts for the records: wanted IDs on the walks of the tracks that want them,
// some twice, and counts that end walks at the step they reach a record with, at the
// steps around it, at a wanted record, or with 0.
Decorated decorate(Rng& rng, const Graph& g, const std::vector<Walk>& walks,
                   const WantedIds& wanted) {
    int slots = g.slots();
    Decorated d;
    d.counts.assign(static_cast<std::size_t>(slots), 0xFFFF);
    d.wanted.assign(static_cast<std::size_t>(slots), false);
    for (int k = 0; k < slots; ++k) {
        // N 9 and H above 1 are asked for by no run.
        d.ids.push_back(SectorId{k & 0xFF, 2 + (k >> 8), 0xF0, 9});
    }
    auto put = [&d](int k, const SectorId& id) {
        d.ids[static_cast<std::size_t>(k)] = id;
        d.wanted[static_cast<std::size_t>(k)] = true;
    };
    // Some walks get all their IDs, placed last so that other walks' IDs leave them be.
    std::vector<bool> whole;
    for (std::size_t i = 0; i < walks.size(); ++i) {
        whole.push_back(chance(rng, 50));
    }
    for (int round = 0; round < 2; ++round) {
        for (std::size_t i = 0; i < walks.size(); ++i) {
            const Walk& w = walks[i];
            if (w.slots.empty() || whole[i] != (round == 1)) {
                continue;
            }
            int steps = static_cast<int>(w.slots.size());
            std::vector<SectorId> ids = wanted.byTrack[w.track];
            if (whole[i]) {
                // In the order runs ask for them, early on the walk, as a sound track has them.
                int step = below(rng, steps / 4 + 1);
                int gap = 1 + below(rng, 3);
                for (const SectorId& id : ids) {
                    put(w.slots[static_cast<std::size_t>(std::min(step, steps - 1))], id);
                    step += gap;
                }
                continue;
            }
            std::shuffle(ids.begin(), ids.end(), rng);
            ids.resize(std::min<std::size_t>(ids.size(), 12));
            for (const SectorId& id : ids) {
                for (int copies = chance(rng, 70) + chance(rng, 15); copies > 0; --copies) {
                    // Mostly on a record that holds no wanted ID yet.
                    int k = w.slots[static_cast<std::size_t>(below(rng, steps))];
                    for (int tries = 0; tries < 8 && d.wanted[static_cast<std::size_t>(k)];
                         ++tries) {
                        k = w.slots[static_cast<std::size_t>(below(rng, steps))];
                    }
                    put(k, id);
                }
            }
        }
    }
    int events = slots / 24 + 1;
    for (int e = 0; e < events && !walks.empty(); ++e) {
        const Walk& w = walks[static_cast<std::size_t>(below(rng, static_cast<int>(walks.size())))];
        if (w.slots.empty()) {
            continue;
        }
        int steps = static_cast<int>(w.slots.size());
        // Mostly late, so that the walk finds much before it ends.
        int step = chance(rng, 60) ? steps - 1 - below(rng, steps / 3) : below(rng, steps);
        int kind = below(rng, 100);
        if (kind >= 60 && kind < 85) {
            // At a wanted record of this walk, if it has one.
            for (int tries = 0;
                 tries < 8 &&
                 !d.wanted[static_cast<std::size_t>(w.slots[static_cast<std::size_t>(step)])];
                 ++tries) {
                step = below(rng, steps);
            }
        }
        int& count = d.counts[static_cast<std::size_t>(w.slots[static_cast<std::size_t>(step)])];
        if (kind < 45 || (kind >= 60 && kind < 77)) {
            count = step + 1;  // ends this walk here
        } else if (kind < 60) {
            count = step + (chance(rng, 50) ? 0 : 2);  // ends walks a step off, if any
        } else if (kind < 88) {
            count = 0;
        } else {
            count = 1 + below(rng, slots);
        }
    }
    return d;
}

std::vector<Walk> walksOf(const Graph& g, const std::vector<std::pair<int, int>>& starts) {
    std::vector<Walk> walks;
    for (const auto& [track, slot] : starts) {
        Walk w{track, {}};
        for (int k = slot; k >= 0 && k < g.slots(); k = g.next[static_cast<std::size_t>(k)]) {
            w.slots.push_back(k);
        }
        walks.push_back(std::move(w));
    }
    return walks;
}

// Each walk's IDs on consecutive records that end at a step around the short-walk limit,
// and counts that end some walks right there.
void placeAtShortEdge(Rng& rng, Decorated& d, const std::vector<Walk>& walks,
                      const WantedIds& wanted) {
    for (const Walk& w : walks) {
        const std::vector<SectorId>& ids = wanted.byTrack[w.track];
        int steps = static_cast<int>(w.slots.size());
        int last = ReadPlan::kShortWalk - 2 + below(rng, 4);
        for (std::size_t i = 0; i < ids.size(); ++i) {
            int step = last - static_cast<int>(ids.size() - 1 - i);
            if (step >= 0 && step < steps) {
                std::size_t k = static_cast<std::size_t>(w.slots[static_cast<std::size_t>(step)]);
                d.ids[k] = ids[i];
                d.wanted[k] = true;
            }
        }
        if (chance(rng, 20) && last < steps) {
            d.counts[static_cast<std::size_t>(w.slots[static_cast<std::size_t>(last)])] = last + 1;
        }
    }
}

// Where each slot's record lies: a record that holds a wanted ID carries as many bytes of
// its own as the sector's nominal length (give or take a little, now and then much less),
// the others 16, so that reads of whole sectors find them.
std::vector<std::int64_t> slotPositions(Rng& rng, const Decorated& d, int fillerData) {
    std::vector<std::int64_t> at;
    std::int64_t pos = 0;
    for (std::size_t k = 0; k < d.ids.size(); ++k) {
        at.push_back(pos);
        int own = 16 + (fillerData > 0 && chance(rng, 30) ? below(rng, fillerData) : 0);
        if (d.wanted[k]) {
            int n = d.ids[k].n;
            own = (128 << (n < 8 ? n : 8)) + (chance(rng, 30) ? below(rng, 40) : 0);
            if (chance(rng, 3)) {
                own = below(rng, own);
            }
        }
        pos += 16 + own;
    }
    at.push_back(pos);
    return at;
}

Bytes recordBytes(Rng& rng, const Graph& g, const Decorated& d,
                  const std::vector<std::int64_t>& at) {
    Bytes body(static_cast<std::size_t>(at.back()));
    for (int k = 0; k < g.slots(); ++k) {
        std::size_t pos = static_cast<std::size_t>(at[static_cast<std::size_t>(k)]);
        putId(body, pos, d.ids[static_cast<std::size_t>(k)]);
        putLe16(body, pos + 4, d.counts[static_cast<std::size_t>(k)]);
        int next = g.next[static_cast<std::size_t>(k)];
        std::int64_t size =
            at[static_cast<std::size_t>(next)] - static_cast<std::int64_t>(pos) - 16;
        if (next >= g.slots()) {
            size += below(rng, 48);  // into whatever follows the records
        }
        // A jump too long for the field lands inside some later record instead.
        putLe16(body, pos + 14, static_cast<int>(size < 0xFFFF ? size : 0xFFFF));
        std::int64_t own = at[static_cast<std::size_t>(k) + 1] - static_cast<std::int64_t>(pos);
        for (std::int64_t i = 16; i < own; ++i) {
            body[pos + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(rng());
        }
    }
    return body;
}

// Words of 4 bytes, each a header's ID; a header's count is the next word's first half
// and its data size the third word on's second half. Most words are wanted IDs.
Bytes overlapBytes(Rng& rng, int words, const WantedIds& wanted) {
    std::vector<SectorId> pool;
    for (const auto& ids : wanted.byTrack) {
        pool.insert(pool.end(), ids.begin(), ids.end());
    }
    Bytes body(static_cast<std::size_t>(words) * 4);
    for (int k = 0; k < words; ++k) {
        std::size_t at = static_cast<std::size_t>(k) * 4;
        int kind = below(rng, 100);
        if (kind < 50 && !pool.empty()) {
            putId(body, at,
                  pool[static_cast<std::size_t>(below(rng, static_cast<int>(pool.size())))]);
        } else if (kind < 75) {
            putId(body, at, SectorId{below(rng, 4), 0, below(rng, 64), 0});
        } else {
            putId(body, at,
                  SectorId{below(rng, 256), below(rng, 256), below(rng, 256), below(rng, 256)});
        }
    }
    return body;
}

// A track table entry that is not a record of the body: absent, the disk size, beyond
// it, a sum below the start of the file, or inside the disk's own header.
std::int32_t oddOffset(Rng& rng, std::int64_t diskOffset, std::int64_t diskSize) {
    switch (below(rng, 5)) {
        case 0:
            return 0;
        case 1:
            return static_cast<std::int32_t>(diskSize);
        case 2:
            return static_cast<std::int32_t>(diskSize + 1 + below(rng, 100));
        case 3:
            return static_cast<std::int32_t>(-diskOffset - 1 - below(rng, 100));
        default:
            return 0x20 + 4 * below(rng, 164);
    }
}

}  // namespace

std::string describe(const ShapeCase& c) {
    static const char* const shapes[] = {"join",    "long-run", "ladder",
                                         "forward", "overlap",  "short-edge"};
    static const char* const layouts[] = {"one disk", "counted again", "sharing", "cut off"};
    return std::string(shapes[static_cast<int>(c.shape)]) + ", " +
           layouts[static_cast<int>(c.layout)] + ", seed " + std::to_string(c.seed);
}

Bytes makeShapeImage(const ShapeCase& c, const WantedIds& wanted) {
    Rng rng(c.seed * 2654435761u + static_cast<std::uint32_t>(c.shape) * 97 +
            static_cast<std::uint32_t>(c.layout));
    int slots = 64 + below(rng, 1900);
    Graph g;
    std::vector<int> entries;  // slots a track may start on
    switch (c.shape) {
        case WalkShape::kJoin:
            g = joinGraph(rng, slots, entries);
            break;
        case WalkShape::kLadder: {
            int chains = 2 + below(rng, 24);
            g = ladderGraph(rng, slots, chains);
            for (int i = 0; i < chains; ++i) {
                entries.push_back(below(rng, 4) * chains + i);
            }
            break;
        }
        case WalkShape::kLongRun:
        case WalkShape::kShortEdge:
            for (int k = 0; k < slots; ++k) {
                g.next.push_back(k + 1);
            }
            break;
        case WalkShape::kForward:
        case WalkShape::kOverlap:
            g = forwardGraph(rng, slots);
            break;
    }
    bool overlap = c.shape == WalkShape::kOverlap;
    int words = slots * 2;
    // Disks after the first hold no records of their own: their tracks point back.
    int disks = c.layout == DiskLayout::kSharing        ? 3
                : c.layout == DiskLayout::kCountedAgain ? 2
                                                        : 1;
    // Where each track starts: a slot (a word for overlap), or -1 - an odd entry's kind.
    std::vector<std::vector<int>> starts(static_cast<std::size_t>(disks),
                                         std::vector<int>(kTracks));
    std::vector<std::pair<int, int>> walkStarts;  // (track, slot)
    for (int disk = 0; disk < disks; ++disk) {
        for (int t = 0; t < kTracks; ++t) {
            int& start = starts[static_cast<std::size_t>(disk)][static_cast<std::size_t>(t)];
            // Walks on the tracks the runs start on and cross into, and on a few others,
            // so that the records have room for what each walk wants.
            bool busy = t < 16 || t >= 156 || chance(rng, 12);
            if (!busy || chance(rng, 8) || (disk > 0 && chance(rng, 30))) {
                start = -1;
            } else if (overlap) {
                start = below(rng, words - 4);
            } else {
                if (!entries.empty() && chance(rng, 85)) {
                    start = entries[static_cast<std::size_t>(
                        below(rng, static_cast<int>(entries.size())))];
                } else {
                    start = chance(rng, 50) ? below(rng, 64) : below(rng, slots);
                }
                walkStarts.emplace_back(t, start);
            }
        }
    }
    std::vector<Disk> layout(static_cast<std::size_t>(disks));
    std::vector<std::int64_t> at;
    Disk& first = layout[0];
    if (overlap) {
        first.tail = overlapBytes(rng, words, wanted);
        for (int k = 0; k <= words; ++k) {
            at.push_back(4 * k);
        }
    } else {
        std::vector<Walk> walks = walksOf(g, walkStarts);
        bool edge = c.shape == WalkShape::kShortEdge;
        Decorated dec = decorate(rng, g, edge ? std::vector<Walk>{} : walks, wanted);
        if (edge) {
            placeAtShortEdge(rng, dec, walks, wanted);
        }
        at = slotPositions(rng, dec, edge ? 1200 : 0);
        first.tail = recordBytes(rng, g, dec, at);
    }
    std::int64_t firstSize = kHeader + static_cast<std::int64_t>(first.tail.size());
    for (int disk = 0; disk < disks; ++disk) {
        std::int64_t offset = disk == 0 ? 0 : firstSize + kHeader * (disk - 1);
        std::int64_t size = disk == 0 ? firstSize : kHeader;
        Disk& d = layout[static_cast<std::size_t>(disk)];
        d.name = disk == 0 ? "" : "SHARING";
        if (c.layout == DiskLayout::kCountedAgain && disk == 1) {
            d.sizeField = 0;
            size = 0;
        }
        for (int t = 0; t < kTracks; ++t) {
            int start = starts[static_cast<std::size_t>(disk)][static_cast<std::size_t>(t)];
            d.trackOffsetField[t] =
                start < 0 ? oddOffset(rng, offset, size)
                          : static_cast<std::int32_t>(kHeader +
                                                      at[static_cast<std::size_t>(start)] - offset);
        }
    }
    Bytes image = buildImage(layout);
    if (c.layout == DiskLayout::kCutOff) {
        std::int64_t cut = firstSize - 1 - below(rng, static_cast<int>(first.tail.size() / 4));
        image.resize(static_cast<std::size_t>(cut));
    }
    return image;
}

}  // namespace d88test
