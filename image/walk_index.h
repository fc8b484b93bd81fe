// Sector lookups without walking a track from its first record every time. A lookup
// walks a track from its first record and ends only where the records themselves say,
// so one walk can cross millions of records, and every track's walk the same ones. A
// short walk is listed whenever its track is used; the walks of a disk's tracks that are
// not short are indexed together by the chain index the first time one of them is
// needed, and a lookup is then a binary search or two.
#pragma once

#include <cstdint>
#include <cstdlib>

#include "image/chain_index.h"
#include "image/d88_format.h"
#include "image/image_file.h"

struct SectorRecord {
    std::int64_t dataPos = 0;  // file position of the sector's data
    int dataSize = 0;          // the header's data size field
};

class WalkIndex {
  public:
    WalkIndex() = default;
    ~WalkIndex() {
        std::free(settled);
        std::free(pastAnswers);
        std::free(wanted);
    }
    WalkIndex(const WalkIndex&) = delete;
    WalkIndex& operator=(const WalkIndex&) = delete;

    // Forget every walk; needed whenever the file behind the positions changes.
    void reset(std::int64_t fileSize) {
        walkStart = -1;
        pendingCount = 0;
        chain.reset(fileSize);
        std::free(settled);
        settled = nullptr;
        std::free(pastAnswers);
        pastAnswers = nullptr;
        std::free(wanted);
        wanted = nullptr;
        expectedCount = 0;
    }

    // The starts of the current disk's tracks, whose walks are indexed together.
    void setTrackStarts(const std::int64_t* starts, int count);

    // Finds the sector with this ID (C | H << 8 | R << 16 | N << 24) by the walk that
    // starts at file position start, as a plain walk from the first record would.
    bool find(ImageFile& file, std::int64_t start, std::uint32_t id, SectorRecord& found);

    // The IDs that lookups are about to ask. Only a hint: a walk past the index made for
    // one of them finds the others on the way.
    void expectNone() { expectedCount = 0; }
    // False when no more fit.
    bool expect(std::uint32_t id) {
        if (expectedCount == kMaxExpected) {
            return false;
        }
        expectedIds[expectedCount++] = id;
        return true;
    }

  private:
    static constexpr int kSettledBits = 12;
    static constexpr int kPastBits = 15;
    static constexpr int kMaxExpected = 2048;  // a whole region's sectors
    static constexpr int kWantedBits = 12;     // room for twice that
    // A walk this short and this close together (a well-formed track) is walked again
    // whenever its track is used: cheaper than indexing it, and it needs no memory.
    static constexpr int kShortRecords = 64;
    static constexpr std::int64_t kShortSpan = std::int64_t{1} << 17;

    struct ShortRecord {
        std::uint32_t id;
        std::int64_t headerPos;
    };

    // Where walks end, by their start: finding that out may take a look at many records,
    // and tracks take turns.
    struct Settled {
        std::int64_t startPlus1;  // 0: free
        ChainIndex::Walk walk;
    };

    // A lookup past what the index holds is a plain walk from where the index ends; its
    // answer is kept, since other tracks, a disk counted again or the next pass ask the
    // same of the same walk. A walk's way on depends on where it is and on its step, and on
    // the step only up to 0xFFFF, past which no count ends it. An answer kept for an ID
    // that the index holds for some walk is never asked for by it: the index answers first.
    struct PastAnswer {
        std::int64_t fromPlus1;  // 0: free
        std::int32_t step;       // at most 0xFFFF
        std::uint32_t id;
        std::int64_t headerPos;  // -1: not found
    };

    void enter(ImageFile& file, std::int64_t start);
    // From where the current walk leaves the index (a chain cut short because the index
    // was full), the records up to where it meets indexed ones again, if it does within
    // kShortRecords: listed as a short walk, and the walk on from there.
    void bridge(ImageFile& file, std::int64_t pos, std::int64_t step);
    bool findPast(ImageFile& file, std::uint32_t id, std::int64_t tailPos, std::int64_t tailStep,
                  std::int64_t& headerPos);
    bool walkPast(ImageFile& file, std::uint32_t id, std::int64_t from, std::int64_t step,
                  std::int64_t& headerPos);
    PastAnswer* pastSlot(std::int64_t from, std::int32_t step, std::uint32_t id);
    // One plain walk from `from` for this ID and the other IDs expected; keeps every answer
    // and returns this ID's header position, -1 if the walk has none.
    std::int64_t collectPast(ImageFile& file, std::uint32_t id, std::int64_t from,
                             std::int32_t step);
    // An ID a collecting walk looks for, in an open-addressing table; valid in its round.
    struct Wanted {
        std::uint32_t id;
        std::uint32_t round;
        std::int64_t headerPos;
    };
    bool want(std::uint32_t id);
    Wanted* wantedEntry(std::uint32_t id);
    // Lists the first record of each ID of the walk; false if it is not short.
    bool walkShort(ImageFile& file, std::int64_t start);

    std::int64_t pending[d88::kTrackCount];  // track starts not indexed yet
    int pendingCount = 0;
    std::int64_t walkStart = -1;  // the walk of the last lookup
    ChainIndex::Walk walk;        // chain -1: a short walk, listed in shortRecords
    ShortRecord shortRecords[kShortRecords];
    int shortCount = 0;
    bool walkPlain = false;  // neither: followed record by record (cannot happen in practice)
    enum class Bridge { untried, joins, ends, none };
    Bridge bridged = Bridge::untried;  // for the current walk
    ChainIndex::Walk bridgeWalk;       // where it meets the index again
    ChainIndex chain;
    Settled* settled = nullptr;         // 1 << kSettledBits of them, made when first needed
    PastAnswer* pastAnswers = nullptr;  // 1 << kPastBits of them, likewise
    Wanted* wanted = nullptr;           // 1 << kWantedBits, made with pastAnswers
    std::uint32_t wantedRound = 0;
    std::uint32_t expectedIds[kMaxExpected];
    int expectedCount = 0;
};
