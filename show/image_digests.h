// The digests of an image and of each of its disks, as text and JSON show them.
#pragma once

#include <string>
#include <vector>

#include "show/digests.h"
#include "show/report.h"

namespace show {

// Element 0 is the whole file's (every digest); element 1 + d is disk d's: its bytes from
// its offset over its size field, cut at the end of the file, with the digests `which`
// asks for.
std::vector<RangeDigests> digestImageAndDisks(const ImageListing& listing, unsigned which);

// Why a disk has no digests: "overlaps disk K", or that the file could not be read.
std::string digestsNote(const RangeDigests& digests);

}  // namespace show
