// Crafted families aimed at the reader's tables, its cache and its plan's short-walk rule
// (see the .cpp).
// Each fills `im` with an image of at most `bytes` bytes; false when `bytes` leaves no room.
#pragma once

#include <cstdint>

#include "bench/crafted_layout.h"

namespace bench {

bool clusteredOriginsImage(std::int64_t bytes, Image& im);
bool clusteredStartsImage(std::int64_t bytes, Image& im);
bool scatteredReadsImage(std::int64_t bytes, Image& im);
bool shortWalksImage(std::int64_t bytes, Image& im);

}  // namespace bench
