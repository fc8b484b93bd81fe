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
constexpr std::int64_t kKeyedAbove = 8;
#else
constexpr std::int64_t kMinRecords = std::int64_t{1} << 18;
constexpr std::int64_t kSpareRecords = std::int64_t{1} << 17;
constexpr std::int64_t kBytesPerRecord = d88::kSectorHeaderSize;
// Finding a walk's end costs up to this many looks before a chain's ends are keyed.
constexpr std::int64_t kKeyedAbove = 1024;
#endif
constexpr std::int64_t kMostRecords = std::int64_t{1} << 28;  // record numbers stay ints
constexpr std::int64_t kMaxRelative = 0xFFFFFFFF;
constexpr std::int64_t kCountValues = 1 << 16;
constexpr std::int64_t kNearBytes = 64;
constexpr std::int64_t kQuickRecords = 65536;  // a sweep stored in one run, at 15 bytes a record
constexpr std::int64_t kKeyBlock = 256;        // records keyed together, an index byte each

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
    distinctCounts.clear();
    samples.clear();
    sampleCount = 0;
    // One bit per 64 bytes of the file, set where a sample lies: a sweep asks at every
    // record, and most answers are no.
    sampledNear.assign(static_cast<std::size_t>(fileSize / kNearBytes / 64 + 1), 0);
}

