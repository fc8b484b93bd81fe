// Crafted families for trelk-show's listing: shapes where every track's listing walk
// meets records that others list, or lists many records of its own scattered over the file
// (see the .cpp for each). Each fills `im` with an image of at most `bytes` bytes; false
// when `bytes` leaves no room.
#pragma once

#include <cstdint>

#include "bench/crafted_layout.h"

namespace bench {

bool listingStraddleImage(std::int64_t bytes, bool paired, Image& im);
bool listingGridImage(std::int64_t bytes, Image& im);

}  // namespace bench
