// Sector lookups without walking a track from its first record every time. A lookup
// walks a track from its first record and ends only where the records themselves say,
// so one walk can cross tens of thousands of records. A short walk is indexed whole the
// first time it is used; a long one is left to the chain index, which all walks through
// the same records share.
#pragma once

#include <cstdint>

#include "image/chain_index.h"
#include "image/image_file.h"

struct SectorRecord {
    std::int64_t dataPos = 0;  // file position of the sector's data
    int dataSize = 0;          // the header's data size field
};

class WalkIndex {
  public:
    // Forget every walk; needed whenever the file behind the positions changes.
    void reset() {
        walkStart = -1;
        chain.reset();
    }

    // Finds the sector with this ID (C | H << 8 | R << 16 | N << 24) by the walk that
    // starts at file position start, as a plain walk from the first record would.
    bool find(ImageFile& file, std::int64_t start, std::uint32_t id, SectorRecord& found);

  private:
    static constexpr int kMaxWalkRecords = 512;  // longer walks go to the chain index
    static constexpr int kSlotBits = 10;         // slots kept at most half full
    static constexpr int kFirstSlotBits = 6;     // short tracks touch only a little memory

    struct Entry {
        std::uint32_t id;
        std::uint32_t headerRel;  // header position, from the start of the walk
    };

    // False when the walk is too long for this index.
    bool build(ImageFile& file, std::int64_t start);
    void insert(std::uint32_t id, std::uint32_t headerRel);
    void place(int entry);
    void grow();
    int lookup(std::uint32_t id) const;

    std::int64_t walkStart = -1;  // -1: nothing indexed
    int slotBits = kFirstSlotBits;
    int idCount = 0;
    Entry entries[kMaxWalkRecords];        // first record of each ID, in walk order
    std::uint32_t slots[1u << kSlotBits];  // entry number + 1; 0 is free
    ChainIndex chain;
};
