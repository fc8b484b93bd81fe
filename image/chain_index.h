// An index of every record that follows on from one position, as far as the file or the
// index goes. Walks that start at any of these records share it: a hostile image can
// give each track its own long walk through the same records, and one index of them
// answers every such walk without walking it.
#pragma once

#include <cstdint>

#include "image/image_file.h"

class ChainIndex {
  public:
    static constexpr int kMaxRecords = 1 << 17;

    enum class Answer {
        found,   // headerPos is the sector's header
        absent,  // the walk ends before any record of that ID
        beyond,  // the walk goes on past the index: search on from tailPos, at tailStep
    };

    void reset() { origin = -1; }

    // The record number of the position in the chain, or -1 when it is not one of them.
    int recordAt(std::int64_t pos) const;

    void build(ImageFile& file, std::int64_t start);

    // The walk that starts at `first` (a record number) looking for this ID.
    Answer find(int first, std::uint32_t id, std::int64_t& headerPos, std::int64_t& tailPos,
                std::int64_t& tailStep) const;

  private:
    std::int64_t origin = -1;  // file position of record 0; -1: no chain
    int length = 0;            // records indexed
    std::int64_t endPos = 0;  // position after the last indexed record
    int zeroCount = 0;

    std::uint32_t headerRel[kMaxRecords];  // position of each header, from the origin
    std::uint64_t idOrder[kMaxRecords];    // ID << 32 | record number, sorted
    std::int32_t
        countStop[kMaxRecords];       // for a walk starting at s: the record whose count ends it
    std::int32_t zeros[kMaxRecords];  // records with a count of 0, in order
};
