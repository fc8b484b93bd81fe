// The plan: runs trelk's two passes, from trelk's own code, over the open image and
// tells what trelk would write, without writing anything.
#pragma once

#include "show/report.h"

namespace show {

// What the plan tells, in the order the passes make it.
struct PlanListener {
    void (*read)(const ReadEntry& read);
    void (*identified)(const Identification& id);
    void (*file)(const FileEntry& file);
};

// Uses the tool's shared state (theImage, diskBuffer, musIndex) exactly as a trelk run
// does, from a diskBuffer of zeros; theImage must be open on the image. `again`: made
// before on the same open image, whose lookups the reader still holds planned, so that
// the file is swept once however often the plan is told.
void makePlan(const PlanListener& listener, PlanTotals& totals, bool again = false);

}  // namespace show
