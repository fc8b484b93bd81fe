// What is wrong with an image: notes on the file, each disk and each track, the same note
// on consecutive tracks of a disk given once with the range of tracks. Each track's walk
// is taken once: its facts are kept as it is listed, and the notes made from them after.
#pragma once

#include <cstdint>
#include <vector>

#include "show/report.h"

namespace show {

// The fields of a record that a note names; kept for every track, so small.
struct NotedRecord {
    std::int64_t pos = 0;
    int dataSize = 0;
    std::uint8_t r = 0, n = 0;
};

// What the notes of one track are made from.
struct TrackFacts {
    bool refused = false, inHeader = false, empty = false;
    int strayIn = -1;                     // the track whose records a stray entry points inside
    bool emptyRecords = false;            // every record before the track's boundary is empty
    int zeroAt = -1;                      // the first record with a count of 0
    int cutRecord = -1;                   // a record whose data the end of the file cuts off
    int pastTrackRecord = -1;             // the first record a lookup takes past the track's end
    int badSizes = 0, firstBadSize = -1;  // records whose data size is not 128 << N
    bool countsDiffer = false, mismatch = false, runaway = false;
    int walked = 0;
    bool endOfFile = false;
    // A few records' fields, for the texts.
    NotedRecord cut, bad;
    int firstCount = 0;
    // IDs seen more than once: dupFrom in dupIds when they were kept, else -1 (the notes
    // walk the track again for them).
    int dupCount = 0;
    int dupFrom = -1;
};

struct AnomalyFacts {
    // Duplicate IDs kept for the notes, at most this many (2 MiB, given back once the
    // notes are written): an image can have 64 on each of 10,496 tracks, and past these
    // its tracks are walked again for them instead.
    static constexpr std::size_t kMostDupIds = std::size_t{1} << 19;
    std::vector<TrackFacts> tracks;  // by walk
    std::vector<std::uint32_t> dupIds;
};

// After walkTrack on a present track of a disk not counted before.
void noteTrack(const ImageListing& listing, const DiskEntry& disk, const TrackView& view,
               AnomalyFacts& facts);

// Hands on each anomaly in order, a disk's once its last track is seen; returns how many.
// Walks again (walkTrack) the tracks that have duplicate IDs.
int listAnomalies(const ImageListing& listing, const AnomalyFacts& facts,
                  void (*emit)(const Anomaly&));

}  // namespace show
