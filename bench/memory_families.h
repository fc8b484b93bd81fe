// Crafted families aimed at the reader's and trelk-show's memory (see the .cpp). Each fills
// `im` with an image of at most `bytes` bytes; false when `bytes` leaves no room.
#pragma once

#include <cstdint>

#include "bench/crafted_layout.h"

namespace bench {

bool cacheTablesImage(std::int64_t bytes, Image& im);
bool duplicateIdsImage(std::int64_t bytes, Image& im);

}  // namespace bench
