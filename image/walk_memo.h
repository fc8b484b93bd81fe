// The first records of a track's last walk. A run asks one track for sector after
// sector, each lookup walking from the track's start, and a later run comes back to the
// track for the sectors after them: the reader keeps one memo a track, each for the start
// it was walked from (a start that another disk or track shares walks the same), 68 KB
// in all.
#pragma once

#include <algorithm>
#include <cstdint>

#include "image/image_file.h"
#include "image/read_plan.h"
#include "image/sector_header.h"

// 12 bytes a record, as a walk of WalkHead::kRecords records spans less than 2^31 bytes.
struct KeptRecord {
    std::int32_t offset;  // from the walk's start
    std::uint32_t id;
    std::uint16_t count;
    std::uint16_t dataSize;
    SectorHeader header() const { return {id, count, dataSize}; }
};

// What the kept records come to, apart from the records themselves: small enough to stay
// in registers while a run takes a track's sectors one after another.
struct WalkHead {
    static constexpr int kRecords = 32;
    std::int64_t start = -1;
    int count = 0;  // records kept
    // The first `plain` of them end no lookup: a lookup passes each one or stops at it by
    // its ID alone.
    int plain = 0;
    // A bit for each ID among the plain records (idBit), so that a lookup of an ID they
    // do not hold, as a run's next sector is, passes them all at once. The bit is R's:
    // a track's sectors differ in R, and IDs that share a bit only send the lookup on
    // the walk over the kept records.
    std::uint64_t plainIds = 0;
    static std::uint64_t idBit(std::uint32_t id) { return std::uint64_t{1} << (id >> 16 & 63); }
    bool cutOff = false;     // the record after them is cut off by the end of the file
    std::int64_t next = -1;  // where the record after them lies

    // Where the record after the kept ones can be taken in place, len bytes from its
    // header: in the block, and while a plan is pending (`planning`) no further from the
    // walk's start than a short walk's span. The step is below kShortWalk, as the memo
    // holds fewer records, so only the span can make the walk the first that is not short.
    struct Window {
        std::int64_t from, last;  // the positions a header can take
        const std::uint8_t* bytes;
    };
    Window window(const ImageFile::View& block, bool planning, std::size_t len) const {
        std::int64_t last = block.to - static_cast<std::int64_t>(len);
        if (planning) {
            last = std::min(last, start + ReadPlan::kShortSpan);
        }
        return {block.from, last, block.bytes};
    }
    // The record right after the kept ones, when a walk for the ID goes straight to it, it
    // has the ID and it lies in the window: its bytes in place, its position and header.
    // Else nullptr, and the walk reads it. Changes nothing.
    const std::uint8_t* nextRecord(const Window& w, std::uint32_t id, std::int64_t& pos,
                                   SectorHeader& h) const {
        if (plain != count || count == kRecords || cutOff || (plainIds & idBit(id)) != 0) {
            return nullptr;
        }
        pos = next;
        if (pos < w.from || pos > w.last) {
            return nullptr;
        }
        const std::uint8_t* raw = w.bytes + (pos - w.from);
        h = parseSectorHeader(raw);
        return h.id == id && !recordTurn(h).endsLookup ? raw : nullptr;
    }
    // Keeps the walk's next record, found at pos, into records.
    void keep(KeptRecord* records, std::int64_t pos, const SectorHeader& h) {
        RecordTurn turn = recordTurn(h);
        if (plain == count && !turn.endsLookup && count != turn.lastStep) {
            ++plain;
            plainIds |= idBit(h.id);
        }
        records[count++] = {static_cast<std::int32_t>(pos - start), h.id,
                            static_cast<std::uint16_t>(h.count),
                            static_cast<std::uint16_t>(h.dataSize)};
        next = nextRecordPos(pos, h);
    }
};

struct WalkMemo : WalkHead {
    KeptRecord records[kRecords] = {};
    void keep(std::int64_t pos, const SectorHeader& h) { WalkHead::keep(records, pos, h); }
};
