// A fixed-capacity hash table from a key to an int, by linear probing. Removal shifts
// the entries after it back, so the table holds no tombstones and a probe ends at the
// first empty slot. The caller sizes it for the most keys it will ever hold at once.
#pragma once

#include <cstdint>
#include <vector>

template <typename Key>
class KeyTable {
  public:
    // Room for `most` keys at once, at most three quarters full.
    void reset(std::size_t most) {
        std::size_t slots = 16;
        while (slots * 3 < most * 4) {
            slots *= 2;
        }
        keys.assign(slots, Key{});
        values.assign(slots, kEmpty);
        mask = slots - 1;
        shift = 64;
        for (std::size_t s = slots; s > 1; s /= 2) {
            --shift;
        }
    }
    void release() {
        std::vector<Key>().swap(keys);
        std::vector<int>().swap(values);
    }

    // -1 when the key is absent.
    int find(const Key& key) const {
        for (std::size_t i = home(key);; i = (i + 1) & mask) {
            if (values[i] == kEmpty) {
                return -1;
            }
            if (keys[i] == key) {
                return values[i];
            }
        }
    }

    // Sets the key's value, adding the key if it is absent.
    void put(const Key& key, int value) {
        std::size_t i = home(key);
        while (values[i] != kEmpty && !(keys[i] == key)) {
            i = (i + 1) & mask;
        }
        keys[i] = key;
        values[i] = value;
    }

    void remove(const Key& key) {
        std::size_t i = home(key);
        while (!(keys[i] == key) || values[i] == kEmpty) {
            if (values[i] == kEmpty) {
                return;
            }
            i = (i + 1) & mask;
        }
        // Each later entry of the run moves into the hole unless its home lies after the
        // hole (cyclically), where a probe for it would still start past the hole.
        for (std::size_t j = (i + 1) & mask; values[j] != kEmpty; j = (j + 1) & mask) {
            std::size_t h = home(keys[j]);
            bool stays = i <= j ? (i < h && h <= j) : (i < h || h <= j);
            if (!stays) {
                keys[i] = keys[j];
                values[i] = values[j];
                i = j;
            }
        }
        values[i] = kEmpty;
    }

  private:
    static constexpr int kEmpty = -1;

    std::size_t home(const Key& key) const {
        // The high bits of a Fibonacci hash; hashOf is the key type's own.
        return static_cast<std::size_t>((hashOf(key) * 0x9E3779B97F4A7C15u) >> shift) & mask;
    }

    std::vector<Key> keys;
    std::vector<int> values;  // kEmpty marks a free slot; stored values are never negative
    std::size_t mask = 0;
    int shift = 63;
};
