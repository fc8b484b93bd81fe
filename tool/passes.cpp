/*
 * Plans the sector lookups unless that is already done, then runs both passes.
 */
#include "tool/passes.h"

#include "tool/first_disk.h"
#include "tool/music_scan.h"
#include "tool/sector_runs.h"
#include "tool/tool_state.h"

void runPasses(const CutSink& sink, bool planned) {
    musIndex = 0;
    int diskCount = theImage.getDiskCount();
    if (!planned) {
        theImage.planRuns(kPlannedRuns, sizeof kPlannedRuns / sizeof kPlannedRuns[0]);
    }
    for (int d = 0; d < diskCount; ++d) {
        recognizeDisk(d, sink);
    }
    // Not merged with the loop above: both passes share diskBuffer, where a short read leaves
    // earlier bytes.
    for (int d = 0; d < diskCount; ++d) {
        scanDisk(d, sink);
    }
}
