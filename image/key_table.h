// A hash table from a key to an int, by linear probing, for keys that the image can
// choose. Its hash is drawn afresh for every table from a per-run random seed, so no image
// can aim its keys at one slot, and no key sits more than kMaxProbe slots from its home: a
// key that would sit further draws a new hash for the whole table, whose keys move to
// their new places in the same slots (doubling it after kRedraws draws), so every find and
// put looks at no more than kMaxProbe + 1 slots, and only growing holds two tables at
// once. Removal shifts the entries after it back, so the table holds no tombstones. A
// caller may instead name keys stale (leaveOut): those stay until the table is next
// rebuilt, which leaves them out, so a key that no find will ask for again needs no
// remove. It is never more than three quarters full, stale keys counted. A rebuild for
// room leaves the stale keys out and keeps its size when the kept keys fill at most half
// of it, else makes it four times as large, as puts alone do when it is three quarters
// full: so at least a quarter of it is free after a rebuild (rebuilds cost O(1) a put),
// and grown for room from S to 4S slots it held more than S / 2 keys that stay, stale keys
// counted nowhere but in the three quarters. A redraw that places every key starts the
// count of draws afresh, so only kRedraws draws in a row that fail double it. What it
// maps never depends on the hash.
#pragma once

#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <utility>
#include <vector>

// Random bits for the run, drawn from the system once.
inline std::uint64_t runSeed() {
    static const std::uint64_t seed = [] {
        std::uint64_t s = 0;
        if (getentropy(&s, sizeof s) != 0) {
            // No entropy source: the clock and an address still differ from run to run.
            timespec t{};
            clock_gettime(CLOCK_MONOTONIC, &t);
            s = static_cast<std::uint64_t>(t.tv_nsec) * 0x9E3779B97F4A7C15u ^
                static_cast<std::uint64_t>(t.tv_sec) ^ reinterpret_cast<std::uintptr_t>(&t);
        }
        return s;
    }();
    return seed;
}

template <typename Key>
class KeyTable {
  public:
    // Empty, with room for `most` keys before it first grows. Probes are counted into
    // `probeCount` when given.
    void reset(std::size_t most, std::uint64_t* probeCount = nullptr) {
        if (probeCount != nullptr) {
            probes = probeCount;
        }
        std::size_t slots = 16;
        while (slots * 3 < most * 4) {
            slots *= 2;
        }
        resetSlots(slots);
    }
    // Keys for which stale(context, key) holds are left out at the next rebuild.
    using Stale = bool (*)(const void* context, const Key& key);
    void leaveOut(Stale test, const void* context) {
        stale = test;
        staleContext = context;
    }
    std::size_t size() const { return used; }
    std::size_t slotCount() const { return values.size(); }

    // -1 when the key is absent.
    int find(const Key& key) const {
        std::size_t i = home(key);
        for (std::size_t d = 0; d <= farthest; ++d, i = (i + 1) & mask) {
            count();
            if (values[i] == kEmpty) {
                return -1;
            }
            if (keys[i] == key) {
                return values[i];
            }
        }
        return -1;  // every key lies within `farthest` of its home
    }

    // Sets the key's value (never negative), adding the key if it is absent.
    void put(const Key& key, int value) { exchange(key, value); }

    // put, in the same probe; returns the key's value before it, -1 when it was absent.
    int exchange(const Key& key, int value) {
        for (;;) {
            std::size_t i = home(key);
            std::size_t d = 0;
            for (; d <= kMaxProbe; ++d, i = (i + 1) & mask) {
                count();
                if (values[i] == kEmpty || keys[i] == key) {
                    break;
                }
            }
            if (d <= kMaxProbe && values[i] != kEmpty) {
                int old = values[i];
                values[i] = value;
                return old;
            }
            if (d <= kMaxProbe && (used + 1) * 4 <= values.size() * 3) {
                keys[i] = key;
                values[i] = value;
                ++used;
                farthest = d > farthest ? d : farthest;
                return kEmpty;
            }
            rebuild((used + 1) * 4 > values.size() * 3);
        }
    }

    void remove(const Key& key) {
        std::size_t i = home(key);
        std::size_t d = 0;
        for (; d <= farthest; ++d, i = (i + 1) & mask) {
            count();
            if (values[i] == kEmpty) {
                return;
            }
            if (keys[i] == key) {
                break;
            }
        }
        if (d > farthest) {
            return;
        }
        // Each later entry of the run moves into the hole unless its home lies after the
        // hole (cyclically), where a probe for it would still start past the hole. Moved
        // entries come nearer their homes, and none further than `farthest` past the hole
        // can have its home before it.
        for (std::size_t j = (i + 1) & mask; values[j] != kEmpty && ((j - i) & mask) <= farthest;
             j = (j + 1) & mask) {
            count();
            std::size_t h = home(keys[j]);
            bool stays = i <= j ? (i < h && h <= j) : (i < h || h <= j);
            if (!stays) {
                keys[i] = keys[j];
                values[i] = values[j];
                i = j;
            }
        }
        values[i] = kEmpty;
        --used;
    }

  private:
    static constexpr int kEmpty = -1;
    static constexpr std::size_t kMaxProbe = 128;
    static constexpr int kRedraws = 3;

    void count() const {
        if (probes != nullptr) {
            ++*probes;
        }
    }

