#include "image/walk_index.h"

#include <cstring>

#include "image/sector_header.h"

namespace {

std::uint32_t slotOf(std::uint32_t id, int bits) {
    return (id * 0x9E3779B1u) >> (32 - bits);
}

// A plain walk, from a record that is step `step` of its walk.
bool walkOn(ImageFile& file, std::int64_t pos, std::int64_t step, std::uint32_t id,
            std::int64_t& headerPos) {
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

}  // namespace

int WalkIndex::lookup(std::uint32_t id) const {
    std::uint32_t mask = (1u << slotBits) - 1;
    for (std::uint32_t s = slotOf(id, slotBits);; s = (s + 1) & mask) {
        if (slots[s] == 0) {
            return -1;
        }
        if (entries[slots[s] - 1].id == id) {
            return static_cast<int>(slots[s] - 1);
        }
    }
}

void WalkIndex::place(int entry) {
    std::uint32_t mask = (1u << slotBits) - 1;
    std::uint32_t s = slotOf(entries[entry].id, slotBits);
    while (slots[s] != 0) {
        s = (s + 1) & mask;
    }
    slots[s] = static_cast<std::uint32_t>(entry + 1);
}

void WalkIndex::grow() {
    ++slotBits;
    std::memset(slots, 0, sizeof(slots[0]) << slotBits);
    for (int e = 0; e < idCount; ++e) {
        place(e);
    }
}

void WalkIndex::insert(std::uint32_t id, std::uint32_t headerRel) {
    if (lookup(id) >= 0) {
        return;  // only the first record of an ID can ever be found
    }
    if (2 * (idCount + 1) > (1 << slotBits)) {
        grow();
    }
    entries[idCount] = Entry{id, headerRel};
    place(idCount++);
}

void WalkIndex::build(ImageFile& file, std::int64_t start) {
    walkStart = start;
    idCount = 0;
    slotBits = kFirstSlotBits;
    std::memset(slots, 0, sizeof(slots[0]) << slotBits);
    rest.chain = -1;

    std::int64_t pos = start;
    for (int step = 0;; ++step) {
        // From a record that the chain index holds, the walk goes on as it says.
        if (!chain.empty() && chain.joinAt(pos, rest.chain, rest.record)) {
            rest.step = step;
            settle(file, start);
            return;
        }
        SectorHeader h;
        if (!readSectorHeader(file, pos, h) || h.count == 0) {
            return;
        }
        if (step == kMaxWalkRecords) {
            idCount = 0;
            slotBits = kFirstSlotBits;
            std::memset(slots, 0, sizeof(slots[0]) << slotBits);
            rest.chain = chain.build(file, start);
            rest.record = 0;
            rest.step = 0;
            settle(file, start);
            return;
        }
        // Records of a walk this short lie well within 4 GB of its start.
        insert(h.id, static_cast<std::uint32_t>(pos - start));
        if (step == h.count - 1) {
            return;
        }
        pos = nextRecordPos(pos, h);
    }
}

void WalkIndex::settle(ImageFile& file, std::int64_t start) {
    if (settled == nullptr) {
        settled =
            static_cast<Settled*>(std::calloc(std::size_t{1} << kSettledBits, sizeof *settled));
        if (settled == nullptr) {
            chain.settle(file, rest);
            return;
        }
    }
    Settled& s = settled[slotOf(static_cast<std::uint32_t>(start ^ (start >> 32)), kSettledBits)];
    if (s.startPlus1 == start + 1 && s.walk.chain == rest.chain && s.walk.record == rest.record &&
        s.walk.step == rest.step) {
        rest = s.walk;
        return;
    }
    chain.settle(file, rest);
    s.startPlus1 = start + 1;
    s.walk = rest;
}

bool WalkIndex::find(ImageFile& file, std::int64_t start, std::uint32_t id, SectorRecord& found) {
    if (start != walkStart) {
        build(file, start);
    }
    std::int64_t headerPos = 0;
    int e = lookup(id);
    if (e >= 0) {
        headerPos = walkStart + entries[e].headerRel;
    } else if (rest.chain < 0) {
        return false;
    } else {
        std::int64_t tailPos = 0, tailStep = 0;
        switch (chain.find(rest, id, headerPos, tailPos, tailStep)) {
            case ChainIndex::Answer::found:
                break;
            case ChainIndex::Answer::absent:
                return false;
            case ChainIndex::Answer::beyond:
                if (!walkOn(file, tailPos, tailStep, id, headerPos)) {
                    return false;
                }
                break;
        }
    }
    SectorHeader h;
    if (!readSectorHeader(file, headerPos, h)) {
        return false;
    }
    found.dataPos = headerPos + d88::kSectorHeaderSize;
    found.dataSize = h.dataSize;
    return true;
}
