#include "image/chain_index.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "image/d88_format.h"
#include "image/sector_header.h"

namespace {

#ifdef TRELK_SMALL_CHAIN_INDEX
// Lets fuzz inputs of a few kilobytes fill the index.
constexpr std::int64_t kMinRecords = 1024;
constexpr std::int64_t kSpareRecords = 64;
constexpr std::int64_t kBytesPerRecord = 256;
#else
constexpr std::int64_t kMinRecords = std::int64_t{1} << 18;
constexpr std::int64_t kSpareRecords = std::int64_t{1} << 17;
constexpr std::int64_t kBytesPerRecord = d88::kSectorHeaderSize;
#endif
constexpr std::int64_t kMostRecords = std::int64_t{1} << 28;  // record numbers stay ints
constexpr std::int64_t kMaxRelative = 0xFFFFFFFF;

std::uint64_t slotOf(std::int64_t pos, std::size_t mask) {
    return (static_cast<std::uint64_t>(pos) * 0x9E3779B97F4A7C15ull >> 20) & mask;
}

}  // namespace

void ChainIndex::reset(std::int64_t fileSize) {
    // Records of 16 bytes each fill it exactly; the rest covers records found twice.
    maxRecords =
        std::min(kMostRecords, std::max(kMinRecords, fileSize / kBytesPerRecord + kSpareRecords));
    release();
    chains.clear();
    samples.clear();
    sampleCount = 0;
    coveredFrom = INT64_MAX;
    coveredTo = INT64_MIN;
}

bool ChainIndex::joinAt(std::int64_t pos, int& chain, int& record) const {
    if (samples.empty()) {
        return false;
    }
    std::size_t mask = samples.size() - 1;
    for (std::size_t s = slotOf(pos, mask);; s = (s + 1) & mask) {
        if (samples[s].pos < 0) {
            return false;
        }
        if (samples[s].pos == pos) {
            chain = samples[s].chain;
            record = samples[s].record;
            return true;
        }
    }
}

void ChainIndex::addSample(std::int64_t pos, int chain, int record) {
    if (2 * (sampleCount + 1) > static_cast<std::int64_t>(samples.size())) {
        std::vector<Sample> old;
        old.swap(samples);
        samples.assign(old.empty() ? 1024 : 2 * old.size(), Sample{-1, 0, 0});
        sampleCount = 0;
        for (const Sample& s : old) {
            if (s.pos >= 0) {
                addSample(s.pos, s.chain, s.record);
            }
        }
    }
    std::size_t mask = samples.size() - 1;
    std::size_t s = slotOf(pos, mask);
    while (samples[s].pos >= 0) {
        if (samples[s].pos == pos) {
            return;  // an earlier chain holds the same record; either serves
        }
        s = (s + 1) & mask;
    }
    samples[s] = Sample{pos, chain, record};
    ++sampleCount;
}

bool ChainIndex::allocate() {
    std::size_t room = static_cast<std::size_t>(maxRecords);
    headerRel = static_cast<std::uint32_t*>(std::malloc(room * sizeof headerRel[0]));
    counts = static_cast<std::uint16_t*>(std::malloc(room * sizeof counts[0]));
    idOrder = static_cast<std::uint64_t*>(std::malloc(room * sizeof idOrder[0]));
    if (headerRel == nullptr || counts == nullptr || idOrder == nullptr) {
        release();
        maxRecords = 0;  // no index: walks are followed record by record
        return false;
    }
    return true;
}

void ChainIndex::release() {
    std::free(headerRel);
    std::free(counts);
    std::free(idOrder);
    headerRel = nullptr;
    counts = nullptr;
    idOrder = nullptr;
    recordsUsed = 0;
}

