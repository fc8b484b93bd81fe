// Crafted families aimed at the reader's own tables and cache: their clustering is worked
// out with the reader's code (see the .cpp), so that they keep aiming at it when it changes.
// Each fills `im` with an image of at most `bytes` bytes; false when `bytes` leaves no room.
#pragma once

#include <cstdint>

#include "bench/crafted_layout.h"

namespace bench {

bool clusteredOriginsImage(std::int64_t bytes, Image& im);
bool clusteredStartsImage(std::int64_t bytes, Image& im);
bool scatteredReadsImage(std::int64_t bytes, Image& im);

}  // namespace bench