bool ChainIndex::allocate() {
    std::size_t room = static_cast<std::size_t>(maxRecords);
    headerRel = static_cast<std::uint32_t*>(std::malloc(room * sizeof headerRel[0]));
    counts = static_cast<std::uint16_t*>(std::malloc(room * sizeof counts[0]));
    idOrder = static_cast<std::uint64_t*>(std::malloc(room * sizeof idOrder[0]));
    byEnd = static_cast<std::uint8_t*>(std::malloc(room));
    if (headerRel == nullptr || counts == nullptr || idOrder == nullptr || byEnd == nullptr) {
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
    std::free(byEnd);
    headerRel = nullptr;
    counts = nullptr;
    idOrder = nullptr;
    byEnd = nullptr;
    recordsUsed = 0;
}

bool ChainIndex::mayJoinAt(std::int64_t pos) const {
    std::int64_t near = pos / kNearBytes;
    if (pos < 0 || near / 64 >= static_cast<std::int64_t>(sampledNear.size())) {
        return true;  // outside the file: only the table knows
    }
    return (sampledNear[static_cast<std::size_t>(near / 64)] >> (near % 64) & 1) != 0;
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
    if (4 * (sampleCount + 1) > 3 * static_cast<std::int64_t>(samples.size())) {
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
    std::int64_t near = pos / kNearBytes;
    if (pos >= 0 && near / 64 < static_cast<std::int64_t>(sampledNear.size())) {
        sampledNear[static_cast<std::size_t>(near / 64)] |= std::uint64_t{1} << (near % 64);
    }
}

bool ChainIndex::runStrands(ImageFile& file, std::vector<Strand>& strands,
                            const std::int64_t* bases, std::vector<std::uint8_t>* tags) {
    // A heap of the active strands, the one furthest back in the file on top.
    struct Entry {
        std::int64_t pos;
        int strand;
    };
    auto later = [](const Entry& a, const Entry& b) {
        return a.pos != b.pos ? a.pos > b.pos : a.strand > b.strand;
    };
    std::vector<Entry> heap;
    for (int i = 0; i < static_cast<int>(strands.size()); ++i) {
        heap.push_back(Entry{strands[static_cast<std::size_t>(i)].pos, i});
    }
    std::make_heap(heap.begin(), heap.end(), later);
    std::int64_t used = recordsUsed;
    while (!heap.empty()) {
        std::pop_heap(heap.begin(), heap.end(), later);
        int w = heap.back().strand;
        heap.pop_back();
        // Walks that meet go on as one: the lighter one joins the heavier one here.
        while (!heap.empty() && heap.front().pos == strands[static_cast<std::size_t>(w)].pos) {
            std::pop_heap(heap.begin(), heap.end(), later);
            int u = heap.back().strand;
            heap.pop_back();
            int keep = strands[static_cast<std::size_t>(u)].weight >
                               strands[static_cast<std::size_t>(w)].weight
                           ? u
                           : w;
            Strand& gone = strands[static_cast<std::size_t>(keep == w ? u : w)];
            Strand& kept = strands[static_cast<std::size_t>(keep)];
            gone.end = End::joins;
            gone.nextChain = -1 - keep;
            gone.nextRecord = kept.length;
            kept.weight += gone.weight;
            kept.alone = false;
            w = keep;
        }
        Strand& s = strands[w];
        if (s.alone && s.ended && s.length >= s.extended) {
            s.end = End::open;
            continue;
        }
        if (s.pos - s.origin > kMaxRelative || used >= maxRecords) {
            s.end = End::cut;
            continue;
        }
        if (mayJoinAt(s.pos) && joinAt(s.pos, s.nextChain, s.nextRecord)) {
            s.end = End::joins;
            continue;
        }
        SectorHeader h;
        if (!readSectorHeader(file, s.pos, h) || h.count == 0) {
            s.end = End::finished;  // a count of 0 ends every walk before its ID is compared
            continue;
        }
        if (tags != nullptr) {
            if (static_cast<std::int64_t>(tags->size()) == kQuickRecords) {
                return false;
            }
            tags->push_back(static_cast<std::uint8_t>(w));
        }
        if (bases != nullptr || tags != nullptr) {
            std::int64_t at = tags != nullptr ? used : bases[w] + s.length;
            headerRel[at] = static_cast<std::uint32_t>(s.pos - s.origin);
            counts[at] = static_cast<std::uint16_t>(h.count);
            idOrder[at] = (std::uint64_t{h.id} << 32) | static_cast<std::uint32_t>(s.length);
        }
        if (s.alone && s.step + s.length == h.count - 1) {
            s.ended = true;
        }
        ++s.length;
        ++s.weight;
        ++used;
        s.pos = nextRecordPos(s.pos, h);
        heap.push_back(Entry{s.pos, w});
        std::push_heap(heap.begin(), heap.end(), later);
    }
    return true;
}

void ChainIndex::addChains(std::vector<Strand>& strands, const std::int64_t* bases) {
    // A strand that met another before its first record needs no chain of its own: its
    // start is a record of the other one.
    const std::size_t n = strands.size();
    std::vector<int> number(n, -1);
    int next = static_cast<int>(chains.size());
    for (std::size_t i = 0; i < n; ++i) {
        if (strands[i].length > 0 || strands[i].end != End::joins) {
            number[i] = next++;
        }
    }
    // Where strand i's records go on: a chain number and record, strands resolved.
    auto target = [&](std::size_t i, int& chain, int& record) {
        for (;;) {
            const Strand& s = strands[i];
            if (s.nextChain >= 0) {
                chain = s.nextChain;
                record = s.nextRecord;
                return;
            }
            std::size_t j = static_cast<std::size_t>(-1 - s.nextChain);
            if (number[j] >= 0) {
                chain = number[j];
                record = s.nextRecord;
                return;
            }
            i = j;  // an empty strand too, which met j before a record of its own
        }
    };
    std::vector<std::uint16_t> values;
    std::vector<std::uint64_t> seen;
    for (std::size_t i = 0; i < n; ++i) {
        if (number[i] < 0) {
            continue;
        }
        const Strand& s = strands[i];
        Chain c{s.origin,
                s.pos,
                bases[i],
                s.length,
                s.extended + s.length,
                s.end,
                s.nextChain,
                s.nextRecord,
                static_cast<std::int64_t>(distinctCounts.size()),
                0,
                false};
        if (c.end == End::joins) {
            target(i, c.nextChain, c.nextRecord);
        }
        std::sort(idOrder + c.base, idOrder + c.base + c.length);
        // The count values that occur, so that finding where a walk ends looks at one
        // record per value rather than at every record of its reach.
        const std::uint16_t* own = counts + c.base;
        if (c.length < 4096) {
            values.assign(own, own + c.length);
            std::sort(values.begin(), values.end());
            values.erase(std::unique(values.begin(), values.end()), values.end());
            distinctCounts.insert(distinctCounts.end(), values.begin(), values.end());
        } else {
            seen.assign(kCountValues / 64, 0);
            for (int k = 0; k < c.length; ++k) {
                seen[own[k] >> 6] |= std::uint64_t{1} << (own[k] & 63);
            }
            for (std::int64_t v = 0; v < kCountValues; ++v) {
                if (seen[static_cast<std::size_t>(v >> 6)] >> (v & 63) & 1) {
                    distinctCounts.push_back(static_cast<std::uint16_t>(v));
                }
            }
        }
        c.countKinds =
            static_cast<int>(static_cast<std::int64_t>(distinctCounts.size()) - c.countsFrom);
        chains.push_back(c);
    }
    for (std::size_t i = 0; i < n; ++i) {
        int own = number[i];
        if (own < 0) {
            int chain = 0, record = 0;
            target(i, chain, record);
            addSample(strands[i].origin, chain, record);
            continue;
        }
        const Chain& c = chains[static_cast<std::size_t>(own)];
        addSample(c.origin, own, 0);  // every walk start, even of an empty chain
        for (int k = 1 << kSampleBits; k < c.length; k += 1 << kSampleBits) {
            addSample(c.origin + headerRel[c.base + k], own, k);
        }
    }
}

void ChainIndex::index(ImageFile& file, const std::vector<Strand>& initial) {
    if (headerRel == nullptr && maxRecords > 0) {
        allocate();
    }
    std::vector<Strand> strands = initial;
    std::vector<std::int64_t> bases(strands.size());
    auto layOut = [&]() {
        std::int64_t next = recordsUsed;
        for (std::size_t i = 0; i < strands.size(); ++i) {
            bases[i] = next;
            next += strands[i].length;
        }
        return next;
    };
    // A small sweep is stored as it comes and then sorted by strand, so that each strand's
    // records lie together; a large one is measured first, then run again to store them.
    std::vector<std::uint8_t> tags;
    if (strands.size() <= 256 && runStrands(file, strands, nullptr, &tags)) {
        std::int64_t next = layOut();
        std::int64_t n = next - recordsUsed;
        std::vector<std::uint32_t> rel(headerRel + recordsUsed, headerRel + next);
        std::vector<std::uint16_t> cnt(counts + recordsUsed, counts + next);
        std::vector<std::uint64_t> ids(idOrder + recordsUsed, idOrder + next);
        std::vector<std::int64_t> at = bases;
        for (std::int64_t k = 0; k < n; ++k) {
            std::int64_t to = at[tags[static_cast<std::size_t>(k)]]++;
            headerRel[to] = rel[static_cast<std::size_t>(k)];
            counts[to] = cnt[static_cast<std::size_t>(k)];
            idOrder[to] = ids[static_cast<std::size_t>(k)];
        }
        recordsUsed = next;
        addChains(strands, bases.data());
        return;
    }
    strands = initial;
    runStrands(file, strands, nullptr, nullptr);
    std::int64_t next = layOut();
    strands = initial;
    runStrands(file, strands, bases.data(), nullptr);
    recordsUsed = next;
    addChains(strands, bases.data());
}

void ChainIndex::sweep(ImageFile& file, const std::int64_t* starts, int count) {
    std::vector<Strand> strands;
    for (int i = 0; i < count; ++i) {
        strands.push_back(Strand{starts[i], starts[i], 0, 0, 0, 0, true, false, End::cut, 0, 0});
    }
    index(file, strands);
}

void ChainIndex::settle(ImageFile& file, Walk& walk) {
    int c = walk.chain, k = walk.record;
    std::int64_t step = walk.step;
    for (int hop = 0;; ++hop) {
        // Past step 0xFFFE no count can end a walk. Record r, at step step + r - k, ends
        // it if its count is one more than that.
        std::int64_t last =
            std::min<std::int64_t>(chains[c].length, k + kMaxCountedStep - step + 1);
        if (step <= kMaxCountedStep && last > k) {
            Chain& ch = chains[c];
            const std::uint16_t* count = counts + ch.base;
            std::int64_t end = -1;
            if (std::min<std::int64_t>(ch.countKinds, last - k) > kKeyedAbove) {
                if (!ch.keyed) {
                    keyEnds(ch);
                }
                end = keyedEnd(ch, k, last, step - k + 1);
            } else if (ch.countKinds < last - k) {
                const std::uint16_t* kinds = distinctCounts.data() + ch.countsFrom;
                for (int j = 0; j < ch.countKinds && end < 0; ++j) {
                    std::int64_t r = k + kinds[j] - 1 - step;
                    if (r >= last) {
                        break;
                    }
                    if (r >= k && count[r] == kinds[j]) {
                        end = r;
                    }
                }
            } else {
                for (std::int64_t r = k; r < last && end < 0; ++r) {
                    if (count[r] == step + (r - k) + 1) {
                        end = r;
                    }
                }
            }
            if (end >= 0) {
                walk.endHop = hop;
                walk.endRecord = static_cast<int>(end);
                return;
            }
        }
        if (chains[c].end == End::open) {
            // Chains indexed this way double the line they extend, so few lie end to end.
            std::vector<Strand> more{Strand{chains[c].endPos, chains[c].endPos,
                                            step + chains[c].length - k, chains[c].reach, 0, 0,
                                            true, false, End::cut, 0, 0}};
            index(file, more);
            int nc = 0, nr = 0;
            // Every strand's start is known afterwards, as a record of some chain.
            if (joinAt(chains[c].endPos, nc, nr)) {
                chains[c].end = End::joins;
                chains[c].nextChain = nc;
                chains[c].nextRecord = nr;
            } else {
                chains[c].end = End::cut;
            }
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

// Record r ends a walk that reaches it at step count[r] - 1, so a walk that is at step s
// on record k ends at the first record r >= k whose count[r] - r is s - k + 1. Each block
// of the chain lists its records in the order of that key, and of r among equal keys.
void ChainIndex::keyEnds(Chain& ch) {
    const std::uint16_t* count = counts + ch.base;
    std::uint8_t* order = byEnd + ch.base;
    for (std::int64_t b = 0; b < ch.length; b += kKeyBlock) {
        int n = static_cast<int>(std::min<std::int64_t>(kKeyBlock, ch.length - b));
        for (int i = 0; i < n; ++i) {
            order[b + i] = static_cast<std::uint8_t>(i);
        }
        auto key = [&](std::uint8_t i) { return count[b + i] - i; };  // less b: same order
        std::stable_sort(order + b, order + b + n,
                         [&](std::uint8_t x, std::uint8_t y) { return key(x) < key(y); });
    }
    ch.keyed = true;
}

std::int64_t ChainIndex::keyedEnd(const Chain& ch, std::int64_t k, std::int64_t last,
                                  std::int64_t key) const {
    const std::uint16_t* count = counts + ch.base;
    const std::uint8_t* order = byEnd + ch.base;
    for (std::int64_t b = k / kKeyBlock * kKeyBlock; b < last; b += kKeyBlock) {
        std::int64_t n = std::min<std::int64_t>(kKeyBlock, ch.length - b);
        // The first entry at or after (key, k), by key and then by record.
        const std::uint8_t* it =
            std::partition_point(order + b, order + b + n, [&](std::uint8_t i) {
                std::int64_t r = b + i;
                std::int64_t rk = count[r] - r;
                return rk < key || (rk == key && r < k);
            });
        if (it != order + b + n) {
            std::int64_t r = b + *it;
            if (count[r] - r == key) {
                return r < last ? r : -1;
            }
        }
    }
    return -1;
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
