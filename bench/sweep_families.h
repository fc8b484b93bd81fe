// Crafted families for the shapes that a reader answering every lookup in one forward
// sweep must take in its stride (see the .cpp for each). Each fills `im` with an image of
// at most `bytes` bytes; false when `bytes` leaves no room.
#pragma once

#include <cstdint>

#include "bench/crafted_layout.h"

namespace bench {

bool exitStepsImage(std::int64_t bytes, bool behindFull, Image& im);
bool ladderImage(std::int64_t bytes, Image& im);
bool joinPastImage(std::int64_t bytes, Image& im);
bool overlap4Image(std::int64_t bytes, Image& im);
bool allCountsImage(std::int64_t bytes, Image& im);

}  // namespace bench
