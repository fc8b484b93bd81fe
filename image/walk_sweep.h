// One forward sweep of the image file that follows many walks at once.
//
// Terms. A walk goes from a track's first record (its start) record by record: header,
// then the header's data size of data, then the next header. A walk's step is its
// place in the walk, from 0. The rule for one record is recordTurn's (sector_header.h):
// a header cut off by the end of the file ends a walk; a count of 0 ends a lookup's walk
// before its ID is compared; a record ends the walks whose step there is its count - 1.
// A wait is a walk's question "which is my first record with this ID?". A group is the
// set of walks that stand on the same record.
//
// Invariants.
// - Every file position is read at most once, and in increasing order. A record's
//   successor lies after it, so groups only move forward; groups are taken in order of
//   their position, and a group that reaches the position of another merges with it.
// - The walks of a group share every later record: from a common record on, walks visit
//   the same records and differ only in their steps. So a record is read once for the
//   whole group, its ID answers the group's waits for that ID in one table lookup, and
//   its count ends, in one more, exactly the walks whose step is count - 1. A walk keeps
//   its step as an origin: the group's counter of records when the walk's step was 0.
// - The smaller group (walks and waits) merges into the larger, so a walk changes group
//   at most log2 of the walks times.
// - A group stops as soon as none of its walks waits for anything.
//
// Why memory is bounded: it is the walks, the waits and the groups, never the records.
// A step moves at most 16 + 0xFFFF bytes, so every live group lies within 128 KiB after
// the record being read: a ring of that many slots, by position, holds them all and
// gives their order. The ring, its bitset and the header window live in the block
// cache's memory, which the sweep borrows (ImageFile::lend) as it reads past the cache.
// A group merged away or dropped takes its keys out of byId and byOrigin, so they hold a
// key for each pending wait and each live walk of a group, no more: for the tool's plans
// at most 92,160 and 5,120, 2^17 and 2^13 slots. The whole budget, as a sum, is in
// docs/reader.md.
//
// Structures, their keys and their worst cost. Nothing is keyed by a hash that the image
// can aim at: the tables that stay hashed draw their hash from a per-run random seed and
// bound every probe (key_table.h); what they map never depends on the seed.
//   ring           slot = position mod 2^17      one slot a group; finding the next
//                                                group scans a bitset word by word, and
//                                                only forward: file size / 64 words in
//                                                all, one more a record
//   walks, groups  walk and group number          direct index, O(1)
//   placeOfId      a waited ID                   seeded table an eighth full, <= 129
//                                                probes a record, about one
//   byId           (group, the ID's place)       seeded table, <= 129 probes: a record
//                                                answers the group's waits for its ID
//   byOrigin       (group, origin)               seeded table, <= 129 probes: a record's
//                                                count ends the walks at its step; a
//                                                count that no walk's step matches costs
//                                                the same bounded probe
//   one walk       a group that no merge made    no table: its walk's IDs, ascending,
//                                                searched, O(log L); its walk's origin
//                                                compared. A merge puts the larger
//                                                group's walk in the tables first, once
//   merge          smaller group into larger     a wait or walk moves O(log W) times
// So a sweep costs O(R + (W + L) log W) table operations of bounded probes for R records
// taken, W walks and L lookups, and reads each position of the file at most once.
#pragma once

#include <cstdint>

#include "image/d88_format.h"
#include "image/image_file.h"

struct ListingJoin;

// Every disk's tracks; walks past these are left out (lookups -1, no joins).
constexpr int kMaxSweepWalks = d88::kMaxDisks * d88::kTrackCount;

// Lookups, for at most 2^17 waits: walk w (starts need not be sorted, nor distinct) waits
// for the IDs
// ids[firstWait[w]] to ids[firstWait[w + 1] - 1], ascending within a walk. For each wait,
// found[i] becomes the header position of the walk's first record with that ID, or -1,
// and sizes[i] that header's data size.
void sweepLookups(ImageFile& file, const std::int64_t* starts, int walkCount, const int* firstWait,
                  const std::uint32_t* ids, std::int64_t* found, std::uint16_t* sizes);

// Listing walks, in which a count of 0 ends nothing and each walk lists at most `cap`
// records of its own (starts[i] -1: no walk): where each first meets a record that an
// earlier walk of the list lists.
void sweepListing(ImageFile& file, const std::int64_t* starts, int walkCount, int cap,
                  ListingJoin* joins);
