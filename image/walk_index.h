// Sector lookups without walking a track from its first record every time. A lookup
// walks a track from its first record and ends only where the records themselves say,
// so one walk can cross millions of records. A short walk is indexed whole the first
// time it is used; a walk that meets the chain index on the way is indexed up to there
// and told by the chain index after that; a long one goes to the chain index whole.
#pragma once

#include <cstdint>
#include <cstdlib>

#include "image/chain_index.h"
#include "image/image_file.h"

struct SectorRecord {
    std::int64_t dataPos = 0;  // file position of the sector's data
    int dataSize = 0;          // the header's data size field
};

class WalkIndex {
  public:
    WalkIndex() = default;
    ~WalkIndex() { std::free(settled); }
    WalkIndex(const WalkIndex&) = delete;
    WalkIndex& operator=(const WalkIndex&) = delete;

    // Forget every walk; needed whenever the file behind the positions changes.
    void reset(std::int64_t fileSize) {
        walkStart = -1;
        chain.reset(fileSize);
        std::free(settled);  // only images with long walks need it
        settled = nullptr;
    }

    // Finds the sector with this ID (C | H << 8 | R << 16 | N << 24) by the walk that
    // starts at file position start, as a plain walk from the first record would.
    bool find(ImageFile& file, std::int64_t start, std::uint32_t id, SectorRecord& found);

  private:
    static constexpr int kMaxWalkRecords = 512;  // longer walks go to the chain index
    static constexpr int kSlotBits = 10;         // slots kept at most half full
    static constexpr int kFirstSlotBits = 6;     // short tracks touch only a little memory

    static constexpr int kSettledBits = 15;  // well over the tracks of every disk together

    // Where walks that met the chain index end, by their start: finding that out may take
    // a scan of many records, and tracks take turns.
    struct Settled {
        std::int64_t startPlus1;  // 0: free
        ChainIndex::Walk walk;
    };

    struct Entry {
        std::uint32_t id;
        std::uint32_t headerRel;  // header position, from the start of the walk
    };

    void build(ImageFile& file, std::int64_t start);
    void settle(ImageFile& file, std::int64_t start);
    void insert(std::uint32_t id, std::uint32_t headerRel);
    void place(int entry);
    void grow();
    int lookup(std::uint32_t id) const;

    std::int64_t walkStart = -1;  // -1: nothing indexed
    int slotBits = kFirstSlotBits;
    int idCount = 0;
    Entry entries[kMaxWalkRecords];        // first record of each ID, in walk order
    std::uint32_t slots[1u << kSlotBits];  // entry number + 1; 0 is free
    ChainIndex::Walk rest;                 // the walk past its entries; chain -1: none
    ChainIndex chain;
    Settled* settled = nullptr;  // 1 << kSettledBits of them
};
