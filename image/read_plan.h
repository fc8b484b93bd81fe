// The lookups that the caller's runs of sectors will make, answered together by one sweep.
//
// Structures, none keyed by a hash:
// - while lookups are added: their IDs in the order they come, and a segment (start, first
//   ID) for each change of track start. A run asks one walk for sector after sector, so
//   an add costs O(1) and memory is 4 bytes a lookup and 16 a segment.
// - after answer: the walks by start, ascending, each with its IDs ascending, and per ID
//   its answer (12 bytes: the header's position and data size). Building them sorts the
//   segments and each walk's IDs: O(L log L) for L lookups. find is a binary search of
//   the walks and of the walk's IDs, O(log W + log L), and O(log L) when a run asks the
//   walk it asked last.
#pragma once

#include <cstdint>
#include <vector>

#include "image/image_file.h"

class ReadPlan {
  public:
    // Forgets every lookup.
    void clear();
    // A lookup of this ID on the walk from this track start; false when the plan is full
    // (the lookups left out walk their track when they come).
    bool add(std::int64_t start, std::uint32_t id);
    // Answers every lookup added since the last clear, in one sweep of the file.
    void answer(ImageFile& file);

    struct Answer {
        std::int64_t header;  // the walk's first record with the ID; -1 when it has none
        int dataSize;         // that header's data size, as the sweep read it
    };
    // False when the lookup is not in the plan.
    bool find(std::int64_t start, std::uint32_t id, Answer& found, WorkCounts& work) const;

  private:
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
    mutable std::size_t lastWalk = 0;   // a run asks one walk for sector after sector
};
