// Prints what finding each of a few keys costs in a table of this run's hash: the same
// line from two runs means they drew the same hash.
#include <cstdint>
#include <cstdio>

#include "image/key_table.h"

namespace {

struct Wide {
    std::uint64_t v = 0;
    bool operator==(const Wide&) const = default;
};
std::uint64_t hashOf(const Wide& k) {
    return k.v;
}

}  // namespace

int main() {
    KeyTable<Wide> table;
    std::uint64_t probes = 0;
    table.reset(4096, &probes);
    for (std::uint64_t k = 0; k < 3000; ++k) {
        table.put({k}, 1);
    }
    for (std::uint64_t k = 0; k < 3000; k += 47) {
        std::uint64_t before = probes;
        table.find({k});
        std::printf("%llu ", static_cast<unsigned long long>(probes - before));
    }
    std::printf("\n");
    return 0;
}
