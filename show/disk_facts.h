// Each disk's geometry, its counts of marked sectors, and whether trelk's reads can find
// anything on it: one walk of every listed track, before the listing is written.
#pragma once

#include <string>

#include "show/report.h"

namespace show {

// theImage must be open on listing.path and readListing done; fills listing.facts.
void readDiskFacts(ImageListing& listing);

// An empty record: a header of 16 zero bytes, so a data size of 0 and no data after it,
// as emulators write on unused tracks. It is no sector of the geometry or the counts.
inline bool emptyRecord(const SectorEntry& s) {
    return s.empty;
}

// "MFM", "FM" or "mixed".
const char* encodingName(int encoding);

// What trelk's reads look for, from its own runs: "256-byte sectors 1-18".
std::string trelkLayoutText();

}  // namespace show

namespace show {

// The plan's line for a disk without the layout trelk reads: "trelk reads 256-byte
// sectors 1-18; this disk has 8 x 1024: nothing to cut". `filesCut` says whether pass 2
// still cut files from it (from what earlier reads left in the buffer).
std::string layoutNote(const DiskFacts& facts, bool filesCut);

// "18 x 256", "26 sectors of mixed sizes" or "no sectors".
std::string groupLayoutText(const GeometryGroup& g);

}  // namespace show
