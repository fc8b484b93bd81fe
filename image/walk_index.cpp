/*
 * Finds the record that a walk from a track start reaches first for an ID, and where its data lie,
 * without walking the track again for each ID. When the start changes, find has enter prepare it:
 * a walk that soon ends is kept as a short list, and others are looked up through the chain index,
 * which one sweep extends with the pending starts. Where the chain gives only a tail to go on
 * from, findPast tries a short bridge to another chain, and walkPast collects the remaining
 * answers in a table. The prepared walk, short list and bridge belong to one start at a time.
 */
#include "image/walk_index.h"

#include <algorithm>
#include <cstring>

#include "image/sector_header.h"

namespace {

// A plain walk, from a record that is step `step` of its walk.
bool walkOn(ImageFile& file, std::int64_t pos, std::int64_t step, std::uint32_t id,
            std::int64_t& headerPos) {
    // The step must be the record's true place in its walk, since it decides the end: at step 40,
    // a record with a count of 41 is the last, and its ID is still compared.
    for (;; ++step) {
        SectorHeader h;
        if (!readSectorHeader(file, pos, h) || h.count == 0) {
            return false;  // a count of 0 ends the walk before its ID is compared
        }
        if (h.id == id) {
            headerPos = pos;
            return true;
        }
        if (step == h.count - 1) {
            return false;
        }
        pos = nextRecordPos(pos, h);
    }
}

std::uint32_t slotOf(std::int64_t start, int bits) {
    // Folding lets the high half of a 64-bit value affect the slot. The product's top bits are the
    // result, which is therefore below 2^bits; bits must be 1 to 32, as a shift by 32 is
    // undefined.
    std::uint32_t folded = static_cast<std::uint32_t>(start ^ (start >> 32));
    return (folded * 0x9E3779B1u) >> (32 - bits);
}

}  // namespace

void WalkIndex::setTrackStarts(const std::int64_t* starts, int count) {
    // The cap matters to enter, whose array has room for these starts and one more.
    pendingCount = std::min(count, d88::kTrackCount);
    std::copy(starts, starts + pendingCount, pending);
}

// Returns true when the walk ends within the limits, and shortRecords then answers for every ID,
// absent ones included. After false the list is only a beginning and must not be used as an
// answer.
bool WalkIndex::walkShort(ImageFile& file, std::int64_t start) {
    shortCount = 0;
    std::int64_t pos = start;
    for (int step = 0; step < kShortRecords && pos - start <= kShortSpan; ++step) {
        SectorHeader h;
        if (!readSectorHeader(file, pos, h) || h.count == 0) {
            return true;
        }
        bool seen = false;
        for (int i = 0; i < shortCount && !seen; ++i) {
            seen = shortRecords[i].id == h.id;  // only the first of an ID can be found
        }
        if (!seen) {
            shortRecords[shortCount++] = ShortRecord{h.id, pos};
        }
        if (step == h.count - 1) {
            return true;
        }
        pos = nextRecordPos(pos, h);
    }
    return false;
}

