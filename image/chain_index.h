// Indexes of every record that follows on from a position, as far as the file or the
// index goes. Walks that start at any of these records share an index: a hostile image
// can give each track its own long walk through the same records, and one index of them
// answers every such walk without walking it. Several chains are kept at once, since
// tracks may take turns between chains of records woven through the same bytes.
#pragma once

#include <cstdint>

#include "image/image_file.h"

class ChainIndex {
  public:
    static constexpr int kMaxRecords = 1 << 18;  // in all chains together
    static constexpr int kMaxChains = 16;

    enum class Answer {
        found,   // headerPos is the sector's header
        absent,  // the walk ends before any record of that ID
        beyond,  // the walk goes on past the index: search on from tailPos, at tailStep
    };

    void reset() {
        chainCount = 0;
        recordsUsed = 0;
    }

    // Finds the chain and record number of the position; false when no chain holds it.
    bool locate(std::int64_t pos, int& chain, int& record) const;

    // Indexes the chain from start on; returns its number. Its record 0 is start.
    int build(ImageFile& file, std::int64_t start);

    // The walk that starts at record `first` of a chain, looking for this ID.
    Answer find(int chain, int first, std::uint32_t id, std::int64_t& headerPos,
                std::int64_t& tailPos, std::int64_t& tailStep) const;

  private:
    struct Chain {
        std::int64_t origin;  // file position of record 0
        int base;             // its first slot in the arrays below
        int length;           // records indexed
        std::int64_t endPos;  // position after the last indexed record
    };

    // Indexes into the free slots, at most `room` records; false if the chain is longer.
    bool fill(ImageFile& file, Chain& c, int room);

    Chain chains[kMaxChains];
    int chainCount = 0;
    int recordsUsed = 0;

    std::uint32_t headerRel[kMaxRecords];  // position of each header, from the chain's origin
    std::uint64_t idOrder[kMaxRecords];    // ID << 32 | record number, sorted within a chain
    std::int32_t
        walkEnd[kMaxRecords];  // for a walk starting here: one past its last record; -1 unknown
};
