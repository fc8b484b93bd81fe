// What is wrong with an image: notes on the file, each disk and each track, the same note
// on consecutive tracks of a disk given once with the range of tracks.
#pragma once

#include "show/report.h"

namespace show {

// Walks the tracks again (theImage must be open on the image) and hands on each anomaly
// in order, a disk's once its last track is seen; returns how many.
int listAnomalies(const ImageListing& listing, void (*emit)(const Anomaly&));

}  // namespace show
