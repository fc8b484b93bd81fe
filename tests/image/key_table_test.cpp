// The seeded table against a plain map, on keys laid out as an image could lay them out
// against an unseeded hash: what it maps never depends on the seed, no probe goes past
// its bound, and keys named stale leave with the next rebuild.
#include "image/key_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

struct Wide {
    std::uint64_t v = 0;
    bool operator==(const Wide&) const = default;
};
std::uint64_t hashOf(const Wide& k) {
    return k.v;
}

// Keys whose hashes meet in groups of 40 whatever the seed: long probe runs at any load,
// so the table must often draw again and grow.
struct Grouped {
    std::uint64_t v = 0;
    bool operator==(const Grouped&) const = default;
};
std::uint64_t hashOf(const Grouped& k) {
    return k.v / 40;
}

// Keys whose plain multiplicative hashes, or low bits, all meet in one slot.
std::vector<std::uint64_t> clusteredKeys(int kind, int count) {
    std::vector<std::uint64_t> keys;
    for (int i = 0; i < count; ++i) {
        auto u = static_cast<std::uint64_t>(i);
        switch (kind) {
            case 0:
                keys.push_back(u << 20);
                break;  // low bits equal
            case 1:
                keys.push_back(u << 44);
                break;  // high bits only
            case 2:
                keys.push_back(u * 0x100000001B3u);
                break;  // an FNV stride
            default:
                keys.push_back(u * 0x9E3779B97F4A7C15u & ~0xFFFFu);
                break;  // golden stride
        }
    }
    return keys;
}

// Random puts, removes and finds of these keys, each checked against a map.
template <typename Key>
void agreeWithAMap(const std::vector<std::uint64_t>& keys, unsigned seed) {
    KeyTable<Key> table;
    std::uint64_t probes = 0;
    table.reset(16, &probes);
    std::map<std::uint64_t, int> plain;
    std::mt19937 rng(seed);
    for (int step = 0; step < 200000; ++step) {
        std::uint64_t k = keys[rng() % keys.size()];
        int value = static_cast<int>(rng() % 1000);
        std::uint64_t before = probes;
        switch (rng() % 3) {
            case 0: {
                auto it = plain.find(k);
                ASSERT_EQ(table.exchange({k}, value), it == plain.end() ? -1 : it->second);
                plain[k] = value;
                break;
            }
            case 1:
                table.remove({k});
                plain.erase(k);
                // a removal shifts back at most the run it ends
                ASSERT_LE(probes - before, 2u * 129);
                break;
            default: {
                auto it = plain.find(k);
                ASSERT_EQ(table.find({k}), it == plain.end() ? -1 : it->second);
                ASSERT_LE(probes - before, 129u);
                break;
            }
        }
        ASSERT_EQ(table.size(), plain.size());
    }
    for (const auto& [k, value] : plain) {
        ASSERT_EQ(table.find({k}), value);
    }
}

TEST(KeyTable, AgreesWithAMapAndBoundsEveryProbe) {
    for (int kind = 0; kind < 4; ++kind) {
        SCOPED_TRACE(kind);
        agreeWithAMap<Wide>(clusteredKeys(kind, 20000), static_cast<unsigned>(kind) + 1);
    }
}

TEST(KeyTable, KeysThatMeetWhateverTheSeedAreStillFoundWithinTheBound) {
    // Every redraw moves keys in place; many fail and draw again, some end in growing.
    std::vector<std::uint64_t> keys;
    for (std::uint64_t k = 0; k < 20000; ++k) {
        keys.push_back(k);
    }
    agreeWithAMap<Grouped>(keys, 7);
}

