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

bool WalkIndex::build(ImageFile& file, std::int64_t start) {
    walkStart = -1;
    idCount = 0;
    slotBits = kFirstSlotBits;
    std::memset(slots, 0, sizeof(slots[0]) << slotBits);

    std::int64_t pos = start;
    for (int step = 0;; ++step) {
        SectorHeader h;
        if (!readSectorHeader(file, pos, h) || h.count == 0) {
            break;
        }
        if (step == kMaxWalkRecords) {
            return false;
        }
        // Records of a walk this short lie well within 4 GB of its start.
        insert(h.id, static_cast<std::uint32_t>(pos - start));
        if (step == h.count - 1) {
            break;
        }
        pos = nextRecordPos(pos, h);
    }
    walkStart = start;
    return true;
}

bool WalkIndex::find(ImageFile& file, std::int64_t start, std::uint32_t id, SectorRecord& found) {
    std::int64_t headerPos = 0;
    int c = -1, first = 0;
    if (!chain.locate(start, c, first) && start != walkStart && !build(file, start)) {
        c = chain.build(file, start);
        first = 0;
    }
    if (c >= 0) {
        std::int64_t tailPos = 0, tailStep = 0;
        switch (chain.find(c, first, id, headerPos, tailPos, tailStep)) {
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
    } else {
        int e = lookup(id);
        if (e < 0) {
            return false;
        }
        headerPos = walkStart + entries[e].headerRel;
    }
    SectorHeader h;
    if (!readSectorHeader(file, headerPos, h)) {
        return false;
    }
    found.dataPos = headerPos + d88::kSectorHeaderSize;
    found.dataSize = h.dataSize;
    return true;
}
