// The listing: the disk table as the reader counts it, and each track as the reader's
// listing walks it, with where its walk joins one listed before.
#pragma once

#include "show/report.h"

namespace show {

// theImage must be open on listing.path; reads the disk headers and finds, in one sweep,
// where the walks of the listed tracks join.
bool readListing(ImageListing& listing);

// The fields of a record's header.
SectorEntry parseHeader(const TrackRecord& record);

// One present track of a disk not counted before; theImage must have that disk selected.
void walkTrack(const ImageListing& listing, const DiskEntry& disk, int track, TrackView& view);

}  // namespace show