void WalkIndex::enter(ImageFile& file, std::int64_t start) {
    int c = -1, r = 0;
    walk = ChainIndex::Walk{};
    // A start the chains already know skips the short walk and the sweep.
    bool known = chain.joinAt(start, c, r);
    if (!known && walkShort(file, start)) {
        return;  // walk.chain stays -1
    }
    if (!known) {
        // All of the disk's walks that are not indexed yet, in one sweep.
        std::int64_t fresh[d88::kTrackCount + 1];
        int n = 0;
        for (int i = 0; i < pendingCount; ++i) {
            int pc, pr;
            if (!chain.joinAt(pending[i], pc, pr)) {
                fresh[n++] = pending[i];
            }
        }
        // The start may be among the pending ones as well, hence the sort and the removal of
        // repeats.
        fresh[n++] = start;
        std::sort(fresh, fresh + n);
        n = static_cast<int>(std::unique(fresh, fresh + n) - fresh);
        chain.sweep(file, fresh, n);
        // The pending starts go into one sweep only, whether or not it could index them all.
        pendingCount = 0;
        if (!chain.joinAt(start, c, r)) {
            // The start could not be indexed. The partial list from walkShort is dropped, and find
            // sends each ID to walkPast from step 0.
            shortCount = 0;
            walkPlain = true;
            return;
        }
    }
    walk.chain = c;
    walk.record = r;
    if (settled == nullptr) {
        settled =
            static_cast<Settled*>(std::calloc(std::size_t{1} << kSettledBits, sizeof *settled));
        if (settled == nullptr) {
            // Without the cache the walk is settled anew at each change of start, which costs time
            // but gives the same answer.
            chain.settle(file, walk);
            return;
        }
    }
    Settled& s = settled[slotOf(start, kSettledBits)];
    // The stored start is one higher, so a zeroed entry matches no start, not even 0. Chain and
    // record are compared too, so that a walk settled for another join is not reused.
    if (s.startPlus1 == start + 1 && s.walk.chain == c && s.walk.record == r && s.walk.step == 0) {
        walk = s.walk;
        return;
    }
    chain.settle(file, walk);
    s.startPlus1 = start + 1;
    s.walk = walk;
}

WalkIndex::PastAnswer* WalkIndex::pastSlot(std::int64_t from, std::int32_t step, std::uint32_t id) {
    // Its own slot or a free one a few slots on, so that answers asked for in turn rarely
    // evict each other; past those, the first slot is taken over.
    constexpr std::uint32_t kMask = (1u << kPastBits) - 1;
    // The shifts bind before the XORs. ID and step are moved up so that the same position with
    // another ID or step usually gets another slot.
    const std::int64_t key =
        from ^ static_cast<std::int64_t>(id) << 20 ^ static_cast<std::int64_t>(step) << 40;
    const std::uint32_t home = slotOf(key, kPastBits);
    for (std::uint32_t probe = 0; probe < 8; ++probe) {
        PastAnswer& a = pastAnswers[(home + probe) & kMask];
        // Entries are overwritten but not freed, so a free slot proves that the key is not further
        // on. The slot returned may be free or hold another key, so a reader must compare all
        // three fields.
        if (a.fromPlus1 == 0 || (a.fromPlus1 == from + 1 && a.step == step && a.id == id)) {
            return &a;
        }
    }
    return &pastAnswers[home];
}

WalkIndex::Wanted* WalkIndex::wantedEntry(std::uint32_t id) {
    constexpr std::uint32_t kMask = (1u << kWantedBits) - 1;
    // An entry from another round counts as free, which empties the table without clearing it. The
    // loop ends only at the ID or a free entry, so a round must want fewer IDs than the table has
    // slots.
    for (std::uint32_t s = (id * 0x9E3779B1u) >> (32 - kWantedBits);; s = (s + 1) & kMask) {
        Wanted& w = wanted[s];
        if (w.round != wantedRound || w.id == id) {
            return &w;
        }
    }
}

bool WalkIndex::want(std::uint32_t id) {
    Wanted* w = wantedEntry(id);
    if (w->round == wantedRound) {
        return false;  // already wanted
    }
    *w = Wanted{id, wantedRound, -1};
    return true;
}

