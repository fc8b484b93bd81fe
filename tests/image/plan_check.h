// Holds a D88Image with a plan to the plain walk: the lookups a plan of runs covers, and
// every read of them (and of lookups outside the plan) compared result and bytes.
#pragma once

#include <string>
#include <vector>

#include "image/d88_image.h"
#include "image/sector_run.h"
#include "tests/image/plain_walk.h"
#include "tests/image/walk_shapes.h"

namespace d88test {

struct Lookup {
    int track, c, h, r, n;
};

bool operator<(const Lookup& a, const Lookup& b);

using Runs = std::vector<SectorRun>;

// The lookups readSectors makes for each run, in its order: the run's own range, as many
// pieces as its length needs.
std::vector<Lookup> runLookups(const SectorRun& run);
std::vector<Lookup> planLookups(const Runs& runs);
// The IDs the runs look for on each track, each once.
WantedIds wantedIds(const std::vector<Runs>& runSets);

// Compares the reader, opened on `file` and planned with `planned` (or not), with the
// plain walk on every disk: each run of `planned` and of `others` as readSectors takes it,
// then readSector of each lookup they cover and of lookups next to them. Stops at the
// first disagreement, which it reports with `what`; false then.
bool matchesPlainWalk(D88Image& image, const Bytes& file, const Runs& planned, const Runs& others,
                      const std::string& what);

}  // namespace d88test
