// Whether a file looks like a D88 image at all. It only describes: nothing that trelk
// does, or that the plan says, depends on it.
#pragma once

#include "show/report.h"

namespace show {

// After readDiskFacts.
Verdict judgeImage(const ImageListing& listing);

}  // namespace show
