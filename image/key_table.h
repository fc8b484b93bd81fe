// A hash table from a key to an int, by linear probing. Removal shifts the entries after
// it back, so the table holds no tombstones and a probe ends at the first empty slot. It
// is never more than three quarters full: it doubles when a key would make it so.
#pragma once

#include <cstdint>
#include <vector>

template <typename Key>
class KeyTable {
  public:
    // Empty, with room for `most` keys before it first grows.
    void reset(std::size_t most) {
        std::size_t slots = 16;
        while (slots * 3 < most * 4) {
            slots *= 2;
        }
        used = 0;
        keys.assign(slots, Key{});
        values.assign(slots, kEmpty);
        mask = slots - 1;
        shift = 64;
        for (std::size_t s = slots; s > 1; s /= 2) {
            --shift;
        }
    }
    std::size_t size() const { return used; }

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

    // Sets the key's value (never negative), adding the key if it is absent.
    void put(const Key& key, int value) {
        std::size_t i = home(key);
        while (values[i] != kEmpty && !(keys[i] == key)) {
            i = (i + 1) & mask;
        }
        if (values[i] == kEmpty) {
            if ((used + 1) * 4 > values.size() * 3) {
                grow();
                put(key, value);
                return;
            }
            ++used;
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
        --used;
    }

  private:
    static constexpr int kEmpty = -1;

    std::size_t home(const Key& key) const {
        // The high bits of a Fibonacci hash; hashOf is the key type's own.
        return static_cast<std::size_t>((hashOf(key) * 0x9E3779B97F4A7C15u) >> shift) & mask;
    }

    void grow() {
        std::vector<Key> oldKeys;
        std::vector<int> oldValues;
        oldKeys.swap(keys);
        oldValues.swap(values);
        reset(oldValues.size());  // twice the slots: three quarters of them
        for (std::size_t i = 0; i < oldValues.size(); ++i) {
            if (oldValues[i] != kEmpty) {
                put(oldKeys[i], oldValues[i]);
            }
        }
    }

    std::vector<Key> keys;
    std::vector<int> values;  // kEmpty marks a free slot; stored values are never negative
    std::size_t used = 0;
    std::size_t mask = 0;
    int shift = 63;
};
