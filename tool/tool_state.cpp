/*
 * Defines the tool's globals and rebuilds them between runs.
 */
#include "tool/tool_state.h"

#include <cstring>
#include <new>

#include "tool/console.h"

D88Image theImage;
std::uint8_t diskBuffer[kDiskBufferSize];
int musIndex = 0;
bool outputFailed = false;

void resetToolState() {
    // Placement new destroys nothing, so the old image must be destroyed first.
    theImage.~D88Image();
    new (&theImage) D88Image();
    std::memset(diskBuffer, 0, sizeof diskBuffer);
    musIndex = 0;
    outputFailed = false;
    resetConsole();
}
