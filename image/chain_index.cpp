#include "image/chain_index.h"

#include <algorithm>

#include "image/sector_header.h"

namespace {

constexpr std::int32_t kUnknown = -1;
constexpr std::int32_t kZeroCount = -2;  // marks a record whose count is 0, while building

}  // namespace

bool ChainIndex::locate(std::int64_t pos, int& chain, int& record) const {
    for (int c = 0; c < chainCount; ++c) {
        const Chain& ch = chains[c];
        if (pos < ch.origin || pos - ch.origin > 0xFFFFFFFF) {
            continue;
        }
        std::uint32_t rel = static_cast<std::uint32_t>(pos - ch.origin);
        const std::uint32_t* begin = headerRel + ch.base;
        const std::uint32_t* end = begin + ch.length;
        const std::uint32_t* it = std::lower_bound(begin, end, rel);
        if (it != end && *it == rel) {
            chain = c;
            record = static_cast<int>(it - begin);
            return true;
        }
    }
    return false;
}

bool ChainIndex::fill(ImageFile& file, Chain& c, int room) {
    std::uint32_t* rel = headerRel + c.base;
    std::uint64_t* order = idOrder + c.base;
    std::int32_t* end = walkEnd + c.base;
    std::int64_t pos = c.origin;
    c.length = 0;
    bool whole = false;
    while (pos - c.origin <= 0xFFFFFFFF) {
        SectorHeader h;
        if (!readSectorHeader(file, pos, h)) {
            whole = true;
            break;
        }
        if (c.length == room) {
            break;
        }
        int k = c.length++;
        rel[k] = static_cast<std::uint32_t>(pos - c.origin);
        order[k] = (std::uint64_t{h.id} << 32) | static_cast<std::uint32_t>(k);
        if (h.count == 0) {
            end[k] = kZeroCount;
        } else {
            end[k] = kUnknown;
            // A walk that starts at s reaches record k as its step k - s and ends there
            // if that step is count - 1; the first such k is the one that counts.
            int s = k - h.count + 1;
            if (s >= 0 && end[s] == kUnknown) {
                end[s] = k + 1;
            }
        }
        pos = nextRecordPos(pos, h);
    }
    c.endPos = pos;
    // A count of 0 ends every walk that reaches it, before its ID is compared.
    std::int32_t nextZero = kUnknown;
    for (int k = c.length - 1; k >= 0; --k) {
        if (end[k] == kZeroCount) {
            nextZero = k;
        }
        if (nextZero != kUnknown && (end[k] == kUnknown || end[k] > nextZero)) {
            end[k] = nextZero;
        }
    }
    std::sort(order, order + c.length);
    return whole;
}

int ChainIndex::build(ImageFile& file, std::int64_t start) {
    if (chainCount == kMaxChains) {
        reset();
    }
    Chain c{start, recordsUsed, 0, 0};
    // A chain that does not fit beside the others gets the whole index to itself.
    if (!fill(file, c, kMaxRecords - recordsUsed) && recordsUsed > 0) {
        reset();
        c.base = 0;
        fill(file, c, kMaxRecords);
    }
    recordsUsed = c.base + c.length;
    chains[chainCount] = c;
    return chainCount++;
}

ChainIndex::Answer ChainIndex::find(int chain, int first, std::uint32_t id, std::int64_t& headerPos,
                                    std::int64_t& tailPos, std::int64_t& tailStep) const {
    const Chain& c = chains[chain];
    std::int32_t end = walkEnd[c.base + first];
    std::uint64_t key = (std::uint64_t{id} << 32) | static_cast<std::uint32_t>(first);
    const std::uint64_t* begin = idOrder + c.base;
    const std::uint64_t* last = begin + c.length;
    const std::uint64_t* it = std::lower_bound(begin, last, key);
    if (it != last && (*it >> 32) == id) {
        std::int64_t k = static_cast<std::int64_t>(*it & 0xFFFFFFFF);
        if (end == kUnknown || k < end) {
            headerPos = c.origin + headerRel[c.base + k];
            return Answer::found;
        }
    }
    if (end != kUnknown) {
        return Answer::absent;
    }
    // The walk reaches the end of what is indexed: of the file, or of the index.
    tailPos = c.endPos;
    tailStep = c.length - first;
    return Answer::beyond;
}
