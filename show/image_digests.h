// The digests of an image and of each of its disks, as text and JSON show them.
#pragma once

#include <string>
#include <vector>

#include "show/digests.h"
#include "show/report.h"

namespace show {

struct ShownDigests {
    bool hashed = false;
    Digests digests;
    std::string note;  // when not hashed, why
};

// Element 0 is the whole file's (every digest); element 1 + d is disk d's: its bytes from
// its offset over its size field, cut at the end of the file, with the digests `which`
// asks for, or why it has none: a size field below a header, an overlap with disk K past
// the budget of digestsOfRanges, or a file that could not be read.
std::vector<ShownDigests> digestImageAndDisks(const ImageListing& listing, unsigned which);

}  // namespace show
