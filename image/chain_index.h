// Indexes of the records that walks go through. Records form chains: each record's
// successor lies after it, and walks from different starts that reach the same record go
// on identically from there, except for where the count rule stops them (it counts steps
// from each walk's own start). So every record is indexed once, in the chain that first
// reached it; a chain that runs into an indexed record ends there and points on to it,
// and a walk is told by the chain it enters, the record and the step at which it enters.
//
// The walks of a disk's tracks are indexed together, in one sweep in file order, so that
// records scattered over the file are still read in order, each once; walks that meet in
// the sweep join the heavier of the two, so a walk crosses few chains.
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
    // it never grows much past the file's own size (but it has a fixed floor).
    void reset(std::int64_t fileSize);

    // The chain and record of an indexed record at this position: every walk start, and
    // every 64th record of a chain, so a walk that joins a chain knows it within 64 steps.
    bool joinAt(std::int64_t pos, int& chain, int& record) const;

    // Indexes the walks from these starts (distinct, none of them known to joinAt), each
    // at least up to where it ends; afterwards joinAt knows every one of them.
    void sweep(ImageFile& file, const std::int64_t* starts, int count);

    // Fills in where the walk ends, indexing further records if the walk needs them.
    void settle(ImageFile& file, Walk& walk);

    // Whether the record is indexed: false for the empty chain of a start that came when
    // the index was full.
    bool holds(int chain, int record) const {
        return record < chains[static_cast<std::size_t>(chain)].length;
    }

    // The first record of the walk with this ID. The walk must be settled.
    Answer find(const Walk& walk, std::uint32_t id, std::int64_t& headerPos, std::int64_t& tailPos,
                std::int64_t& tailStep) const;

  private:
    static constexpr int kSampleBits = 6;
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
        std::int64_t countsFrom;  // its distinct count values, in distinctCounts
        int countKinds;
        bool keyed;  // byEnd holds its records in the order of where they end walks
    };

    // One walk of a sweep.
    struct Strand {
        std::int64_t pos;       // its next record
        std::int64_t origin;    // its first record
        std::int64_t step;      // the step of its first record in the walk that made it
        std::int64_t extended;  // it goes on at least this many records
        std::int64_t weight;    // records in it and in the strands that joined it
        int length;
        bool alone;  // no other walk joined it, so its own count rule ends it
        bool ended;  // that rule has ended it
        End end;
        int nextChain, nextRecord;  // nextChain counts strands of this sweep from -1 down
    };

    struct Sample {
        std::int64_t pos;  // -1: free
        int chain, record;
    };

    // Runs the strands through the file in order: to measure them, to store their records
    // at their bases, or to store them in the order they come, each tagged with its strand
    // (false if there are too many for that).
    bool runStrands(ImageFile& file, std::vector<Strand>& strands, const std::int64_t* bases,
                    std::vector<std::uint8_t>* tags);
    void addChains(std::vector<Strand>& strands, const std::int64_t* bases);
    // Indexes the strands as new chains; afterwards joinAt knows each one's start.
    void index(ImageFile& file, const std::vector<Strand>& initial);
    void addSample(std::int64_t pos, int chain, int record);
    void keyEnds(Chain& ch);
    // The chain's first record in [k, last) that ends a walk with this key; -1 if none.
    std::int64_t keyedEnd(const Chain& ch, std::int64_t k, std::int64_t last,
                          std::int64_t key) const;
    bool mayJoinAt(std::int64_t pos) const;
    bool allocate();
    void release();

    std::int64_t maxRecords = 0;
    std::vector<Chain> chains;
    // Per record, in chain order; allocated whole for the file, so that they never move,
    // but touched only as records come in.
    std::uint32_t* headerRel = nullptr;  // header position, from the chain's origin
    std::uint16_t* counts = nullptr;     // its count field, never 0
    std::uint64_t* idOrder = nullptr;    // ID << 32 | record number, sorted within a chain
    std::uint8_t* byEnd = nullptr;       // see keyEnds; only for chains that need it
    std::int64_t recordsUsed = 0;
    std::vector<std::uint16_t> distinctCounts;  // each chain's count values, ascending
    std::vector<Sample> samples;                // open addressing by position, 3/4 full
    std::int64_t sampleCount = 0;
    std::vector<std::uint64_t> sampledNear;  // a bit per 64 bytes: a sample may lie here
};
