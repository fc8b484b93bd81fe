// The listing: the disk table as the reader counts it, and each track as the reader's
// listing walks it, with where its walk joins one listed before.
#pragma once

#include "show/report.h"

namespace show {

// theImage must be open on listing.path; reads the disk headers and finds, in one sweep,
// where the walks of the listed tracks join.
bool readListing(ImageListing& listing);

// One present track of a disk not counted before, after readListing on the same listing.
// Tracks are best asked for in listing order: the walks are read a batch at a time.
void walkTrack(const ImageListing& listing, const DiskEntry& disk, int track, TrackView& view);

// Bytes of the file from pos, after readListing; how many arrived.
std::size_t readImageBytes(std::int64_t pos, std::uint8_t* dest, std::size_t length);

// Reads the batch of walks that holds walks first to last (at most a disk's), unless the
// batch in hand does: a disk's walks are then walked again without reading them again.
void holdWalks(const ImageListing& listing, int first, int last);

// Each track's boundary from the starts of the disk's tracks, stray entries left out.
void setTrackBoundaries(DiskEntry& disk);

// The highest track index trelk's runs of sectors can reach.
int lastTrackTrelkReads();

}  // namespace show
