// Indexes of the records that long walks go through. Records form chains: each record's
// successor lies after it, and walks from different starts that reach the same record go
// on identically from there, except for where the count rule stops them (it counts steps
// from each walk's own start). So every record is indexed once, in the chain that first
// reached it; a chain that runs into an indexed record ends there and points on to it,
// and a walk is told by the chain it enters, the record and the step at which it enters.
#pragma once

#include <cstdint>
#include <vector>

#include "image/image_file.h"

class ChainIndex {
  public:
    ChainIndex() = default;
    ~ChainIndex() { release(); }
    ChainIndex(const ChainIndex&) = delete;
    ChainIndex& operator=(const ChainIndex&) = delete;

    // Where a walk enters the index, and where the count rule ends it.
    struct Walk {
        int chain = -1;
        int record = 0;
        std::int64_t step = 0;  // the walk's step at that record
        int endHop = -1;        // chains passed before the one it ends in; -1: no count end
        int endRecord = 0;      // its last record, in that chain
    };

    enum class Answer {
        found,   // headerPos is the sector's header
        absent,  // the walk ends before any record of that ID
        beyond,  // the index ends before the walk does: search on from tailPos, at tailStep
    };

    // Forgets everything. The index holds at most one record per 16 bytes of the file, so
    // it never grows past the file's own size (but at least a fixed floor).
    void reset(std::int64_t fileSize);
    bool empty() const { return chains.empty(); }

    // The chain and record of an indexed record at this position, for the records that a
    // walk joining a chain is bound to meet within a few steps; false for the others.
    bool joinAt(std::int64_t pos, int& chain, int& record) const;

    // Indexes the walk from start on, at least up to where it ends; returns its chain.
    int build(ImageFile& file, std::int64_t start);

    // Fills in where the walk ends, indexing further records if the walk needs them.
    void settle(ImageFile& file, Walk& walk);

    // The first record of the walk with this ID. The walk must be settled.
    Answer find(const Walk& walk, std::uint32_t id, std::int64_t& headerPos, std::int64_t& tailPos,
                std::int64_t& tailStep) const;

  private:
    static constexpr int kSampleBits = 5;  // every 32nd record of a chain can be joined at
    static constexpr std::int64_t kMaxCountedStep = 0xFFFE;  // steps a count can end

    enum class End : std::uint8_t {
        finished,  // a count of 0 or the end of the file: every walk that gets here ends
        joins,     // the next record is nextRecord of chain nextChain
        open,      // indexed as far as walks needed so far; more can be indexed
        cut,       // the index is full, or the chain spans too far for its offsets
    };

    struct Chain {
        std::int64_t origin;  // file position of record 0
        std::int64_t endPos;  // position after the last indexed record
        std::int64_t base;    // its first slot in the record arrays
        int length;           // records indexed
        std::int64_t reach;   // records in it and in the chains it extends
        End end;
        int nextChain, nextRecord;
    };

    struct Sample {
        std::int64_t pos;  // -1: free
        int chain, record;
    };

    // Indexes records from pos on as a new chain, whose first record is step `step` of the
    // walk being indexed, until that walk ends and the chain is as long as `extended`, the
    // reach of the chain it extends (so a line of extensions doubles at each one).
    int grow(ImageFile& file, std::int64_t pos, std::int64_t step, std::int64_t extended);
    void addSample(std::int64_t pos, int chain, int record);
    bool allocate();
    void release();

    std::int64_t maxRecords = 0;
    std::vector<Chain> chains;
    // Per record, in chain order; allocated whole for the file, so that they never move,
    // but touched only as records come in.
    std::uint32_t* headerRel = nullptr;  // header position, from the chain's origin
    std::uint16_t* counts = nullptr;     // its count field, never 0
    std::uint64_t* idOrder = nullptr;    // ID << 32 | record number, sorted within a chain
    std::int64_t recordsUsed = 0;
    std::vector<Sample> samples;  // open addressing by position, at most half full
    std::int64_t sampleCount = 0;
    std::int64_t coveredFrom = 0, coveredTo = 0;  // where the chains built so far lie
};