std::int64_t WalkIndex::collectPast(ImageFile& file, std::uint32_t id, std::int64_t from,
                                    std::int32_t step) {
    if (++wantedRound == 0) {  // entries of a round long gone could pass for this one
        std::memset(wanted, 0, sizeof *wanted << kWantedBits);
        // Round 0 is skipped because cleared entries carry it and would pass for wanted.
        wantedRound = 1;
    }
    auto known = [&](std::uint32_t x) {
        const PastAnswer* a = pastSlot(from, step, x);
        return a->fromPlus1 == from + 1 && a->step == step && a->id == x;
    };
    // Counts distinct IDs still to be found. For ID 7 and expected IDs 7, 8, 8, 9 with 9 already
    // known, it is 1 for the 7 and 1 for the first 8, so 2.
    int remaining = want(id);
    for (int i = 0; i < expectedCount; ++i) {
        remaining += !known(expectedIds[i]) && want(expectedIds[i]);
    }
    // As walkOn, for all of them at once.
    std::int64_t at = step;
    for (std::int64_t pos = from;; ++at) {
        SectorHeader h;
        if (!readSectorHeader(file, pos, h) || h.count == 0) {
            break;
        }
        Wanted* w = wantedEntry(h.id);
        // A position already set is left alone, because a lookup finds the first record with its
        // ID.
        if (w->round == wantedRound && w->headerPos < 0) {
            w->headerPos = pos;
            if (--remaining == 0) {
                break;
            }
        }
        if (at == h.count - 1) {
            break;
        }
        pos = nextRecordPos(pos, h);
    }
    // The walk stopped at its end or with nothing left to find, so a position still at -1 means
    // the ID is absent, and that is kept as an answer too. IDs known before were not wanted in
    // this round and are passed over.
    for (int i = 0; i < expectedCount; ++i) {
        const Wanted* w = wantedEntry(expectedIds[i]);
        if (w->round == wantedRound && expectedIds[i] != id) {
            *pastSlot(from, step, expectedIds[i]) =
                PastAnswer{from + 1, step, expectedIds[i], w->headerPos};
        }
    }
    // Taken from the wanted table, since the slots just written may have evicted one another. Its
    // own answer is stored last, so none of the expected ones can displace it.
    std::int64_t headerPos = wantedEntry(id)->headerPos;
    *pastSlot(from, step, id) = PastAnswer{from + 1, step, id, headerPos};
    return headerPos;
}

bool WalkIndex::walkPast(ImageFile& file, std::uint32_t id, std::int64_t from, std::int64_t step,
                         std::int64_t& headerPos) {
    if (pastAnswers == nullptr) {
        pastAnswers =
            static_cast<PastAnswer*>(std::calloc(std::size_t{1} << kPastBits, sizeof *pastAnswers));
        wanted = static_cast<Wanted*>(std::calloc(std::size_t{1} << kWantedBits, sizeof *wanted));
        // Both tables are kept or neither, which is why testing pastAnswers alone is enough above.
        // After a failure the ID is walked plainly, and the next call tries to allocate again.
        if (pastAnswers == nullptr || wanted == nullptr) {
            std::free(pastAnswers);
            std::free(wanted);
            pastAnswers = nullptr;
            wanted = nullptr;
            return walkOn(file, from, step, id, headerPos);
        }
    }
    // A count is a 16-bit field, so count - 1 is at most 65534 and no walk ends at a later step.
    // Steps from 65535 up therefore behave alike and can share one key.
    const std::int32_t stepKey = static_cast<std::int32_t>(std::min<std::int64_t>(step, 0xFFFF));
    const PastAnswer* a = pastSlot(from, stepKey, id);
    headerPos = a->fromPlus1 == from + 1 && a->step == stepKey && a->id == id
                    ? a->headerPos
                    : collectPast(file, id, from, stepKey);
    // A kept -1 answers for an absent ID without another walk.
    return headerPos >= 0;
}

