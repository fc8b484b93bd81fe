// The plan: runs trelk's two passes, from trelk's own code, over the open image and
// records what trelk would write, without writing anything.
#pragma once

#include "show/report.h"

namespace show {

// Uses the tool's shared state (theImage, diskBuffer, musIndex) exactly as a trelk run
// does; theImage must have been opened on the image just before.
void makePlan(ImageReport& report);

}  // namespace show
