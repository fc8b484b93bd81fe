#include <time.h>
#include <unistd.h>

#include <cstdint>

#include "image/key_table.h"

std::uint64_t runSeed() {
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
