// Crafted images of the benchmark's families: every arrangement of records is legal for the
// reader, and each family is built to make one kind of walk long (see the .cpp for each).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/builder/d88_builder.h"

namespace bench {

// Every family's name, in the benchmark's order.
const std::vector<const char*>& craftedFamilies();
bool isCraftedFamily(const std::string& family);

// An image of the family of about `bytes` bytes (never more). `option` is the number of
// chains of "woven" and ignored elsewhere. False when `bytes` leaves no room.
bool craftedImage(const std::string& family, std::int64_t bytes, int option, d88test::Bytes& image);

}  // namespace bench