int ChainIndex::grow(ImageFile& file, std::int64_t pos, std::int64_t step, std::int64_t extended) {
    if (headerRel == nullptr && maxRecords > 0) {
        allocate();
    }
    int number = static_cast<int>(chains.size());
    Chain c{pos, pos, recordsUsed, 0, 0, End::cut, -1, 0};
    bool walkEnded = false;
    for (;;) {
        if (walkEnded && c.length >= extended) {
            c.end = End::open;
            break;
        }
        if (pos - c.origin > kMaxRelative || recordsUsed >= maxRecords) {
            break;  // cut
        }
        if (pos >= coveredFrom && pos < coveredTo && joinAt(pos, c.nextChain, c.nextRecord)) {
            c.end = End::joins;
            break;
        }
        SectorHeader h;
        if (!readSectorHeader(file, pos, h) || h.count == 0) {
            c.end = End::finished;
            break;
        }
        int k = c.length++;
        headerRel[recordsUsed] = static_cast<std::uint32_t>(pos - c.origin);
        counts[recordsUsed] = static_cast<std::uint16_t>(h.count);
        idOrder[recordsUsed] = (std::uint64_t{h.id} << 32) | static_cast<std::uint32_t>(k);
        ++recordsUsed;
        if ((k & ((1 << kSampleBits) - 1)) == 0) {
            addSample(pos, number, k);
        }
        if (step + k == h.count - 1) {
            walkEnded = true;
        }
        pos = nextRecordPos(pos, h);
    }
    c.endPos = pos;
    c.reach = extended + c.length;
    coveredFrom = std::min(coveredFrom, c.origin);
    coveredTo = std::max(coveredTo, c.endPos);
    std::sort(idOrder + c.base, idOrder + recordsUsed);
    chains.push_back(c);
    return number;
}

int ChainIndex::build(ImageFile& file, std::int64_t start) {
    return grow(file, start, 0, 0);
}

void ChainIndex::settle(ImageFile& file, Walk& walk) {
    int c = walk.chain, k = walk.record;
    std::int64_t step = walk.step;
    for (int hop = 0;; ++hop) {
        // Past step 0xFFFE no count can end a walk.
        if (step <= kMaxCountedStep) {
            const std::uint16_t* count = counts + chains[c].base;
            std::int64_t last =
                std::min<std::int64_t>(chains[c].length, k + kMaxCountedStep - step + 1);
            for (std::int64_t r = k; r < last; ++r) {
                if (count[r] == step + (r - k) + 1) {
                    walk.endHop = hop;
                    walk.endRecord = static_cast<int>(r);
                    return;
                }
            }
        }
        if (chains[c].end == End::open) {
            // Chains indexed this way at least double, so few lie end to end.
            int more = grow(file, chains[c].endPos, step + chains[c].length - k, chains[c].reach);
            chains[c].end = End::joins;
            chains[c].nextChain = more;
            chains[c].nextRecord = 0;
        }
        if (chains[c].end != End::joins) {
            walk.endHop = -1;
            return;
        }
        step += chains[c].length - k;
        k = chains[c].nextRecord;
        c = chains[c].nextChain;
    }
}

ChainIndex::Answer ChainIndex::find(const Walk& walk, std::uint32_t id, std::int64_t& headerPos,
                                    std::int64_t& tailPos, std::int64_t& tailStep) const {
    int c = walk.chain, k = walk.record;
    std::int64_t step = walk.step;
    for (int hop = 0;; ++hop) {
        const Chain& ch = chains[c];
        std::uint64_t key = (std::uint64_t{id} << 32) | static_cast<std::uint32_t>(k);
        const std::uint64_t* begin = idOrder + ch.base;
        const std::uint64_t* end = begin + ch.length;
        const std::uint64_t* it = std::lower_bound(begin, end, key);
        if (it != end && (*it >> 32) == id) {
            int r = static_cast<int>(*it & 0xFFFFFFFF);
            if (hop != walk.endHop || r <= walk.endRecord) {
                headerPos = ch.origin + headerRel[ch.base + r];
                return Answer::found;
            }
        }
        if (hop == walk.endHop) {
            return Answer::absent;
        }
        switch (ch.end) {
            case End::finished:
                return Answer::absent;
            case End::joins:
                break;
            case End::open:  // a settled walk never stops at an open chain
            case End::cut:
                tailPos = ch.endPos;
                tailStep = step + ch.length - k;
                return Answer::beyond;
        }
        step += ch.length - k;
        k = ch.nextRecord;
        c = ch.nextChain;
    }
}
