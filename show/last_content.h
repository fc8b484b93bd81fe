// The rule of --sums for a name written more than once: one line, where the name is first
// written, with the content written last. Found by a sort of the names (n log n
// comparisons, whatever the names), not by a search among the names kept so far.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace show {

// For `count` files whose names nameAt(i) gives in the order they are written: the file
// each line takes its content from, the lines in the order of each name's first file.
// `comparisons`, when given, counts the name comparisons made.
template <class NameAt>
std::vector<std::uint32_t> lastContentOrder(std::uint32_t count, NameAt nameAt,
                                            std::int64_t* comparisons = nullptr) {
    std::vector<std::uint32_t> byName(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        byName[i] = i;
    }
    std::int64_t compared = 0;
    std::sort(byName.begin(), byName.end(), [&](std::uint32_t a, std::uint32_t b) {
        ++compared;
        int c = std::string_view(nameAt(a)).compare(nameAt(b));
        return c != 0 ? c < 0 : a < b;
    });
    // Each name's first file takes the index of its last one; the others take none.
    constexpr std::uint32_t kNone = UINT32_MAX;
    std::vector<std::uint32_t> content(count, kNone);
    for (std::uint32_t k = 0; k < count;) {
        std::uint32_t j = k;
        while (j + 1 < count &&
               (++compared, std::string_view(nameAt(byName[j + 1])) == nameAt(byName[k]))) {
            ++j;
        }
        content[byName[k]] = byName[j];
        k = j + 1;
    }
    std::vector<std::uint32_t> lines;
    for (std::uint32_t i = 0; i < count; ++i) {
        if (content[i] != kNone) {
            lines.push_back(content[i]);
        }
    }
    if (comparisons != nullptr) {
        *comparisons = compared;
    }
    return lines;
}

}  // namespace show
