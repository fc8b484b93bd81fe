// Small generated images whose track walks take the shapes that are hard on a reader
// answering many lookups at once: walks joining one run at many different steps, one run
// entered by many tracks, ladders of woven chains, any forward graph of records, and
// records overlapping with a header every 4 bytes. Counts end walks at the steps they
// reach records with, counts of 0 cut them off, wanted IDs stand on the walks (some twice).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/builder/d88_builder.h"

namespace d88test {

struct SectorId {
    int c, h, r, n;
};

// Where the lookups go: the IDs each track should find somewhere on its walk.
struct WantedIds {
    std::vector<SectorId> byTrack[164];
};

// kShortEdge: one run entered at many records, each walk finding its IDs on the records
// just before or after the reader's short-walk limit (ReadPlan::kShortWalk), with fillers
// whose data put the walk's bytes on either side of ReadPlan::kShortSpan.
enum class WalkShape { kJoin, kLongRun, kLadder, kForward, kOverlap, kShortEdge };

// How the disks of the image are laid out around the records.
enum class DiskLayout {
    kOne,           // one disk
    kCountedAgain,  // one disk with size field 0, counted 64 times
    kSharing,       // three disks, the later ones with tracks in the first one's records
    kCutOff,        // one disk, the file cut off inside its last records
};

struct ShapeCase {
    WalkShape shape;
    DiskLayout layout;
    std::uint32_t seed;
};

std::string describe(const ShapeCase& c);
Bytes makeShapeImage(const ShapeCase& c, const WantedIds& wanted);

}  // namespace d88test