void WalkIndex::bridge(ImageFile& file, std::int64_t pos, std::int64_t step) {
    // The short list is free for this use, as find reads it only for walks that have no chain.
    shortCount = 0;
    for (int i = 0; i < kShortRecords; ++i, ++step) {
        int c = 0, r = 0;
        // The join is tested before the record is read, so the joined record is left to the chain
        // and the list holds just those before it.
        if (chain.joinAt(pos, c, r) && chain.holds(c, r)) {
            bridgeWalk = ChainIndex::Walk{};
            bridgeWalk.chain = c;
            bridgeWalk.record = r;
            // The step goes along with the join, because the same record can end one walk and not
            // another.
            bridgeWalk.step = step;
            chain.settle(file, bridgeWalk);
            bridged = Bridge::joins;
            return;
        }
        SectorHeader h;
        if (!readSectorHeader(file, pos, h) || h.count == 0) {
            bridged = Bridge::ends;
            return;
        }
        bool seen = false;
        for (int k = 0; k < shortCount && !seen; ++k) {
            seen = shortRecords[k].id == h.id;
        }
        if (!seen) {
            shortRecords[shortCount++] = ShortRecord{h.id, pos};
        }
        if (step == h.count - 1) {
            bridged = Bridge::ends;
            return;
        }
        pos = nextRecordPos(pos, h);
    }
    // No join and no end within the limit: the list is dropped, since walkPast starts again from
    // the tail and covers these records itself.
    shortCount = 0;
    bridged = Bridge::none;
}

bool WalkIndex::findPast(ImageFile& file, std::uint32_t id, std::int64_t tailPos,
                         std::int64_t tailStep, std::int64_t& headerPos) {
    // Bridged once for each start, from the tail of the first ID that needs it. Later IDs of the
    // walk reuse the result, so it relies on their tail being the same.
    if (bridged == Bridge::untried) {
        bridge(file, tailPos, tailStep);
    }
    if (bridged == Bridge::none) {
        return walkPast(file, id, tailPos, tailStep, headerPos);
    }
    // The bridge's records come before the joined chain in the walk, so they are searched first;
    // otherwise a later record with the same ID could win.
    for (int i = 0; i < shortCount; ++i) {
        if (shortRecords[i].id == id) {
            headerPos = shortRecords[i].headerPos;
            return true;
        }
    }
    if (bridged == Bridge::ends) {
        return false;
    }
    std::int64_t nextPos = 0, nextStep = 0;
    switch (chain.find(bridgeWalk, id, headerPos, nextPos, nextStep)) {
        case ChainIndex::Answer::found:
            return true;
        case ChainIndex::Answer::absent:
            return false;
        case ChainIndex::Answer::beyond:
            break;
    }
    // The second chain gave out as well. No further bridge is tried, and the walk goes on from its
    // tail.
    return walkPast(file, id, nextPos, nextStep, headerPos);
}

bool WalkIndex::find(ImageFile& file, std::int64_t start, std::uint32_t id, SectorRecord& found) {
    if (start != walkStart) {
        // Both are reset before enter, which sets walkPlain only when indexing fails and does not
        // touch bridged.
        walkPlain = false;
        bridged = Bridge::untried;
        enter(file, start);
        walkStart = start;
    }
    std::int64_t headerPos = 0;
    if (walkPlain) {
        if (!walkPast(file, id, start, 0, headerPos)) {
            return false;
        }
    } else if (walk.chain < 0) {
        // No chain means that walkShort saw the whole walk, so an ID missing from the list is
        // absent.
        int i = 0;
        while (i < shortCount && shortRecords[i].id != id) {
            ++i;
        }
        if (i == shortCount) {
            return false;
        }
        headerPos = shortRecords[i].headerPos;
    } else {
        std::int64_t tailPos = 0, tailStep = 0;
        switch (chain.find(walk, id, headerPos, tailPos, tailStep)) {
            case ChainIndex::Answer::found:
                break;
            case ChainIndex::Answer::absent:
                return false;
            case ChainIndex::Answer::beyond:
                if (!findPast(file, id, tailPos, tailStep, headerPos)) {
                    return false;
                }
                break;
        }
    }
    // The paths above yield only a position, so the header is read again for the data size.
    SectorHeader h;
    if (!readSectorHeader(file, headerPos, h)) {
        return false;
    }
    found.dataPos = headerPos + d88::kSectorHeaderSize;
    found.dataSize = h.dataSize;
    return true;
}