TEST(KeyTable, StaleKeysLeaveAtTheNextRebuild) {
    // Keys come in generations; each generation goes stale once the next one is in. The
    // table holds at most two generations live, so its room stays near that.
    KeyTable<Wide> table;
    table.reset(16);
    std::uint64_t staleBelow = 0;  // keys under this are stale
    table.leaveOut([](const void* below,
                      const Wide& k) { return k.v < *static_cast<const std::uint64_t*>(below); },
                   &staleBelow);
    constexpr std::uint64_t kGeneration = 1000;
    std::size_t most = 0;
    for (std::uint64_t g = 0; g < 300; ++g) {
        for (std::uint64_t k = g * kGeneration; k < (g + 1) * kGeneration; ++k) {
            table.put({k}, static_cast<int>(k % 1000));
        }
        for (std::uint64_t k = g * kGeneration; k < (g + 1) * kGeneration; k += 7) {
            ASSERT_EQ(table.find({k}), static_cast<int>(k % 1000));
        }
        staleBelow = g * kGeneration;  // the generation before this one
        most = std::max(most, table.size());
    }
    // Without leaving stale keys out it would hold all 300,000.
    EXPECT_LE(most, 6 * kGeneration);
}

// Keys whose hashes meet in groups of 100 whatever the seed: runs longer than the probe
// bound wherever two groups' homes come near, so the table must grow past them.
struct Hundreds {
    std::uint64_t v = 0;
    bool operator==(const Hundreds&) const = default;
};
std::uint64_t hashOf(const Hundreds& k) {
    return k.v / 100;
}

// Probes per key, counted: puts and their rebuilds cost a few probes a key (in the
// cheapest of five tables, each with its own hash), with stale keys left out at each
// rebuild or none; the table is at most half full whenever it has grown; and no key is
// ever more than the bound from its home, however its hash meets others'.
TEST(KeyTable, ProbesPerKeyStayFewAndNoKeyLiesPastTheBound) {
    struct Case {
        const char* what;
        std::uint64_t window;  // keys go stale once this many came after them; 0: never
        double perKey;         // probes a put, rebuilds included, at most
    };
    const Case cases[] = {
        {"100,000 keys in a row", 0, 8.0},
        {"the last 1,000 keys live", 1000, 9.0},
        // Three fifths of a table of 8,192: kept keys that fill more than half of it
        {"the last 4,900 keys live", 4900, 6.0},
    };
    constexpr std::uint64_t kKeys = 100000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<double> perKey;
        for (std::uint64_t round = 0; round < 5; ++round) {
            KeyTable<Wide> table;
            std::uint64_t probes = 0;
            table.reset(16, &probes);
            std::uint64_t staleBelow = 0;
            if (c.window != 0) {
                table.leaveOut(
                    [](const void* below, const Wide& k) {
                        return k.v < *static_cast<const std::uint64_t*>(below);
                    },
                    &staleBelow);
            }
            std::size_t slots = table.slotCount();
            for (std::uint64_t k = 0; k < kKeys; ++k) {
                std::uint64_t key = k + round * kKeys;
                if (c.window != 0 && k >= c.window) {
                    staleBelow = (key - c.window) * 0x10001u;
                }
                table.put({key * 0x10001u}, 1);
                if (table.slotCount() > slots) {
                    slots = table.slotCount();
                    ASSERT_LE(table.size() * 2, slots) << "grown at key " << k;
                }
                ASSERT_LE(table.size() * 4, table.slotCount() * 3);
            }
            perKey.push_back(static_cast<double>(probes) / static_cast<double>(kKeys));
        }
        // The cheapest: a long probe now and then redraws a table, at a cost of its own.
        double least = *std::min_element(perKey.begin(), perKey.end());
        EXPECT_LE(least, c.perKey);
    }

    KeyTable<Hundreds> grouped;
    std::uint64_t probes = 0;
    grouped.reset(16, &probes);
    for (std::uint64_t k = 0; k < 30000; ++k) {
        grouped.put({k}, 1);
        if (k % 97 == 0) {
            for (std::uint64_t j = 0; j <= k; j += 1 + k / 50) {
                std::uint64_t before = probes;
                ASSERT_EQ(grouped.find({j}), 1);
                ASSERT_LE(probes - before, 129u) << "key " << j << " of " << k;
            }
        }
    }
}

