// An index of the most recent sector walk. A lookup walks a track from its first record
// and ends only where the records themselves say, so one walk can cross tens of
// thousands of records; indexing it once makes every later lookup on it cheap.
#pragma once

#include <cstdint>

#include "image/image_file.h"

struct SectorRecord {
    std::int64_t dataPos = 0;  // file position of the sector's data
    int dataSize = 0;          // the header's data size field
};

class WalkIndex {
  public:
    // Forget every walk; needed whenever the file behind the positions changes.
    void reset() { walkStart = -1; }

    // Finds the sector with this ID (C | H << 8 | R << 16 | N << 24) by the walk that
    // starts at file position start, as a plain walk from the first record would.
    bool find(ImageFile& file, std::int64_t start, std::uint32_t id, SectorRecord& found);

  private:
    static constexpr int kMaxIds = 1 << 17;   // distinct IDs one walk can index
    static constexpr int kMaxSlotBits = 18;   // slots kept at most half full
    static constexpr int kFirstSlotBits = 6;  // short tracks touch only a little memory

    struct Entry {
        std::uint32_t id;
        std::uint32_t headerRel;  // header position, from the start of the walk
    };

    void build(ImageFile& file, std::int64_t start);
    bool insert(std::uint32_t id, std::uint32_t headerRel);
    void grow();
    int lookup(std::uint32_t id) const;
    bool walkTail(ImageFile& file, std::uint32_t id, std::int64_t& headerPos) const;

    std::int64_t walkStart = -1;  // -1: nothing indexed
    bool complete = false;        // false: the walk goes on past tailPos unindexed
    std::int64_t tailPos = 0;
    std::int64_t tailStep = 0;
    int slotBits = kFirstSlotBits;
    int idCount = 0;
    Entry entries[kMaxIds];                   // first record of each ID, in walk order
    std::uint32_t slots[1u << kMaxSlotBits];  // entry number + 1; 0 is free
};
