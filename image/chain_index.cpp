#include "image/chain_index.h"

#include <algorithm>

#include "image/sector_header.h"

int ChainIndex::recordAt(std::int64_t pos) const {
    if (origin < 0 || pos < origin || pos - origin > 0xFFFFFFFF) {
        return -1;
    }
    std::uint32_t rel = static_cast<std::uint32_t>(pos - origin);
    const std::uint32_t* end = headerRel + length;
    const std::uint32_t* it = std::lower_bound(headerRel, end, rel);
    return it != end && *it == rel ? static_cast<int>(it - headerRel) : -1;
}

void ChainIndex::build(ImageFile& file, std::int64_t start) {
    origin = start;
    length = 0;
    zeroCount = 0;
    std::int64_t pos = start;
    while (length < kMaxRecords && pos - start <= 0xFFFFFFFF) {
        SectorHeader h;
        if (!readSectorHeader(file, pos, h)) {
            break;
        }
        int k = length++;
        headerRel[k] = static_cast<std::uint32_t>(pos - start);
        idOrder[k] = (std::uint64_t{h.id} << 32) | static_cast<std::uint32_t>(k);
        countStop[k] = -1;
        if (h.count == 0) {
            zeros[zeroCount++] = k;
        } else {
            // A walk that starts at s reaches record k as its step k - s; it ends there
            // if that step is count - 1. The first such k is the one that counts.
            int s = k - h.count + 1;
            if (s >= 0 && countStop[s] < 0) {
                countStop[s] = k;
            }
        }
        pos = nextRecordPos(pos, h);
    }
    endPos = pos;
    std::sort(idOrder, idOrder + length);
}

ChainIndex::Answer ChainIndex::find(int first, std::uint32_t id, std::int64_t& headerPos,
                                    std::int64_t& tailPos, std::int64_t& tailStep) const {
    // The last record of the walk, where the index knows it. A walk that reaches the
    // end of the file is left to the search on, which stops there at once.
    std::int64_t last = -1;
    bool lastKnown = false;
    if (countStop[first] >= 0) {
        last = countStop[first];
        lastKnown = true;
    }
    const std::int32_t* zero = std::lower_bound(zeros, zeros + zeroCount, first);
    if (zero != zeros + zeroCount && (!lastKnown || *zero - 1 < last)) {
        last = *zero - 1;  // a count of 0 ends the walk before its ID is compared
        lastKnown = true;
    }

    std::uint64_t key = (std::uint64_t{id} << 32) | static_cast<std::uint32_t>(first);
    const std::uint64_t* end = idOrder + length;
    const std::uint64_t* it = std::lower_bound(idOrder, end, key);
    if (it != end && (*it >> 32) == id) {
        std::int64_t k = static_cast<std::int64_t>(*it & 0xFFFFFFFF);
        if (!lastKnown || k <= last) {
            headerPos = origin + headerRel[k];
            return Answer::found;
        }
    }
    if (lastKnown) {
        return Answer::absent;
    }
    tailPos = endPos;
    tailStep = length - first;
    return Answer::beyond;
}
