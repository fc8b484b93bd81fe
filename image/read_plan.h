// The lookups that the caller's runs of sectors will make, answered together by one sweep.
//
// One rule decides what the sweep answers: a walk that settles all of its lookups (finds
// each ID, or ends) within its first kShortWalk records, all of them within kShortSpan
// bytes of its start, is left out, and its lookups walk their track when they come, at no
// more than kShortWalk headers in two cache blocks each. Deciding costs each walk at most
// kShortWalk headers. Every other walk is swept, so no lookup walks far. The reader makes
// the plan when the first lookup walks further than a short walk, so an image whose
// walks are all short (an ordinary one) never plans: its lookups walk their tracks over
// the records that the last walk of the track kept (D88Image's memo).
//
// Structures, none keyed by a hash:
// - while one disk is planned: its lookups, sorted by (start, ID), O(n log n) for n.
// - while lookups are added: their IDs in the order they come, and a segment (start, first
//   ID) for each change of track start. A run asks one walk for sector after sector, so
//   an add costs O(1) and memory is 4 bytes a lookup and 16 a segment.
// - after answer: the walks by start, ascending, each with its IDs ascending, and per ID
//   its answer (10 bytes: the header's position and data size). Building them sorts the
//   segments and each walk's IDs: O(L log L) for L lookups. find is a binary search of
//   the walks and of the walk's IDs, O(log W + log L), O(log L) when a run asks the walk
//   it asked last, and O(1) when it asks for the ID after the one it found last.
#pragma once

#include <cstdint>
#include <vector>

#include "image/image_file.h"

class ReadPlan {
  public:
    // Forgets every lookup.
    void clear();
    struct Lookup {
        std::int64_t start;  // the track's first record
        std::uint32_t id;
    };
    // Walks that settle all their lookups within this many records and bytes from their
    // start are left out of the plan.
    static constexpr int kShortWalk = 32;
    static constexpr std::int64_t kShortSpan = std::int64_t{1} << 14;
    // One disk's lookups, in any order, repeats allowed. A walk that settles all of its
    // lookups (finds each ID or ends) within its first kShortWalk records, and whose
    // records (data included) lie within kShortSpan bytes from its start, is left out:
    // its lookups walk their track when they come, at no more than kShortWalk headers
    // in two cache blocks each. The others are added; false when the plan is full (the
    // lookups left out walk their track when they come).
    bool addDisk(ImageFile& file, std::vector<Lookup>& lookups);
    // Answers every lookup added since the last clear, in one sweep of the file.
    void answer(ImageFile& file);

    struct Answer {
        std::int64_t header;  // the walk's first record with the ID; -1 when it has none
        int dataSize;         // that header's data size, as the sweep read it
    };
    // Whether no lookup is in the plan: none was added, or none needed the sweep.
    bool empty() const { return walkStarts.empty(); }
    // False when the lookup is not in the plan.
    bool find(std::int64_t start, std::uint32_t id, Answer& found, WorkCounts& work) const {
        // No plan: the image's walks are all short, and every lookup walks its track.
        return !empty() && findPlanned(start, id, found, work);
    }

  private:
    bool findPlanned(std::int64_t start, std::uint32_t id, Answer& found, WorkCounts& work) const;
    bool add(std::int64_t start, std::uint32_t id);
    // Whether a walk of at most kShortWalk records from `start` settles these IDs.
    bool settlesAlone(ImageFile& file, std::int64_t start, const Lookup* first, const Lookup* last);

    // 64 disks of the tool's runs, with room to spare.
    static constexpr std::size_t kMaxLookups = std::size_t{1} << 17;

    struct Segment {
        std::int64_t start;
        int first;  // its IDs: addedIds[first] up to the next segment's first
    };
    std::vector<Segment> segments;
    std::vector<std::uint32_t> addedIds;

    std::vector<std::int64_t> walkStarts;
    std::vector<int> firstId;  // walk w's IDs: ids[firstId[w]] to ids[firstId[w + 1] - 1]
    std::vector<std::uint32_t> ids;
    std::vector<std::int64_t> headers;  // per ID, its answer
    std::vector<std::uint16_t> sizes;   // and its data size
    std::vector<bool> settled;          // settlesAlone's, kept from walk to walk
    mutable std::size_t lastWalk = 0;   // a run asks one walk for sector after sector
    mutable std::size_t lastId = 0;     // the ID that the last find found, in ids
};