// A rebuild for room grows the table only when the keys it keeps fill more than half of
// it, and then four times, as puts alone do: stale keys alone never grow it, so a table
// whose live keys stay few keeps its size however many go stale. Cases: live keys in
// generations that go stale a generation later, at most two generations live; the same
// near half the table; keys that never go stale.
TEST(KeyTable, ARebuildForRoomGrowsOnlyForTheKeysItKeeps) {
    struct Case {
        const char* what;
        std::uint64_t generation;  // 0: never stale
        std::uint64_t keys;
        std::size_t mostSlots;  // what two generations alone grow it to
    };
    const Case cases[] = {
        {"generations of 1,000", 1000, 200000, 8192},
        {"generations of 3,000", 3000, 200000, 32768},
        {"no stale keys", 0, 100000, 524288},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        KeyTable<Wide> table;
        table.reset(16);
        std::uint64_t staleBelow = 0;
        table.leaveOut(
            [](const void* below, const Wide& k) {
                return k.v < *static_cast<const std::uint64_t*>(below);
            },
            &staleBelow);
        std::size_t slots = table.slotCount();
        for (std::uint64_t k = 0; k < c.keys; ++k) {
            table.put({k}, 1);
            if (table.slotCount() != slots) {
                // Grown for room: the kept keys (all but the one put) filled more than half
                // of it. Or doubled by redraws that all failed, which keys in a row near
                // three quarters full now and then meet, whatever the run's hash.
                ASSERT_TRUE(table.slotCount() == 4 * slots || table.slotCount() == 2 * slots)
                    << table.slotCount() << " from " << slots << " at key " << k;
                if (table.slotCount() == 4 * slots) {
                    ASSERT_GT((table.size() - 1) * 2, slots) << "at key " << k;
                }
                slots = table.slotCount();
            }
            if (c.generation != 0 && k % c.generation == c.generation - 1) {
                staleBelow = k + 1 - c.generation;  // all but the last two generations
            }
        }
        EXPECT_LE(table.slotCount(), c.mostSlots);
    }
}

// A redraw that places every key starts the count of draws afresh. Keys whose hashes meet
// in groups of 100 come in generations, each stale two generations on: two groups whose
// homes come near make a probe longer than the bound, so over the run the table redraws
// again and again, and the live keys, never more than two generations, keep it small.
TEST(KeyTable, RedrawsThatWorkDoNotAddUpToGrowing) {
    KeyTable<Hundreds> table;
    table.reset(16);
    std::uint64_t staleBelow = 0;
    table.leaveOut(
        [](const void* below, const Hundreds& k) {
            return k.v < *static_cast<const std::uint64_t*>(below);
        },
        &staleBelow);
    constexpr std::uint64_t kGeneration = 2000;
    for (std::uint64_t k = 0; k < 300 * kGeneration; ++k) {
        table.put({k}, 1);
        // Two generations take about 2^20 slots to keep groups apart; counting every
        // redraw towards growing, the table doubles every third one, past 2^26.
        ASSERT_LE(table.slotCount(), std::size_t{1} << 22) << "at key " << k;
        if (k % kGeneration == kGeneration - 1) {
            staleBelow = k + 1 - kGeneration;
        }
    }
}

// Each run draws its own hash: what the finds of a fixed set of keys cost differs between
// two runs, so no image can be aimed at the hash of every run.
TEST(KeyTable, TwoRunsDrawDifferentHashes) {
    auto run = [] {
        std::string line;
        if (FILE* p = popen(HASH_FINGERPRINT_PATH, "r")) {
            char buf[4096];
            while (std::fgets(buf, sizeof buf, p) != nullptr) {
                line += buf;
            }
            EXPECT_EQ(pclose(p), 0);
        }
        return line;
    };
    std::string first = run();
    ASSERT_GT(first.size(), 60u);
    EXPECT_NE(run(), first);
}

}  // namespace
