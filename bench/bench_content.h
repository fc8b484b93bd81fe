// Sector contents shared by the benchmark's images: a fixed pseudo-random sequence, used
// disks' data and music blocks. The same seed always gives the same bytes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "tests/builder/d88_builder.h"

namespace bench {

using d88test::Bytes;

constexpr int kSectorSize = 256;
constexpr int kWholeBlocks = 16;  // a whole music block spans 16 blocks of 256

// splitmix64: a fixed sequence, so two runs write the same image.
struct Rng {
    std::uint64_t state;
    std::uint64_t next() {
        std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    int below(int n) { return static_cast<int>(next() % static_cast<std::uint64_t>(n)); }
};

// Sector contents of a used disk: mostly data, some never written (0xE5), some text.
void fillSector(Bytes& data, Rng& rng);

Bytes wholeBlock(Rng& rng);
Bytes headedBlock(Rng& rng);

}  // namespace bench