    void drawHash() {
        // Each table of the run draws its own odd multipliers from the run's seed.
        static std::uint64_t state = 0;
        state += 0x9E3779B97F4A7C15u;
        std::uint64_t z = runSeed() ^ state;
        auto next = [&z] {
            z += 0x9E3779B97F4A7C15u;
            std::uint64_t x = z;
            x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9u;
            x = (x ^ (x >> 27)) * 0x94D049BB133111EBu;
            return x ^ (x >> 31);
        };
        mulA = next() | 1;
        mulB = next() | 1;
        addA = next();
    }

    std::size_t home(const Key& key) const {
        // The key mixed with the table's seed through a 64-bit finalizer, so that keys in
        // any pattern (runs, strides) spread like random ones; the high bits pick the slot.
        std::uint64_t x = hashOf(key) ^ addA;
        x = (x ^ (x >> 30)) * mulA;
        x = (x ^ (x >> 27)) * mulB;
        x ^= x >> 31;
        return static_cast<std::size_t>(x >> shift) & mask;
    }

    void resetSlots(std::size_t slots) {
        used = 0;
        farthest = 0;
        keys.assign(slots, Key{});
        values.assign(slots, kEmpty);
        mask = slots - 1;
        shift = 64;
        for (std::size_t s = slots; s > 1; s /= 2) {
            --shift;
        }
        drawHash();
    }

    // A new hash, without the stale keys: for room when `full`, else for a probe too long
    // (in place, where the table is; in twice the slots after kRedraws draws in a row).
    void rebuild(bool full) {
        if (!full) {
            while (++draws < kRedraws) {
                if (redrawInPlace()) {
                    draws = 0;  // the next long probe starts afresh from this hash
                    return;
                }
            }
        }
        draws = 0;
        std::vector<Key> oldKeys;
        std::vector<int> oldValues;
        oldKeys.swap(keys);
        oldValues.swap(values);
        std::size_t kept = 0;
        for (std::size_t i = 0; i < oldValues.size(); ++i) {
            if (oldValues[i] != kEmpty && isStale(oldKeys[i])) {
                oldValues[i] = kEmpty;
            }
            kept += oldValues[i] != kEmpty ? 1 : 0;
        }
        // For room: the same size when the kept keys fill at most half of it, so that a
        // quarter of it is free for puts before the next rebuild; else four times the
        // size, as puts alone grow it (three quarters full, it is then three sixteenths
        // full). So stale keys grow the table only where its kept keys alone nearly
        // would: never past four times the slots that hold them at half.
        std::size_t slots = oldValues.size();
        if (!full) {
            slots *= 2;
        } else if (kept * 2 > slots) {
            slots *= 4;
        }
        resetSlots(slots);
        for (std::size_t i = 0; i < oldValues.size(); ++i) {
            if (oldValues[i] != kEmpty) {
                put(oldKeys[i], oldValues[i]);
            }
        }
    }

    // Moves every key to its place under a new hash without a second table, so that a
    // redraw costs no more memory than the table: each key not yet placed is carried to
    // the first slot from its new home that is free or holds another such key, which it
    // takes over and carries on. Placed keys never move again, so every slot between a
    // key's home and its place stays filled. False when a key would sit more than
    // kMaxProbe from its home: every key is then in the table, where no find may look
    // until the next draw places them.
    bool redrawInPlace() {
        for (std::size_t i = 0; i < values.size(); ++i) {
            if (values[i] != kEmpty && isStale(keys[i])) {
                values[i] = kEmpty;
                --used;
            }
        }
        drawHash();
        farthest = 0;
        std::vector<std::uint64_t> placed((values.size() + 63) / 64, 0);
        auto isPlaced = [&placed](std::size_t i) { return (placed[i / 64] >> (i % 64) & 1) != 0; };
        for (std::size_t i = 0; i < values.size(); ++i) {
            if (values[i] == kEmpty || isPlaced(i)) {
                continue;
            }
            Key key = keys[i];
            int value = values[i];
            values[i] = kEmpty;
            for (;;) {
                std::size_t j = home(key);
                std::size_t d = 0;
                for (; d <= kMaxProbe && values[j] != kEmpty && isPlaced(j);
                     ++d, j = (j + 1) & mask) {
                    count();
                }
                if (d > kMaxProbe) {
                    // The key carried goes back into a free slot: one is left, as the
                    // table is never full.
                    while (values[j] != kEmpty) {
                        j = (j + 1) & mask;
                    }
                    keys[j] = key;
                    values[j] = value;
                    return false;
                }
                count();
                placed[j / 64] |= std::uint64_t{1} << (j % 64);
                farthest = d > farthest ? d : farthest;
                bool carried = values[j] != kEmpty;
                std::swap(keys[j], key);
                std::swap(values[j], value);
                if (!carried) {
                    break;
                }
            }
        }
        return true;
    }

    bool isStale(const Key& key) const { return stale != nullptr && stale(staleContext, key); }

    std::vector<Key> keys;
    std::vector<int> values;  // kEmpty marks a free slot; stored values are never negative
    std::size_t used = 0;
    std::size_t mask = 0;
    std::size_t farthest = 0;  // the farthest any key lies from its home
    int shift = 63;
    int draws = 0;
    std::uint64_t mulA = 1, mulB = 1, addA = 0;
    std::uint64_t* probes = nullptr;
    Stale stale = nullptr;
    const void* staleContext = nullptr;
};
