// Whether a file is a D88 image, a damaged one, or not one at all (and then what it is).
// It only describes: nothing that trelk does, or that the plan says, depends on it.
#pragma once

#include "show/report.h"

namespace show {

// After readDiskFacts.
Verdict judgeImage(const ImageListing& listing);

// "D88", "D88, damaged: " or "not a D88 image: ", as the text starts the reasons.
const char* verdictLead(const Verdict& v);
// "yes", "damaged" or "no", as --oneline and the JSON say it.
const char* verdictWord(const Verdict& v);

}  // namespace show
