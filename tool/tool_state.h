// The tool's shared state. It has static lifetime and is never cleared during a run:
// what one read leaves in diskBuffer stays until another read overwrites it.
#pragma once

#include <cstdint>

#include "image/d88_image.h"
#include "tool/sector_runs.h"

constexpr int kMainRegionSize = 0x50000;  // 80 tracks x 16 sectors x 256 bytes
constexpr int kExtraRegionSize = 0xA000;  // 80 tracks x 2 sectors x 256 bytes
constexpr int kDiskBufferSize = kMainRegionSize + kExtraRegionSize;
static_assert(kMainRegionRun.length == kMainRegionSize &&
              kExtraRegionRun.length == kExtraRegionSize);

extern D88Image theImage;
extern std::uint8_t diskBuffer[kDiskBufferSize];
inline std::uint8_t* const mainRegion = diskBuffer;
inline std::uint8_t* const extraRegion = diskBuffer + kMainRegionSize;
extern int musIndex;

// Set when an output file could not be written; the run then ends with status 1.
extern bool outputFailed;

// Puts everything back as it is at program start. Only a harness that runs the tool
// many times in one process needs this.
void resetToolState();
