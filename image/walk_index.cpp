#include "image/walk_index.h"

#include <cstring>

#include "image/d88_format.h"

namespace {

struct Header {
    std::uint32_t id;
    int count;
    int dataSize;
};

bool readHeader(ImageFile& file, std::int64_t pos, Header& h) {
    std::uint8_t raw[d88::kSectorHeaderSize];
    if (file.read(pos, raw, sizeof raw) < sizeof raw) {
        return false;
    }
    h.id = std::uint32_t{raw[d88::kSectorIdC]} | (std::uint32_t{raw[d88::kSectorIdH]} << 8) |
           (std::uint32_t{raw[d88::kSectorIdR]} << 16) |
           (std::uint32_t{raw[d88::kSectorIdN]} << 24);
    h.count = readLe16(raw + d88::kSectorCountOffset);
    h.dataSize = readLe16(raw + d88::kDataSizeOffset);
    return true;
}

std::int64_t nextRecord(std::int64_t pos, const Header& h) {
    return pos + d88::kSectorHeaderSize + h.dataSize;
}

std::uint32_t slotOf(std::uint32_t id, int bits) {
    return (id * 0x9E3779B1u) >> (32 - bits);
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

void WalkIndex::grow() {
    ++slotBits;
    std::memset(slots, 0, sizeof(slots[0]) << slotBits);
    std::uint32_t mask = (1u << slotBits) - 1;
    for (int e = 0; e < idCount; ++e) {
        std::uint32_t s = slotOf(entries[e].id, slotBits);
        while (slots[s] != 0) {
            s = (s + 1) & mask;
        }
        slots[s] = static_cast<std::uint32_t>(e + 1);
    }
}

bool WalkIndex::insert(std::uint32_t id, std::uint32_t headerRel) {
    if (lookup(id) >= 0) {
        return true;  // only the first record of an ID can ever be found
    }
    if (idCount == kMaxIds) {
        return false;
    }
    if (2 * (idCount + 1) > (1 << slotBits)) {
        grow();
    }
    entries[idCount] = Entry{id, headerRel};
    ++idCount;
    std::uint32_t mask = (1u << slotBits) - 1;
    std::uint32_t s = slotOf(id, slotBits);
    while (slots[s] != 0) {
        s = (s + 1) & mask;
    }
    slots[s] = static_cast<std::uint32_t>(idCount);
    return true;
}

void WalkIndex::build(ImageFile& file, std::int64_t start) {
    walkStart = start;
    complete = true;
    idCount = 0;
    slotBits = kFirstSlotBits;
    std::memset(slots, 0, sizeof(slots[0]) << slotBits);

    std::int64_t pos = start;
    for (std::int64_t step = 0;; ++step) {
        Header h;
        if (!readHeader(file, pos, h) || h.count == 0) {
            return;  // a count of 0 ends the walk before its ID is compared
        }
        std::int64_t rel = pos - start;
        if (rel >= 0xFFFFFFFF || !insert(h.id, static_cast<std::uint32_t>(rel))) {
            // The index is full: the rest of this walk is searched record by record.
            complete = false;
            tailPos = pos;
            tailStep = step;
            return;
        }
        if (step == h.count - 1) {
            return;
        }
        pos = nextRecord(pos, h);
    }
}

bool WalkIndex::walkTail(ImageFile& file, std::uint32_t id, std::int64_t& headerPos) const {
    std::int64_t pos = tailPos;
    for (std::int64_t step = tailStep;; ++step) {
        Header h;
        if (!readHeader(file, pos, h) || h.count == 0) {
            return false;
        }
        if (h.id == id) {
            headerPos = pos;
            return true;
        }
        if (step == h.count - 1) {
            return false;
        }
        pos = nextRecord(pos, h);
    }
}

bool WalkIndex::find(ImageFile& file, std::int64_t start, std::uint32_t id, SectorRecord& found) {
    if (start != walkStart) {
        build(file, start);
    }
    std::int64_t headerPos;
    int e = lookup(id);
    if (e >= 0) {
        headerPos = walkStart + entries[e].headerRel;
    } else if (complete || !walkTail(file, id, headerPos)) {
        return false;
    }
    Header h;
    if (!readHeader(file, headerPos, h)) {
        return false;
    }
    found.dataPos = headerPos + d88::kSectorHeaderSize;
    found.dataSize = h.dataSize;
    return true;
}
