// What the reader did, counted as it goes, so that a test can hold the work to a bound
// without timing it.
#pragma once

#include <cstdint>

struct WorkCounts {
    std::uint64_t headersRead = 0;  // sector headers taken by walks, the sweep and listings
    std::uint64_t probes = 0;       // table slots and sorted entries looked at
    std::uint64_t bytesRead = 0;    // bytes that system calls brought from the file
    std::uint64_t systemCalls = 0;  // reads of the file
};
