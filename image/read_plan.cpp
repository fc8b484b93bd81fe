/*
 * Gathers sector lookups disk by disk, drops those a short walk settles, and has one sweep of the
 * image answer the rest. addDisk sorts a disk's lookups, tests each walk with settlesAlone and
 * passes the others to add, which appends them to addedIds and segments. answer regroups these
 * into walkStarts, firstId and ids, which the sweep takes along with headers and sizes for the
 * results, and findPlanned searches them. The order is clear, addDisk for each disk, answer once,
 * then lookups: answer appends to the walk arrays without emptying them.
 */
#include "image/read_plan.h"

#include <algorithm>
#include <functional>

#include "image/sector_header.h"
#include "image/walk_sweep.h"

namespace {

// The first of [first, last) not below `value`, each step counted.
template <typename It, typename T, typename Less = std::less<>>
It countedLowerBound(It first, It last, const T& value, WorkCounts& work, Less less = {}) {
    // Everything before first is below value, and nothing from first + n on is. With 5 elements
    // the first probe is index 2: if it is below, 2 remain from index 3, otherwise the 2 before
    // it.
    auto n = last - first;
    while (n > 0) {
        ++work.probes;
        auto half = n / 2;
        if (less(first[half], value)) {
            first += half + 1;
            n -= half + 1;
        } else {
            n = half;
        }
    }
    return first;
}

}  // namespace

void ReadPlan::clear() {
    // Swapping with a temporary gives the memory back, which vector::clear would not.
    std::vector<Segment>().swap(segments);
    std::vector<std::uint32_t>().swap(addedIds);
    std::vector<std::int64_t>().swap(walkStarts);
    std::vector<int>().swap(firstId);
    std::vector<std::uint32_t>().swap(ids);
    std::vector<std::int64_t>().swap(headers);
    std::vector<std::uint16_t>().swap(sizes);
    std::vector<bool>().swap(settled);
    lastWalk = 0;
    lastId = 0;
}

bool ReadPlan::add(std::int64_t start, std::uint32_t id) {
    // A full plan keeps what it holds, so a walk can be planned for some of its IDs and not for
    // others.
    if (addedIds.size() == kMaxLookups) {
        return false;
    }
    if (segments.empty() || segments.back().start != start) {
        segments.push_back({start, static_cast<int>(addedIds.size())});
    }
    addedIds.push_back(id);
    return true;
}

bool ReadPlan::addDisk(ImageFile& file, std::vector<Lookup>& lookups) {
    std::sort(lookups.begin(), lookups.end(), [](const Lookup& a, const Lookup& b) {
        return a.start != b.start ? a.start < b.start : a.id < b.id;
    });
    // settlesAlone needs each ID once: its search lands on the first of equal IDs, so a repeat
    // would never be settled and left would never reach 0.
    lookups.erase(std::unique(lookups.begin(), lookups.end(),
                              [](const Lookup& a, const Lookup& b) {
                                  return a.start == b.start && a.id == b.id;
                              }),
                  lookups.end());
    for (auto first = lookups.begin(); first != lookups.end();) {
        auto last = first;
        while (last != lookups.end() && last->start == first->start) {
            ++last;
        }
        // The end pointer is reckoned from first, as last may be lookups.end(), which must not be
        // dereferenced.
        if (!settlesAlone(file, first->start, &*first, &*first + (last - first))) {
            for (auto k = first; k != last; ++k) {
                if (!add(k->start, k->id)) {
                    return false;
                }
            }
        }
        first = last;
    }
    return true;
}

bool ReadPlan::settlesAlone(ImageFile& file, std::int64_t start, const Lookup* first,
                            const Lookup* last) {
    // The walk findSector takes, for all the IDs at once; each found once.
    settled.assign(static_cast<std::size_t>(last - first), false);
    std::size_t left = settled.size();
    std::int64_t pos = start;
    for (std::int64_t step = 0; step < kShortWalk; ++step) {
        SectorHeader h;
        // Tested before the read, so no header reaching past the span is fetched.
        if (pos - start > kShortSpan - d88::kSectorHeaderSize) {
            return false;
        }
        if (!readSectorHeader(file, pos, h)) {
            return true;
        }
        // With start 1000 the limit is byte 17384: a record ending exactly there still counts as
        // short.
        if (nextRecordPos(pos, h) - start > kShortSpan) {
            return false;  // its data reaches too far
        }
        RecordTurn turn = recordTurn(h);
        if (turn.endsLookup) {
            return true;
        }
        // Comparing the ID alone is enough, as these lookups share one start and are sorted by ID.
        const Lookup* k =
            countedLowerBound(first, last, Lookup{start, h.id}, file.work(),
                              [](const Lookup& a, const Lookup& b) { return a.id < b.id; });
        // A track may repeat an ID; only its first record counts, or left would drop twice for one
        // lookup.
        if (k != last && k->id == h.id && !settled[static_cast<std::size_t>(k - first)]) {
            settled[static_cast<std::size_t>(k - first)] = true;
            if (--left == 0) {
                return true;
            }
        }
        // Tested after the ID, so the walk's last record can still settle a lookup.
        if (step == turn.lastStep) {
            return true;
        }
        pos = nextRecordPos(pos, h);
    }
    return false;
}

void ReadPlan::answer(ImageFile& file) {
    std::size_t count = segments.size();
    std::vector<int> order(count);
    for (std::size_t s = 0; s < count; ++s) {
        order[s] = static_cast<int>(s);
    }
    // Brings segments with equal starts together, so that they merge into one walk. Segments of
    // starts 500, 300, 500 are taken in the order 1, 0, 2 and make two walks, 300 and 500.
    std::sort(order.begin(), order.end(), [&](int a, int b) {
        const Segment& x = segments[static_cast<std::size_t>(a)];
        const Segment& y = segments[static_cast<std::size_t>(b)];
        return x.start != y.start ? x.start < y.start : a < b;
    });
    ids.reserve(addedIds.size());
    for (std::size_t k = 0; k < count; ++k) {
        std::size_t s = static_cast<std::size_t>(order[k]);
        bool newWalk = k == 0 || segments[s].start != walkStarts.back();
        if (newWalk) {
            if (walkStarts.size() == kMaxSweepWalks) {
                break;  // cannot happen: there are no more track starts than this
            }
            // The walk before must be closed first: removing its repeats shortens ids, and the new
            // walk's firstId is that size.
            if (!walkStarts.empty()) {
                // A disk counted again, or a sector two runs read, asks the same twice.
                auto first = ids.begin() + firstId.back();
                std::sort(first, ids.end());
                ids.erase(std::unique(first, ids.end()), ids.end());
            }
            walkStarts.push_back(segments[s].start);
            firstId.push_back(static_cast<int>(ids.size()));
        }
        // A segment ends where the next one added begins, so this looks at s + 1, not at the next
        // in sorted order.
        std::size_t end =
            s + 1 < count ? static_cast<std::size_t>(segments[s + 1].first) : addedIds.size();
        ids.insert(ids.end(), addedIds.begin() + segments[s].first,
                   addedIds.begin() + static_cast<std::ptrdiff_t>(end));
    }
    if (!walkStarts.empty()) {
        auto first = ids.begin() + firstId.back();
        std::sort(first, ids.end());
        ids.erase(std::unique(first, ids.end()), ids.end());
    }
    // One entry past the last walk, so that firstId[w + 1] bounds every walk, the last included.
    firstId.push_back(static_cast<int>(ids.size()));
    // These are freed before the answer arrays are allocated, which keeps the peak of memory down.
    std::vector<int>().swap(order);
    std::vector<Segment>().swap(segments);
    std::vector<std::uint32_t>().swap(addedIds);
    headers.resize(ids.size());
    sizes.resize(ids.size());
    if (!ids.empty()) {
        sweepLookups(file, walkStarts.data(), static_cast<int>(walkStarts.size()), firstId.data(),
                     ids.data(), headers.data(), sizes.data());
    }
}

bool ReadPlan::findPlanned(std::int64_t start, std::uint32_t id, Answer& found,
                           WorkCounts& work) const {
    // lastWalk and lastId are only hints: each is checked against the arrays before use, so a
    // stale one costs probes but never changes the answer.
    if (lastWalk >= walkStarts.size() || walkStarts[lastWalk] != start) {
        auto w = countedLowerBound(walkStarts.begin(), walkStarts.end(), start, work);
        if (w == walkStarts.end() || *w != start) {
            return false;
        }
        lastWalk = static_cast<std::size_t>(w - walkStarts.begin());
    }
    std::size_t first = static_cast<std::size_t>(firstId[lastWalk]);
    std::size_t last = static_cast<std::size_t>(firstId[lastWalk + 1]);
    std::size_t at = lastId + 1;
    // A run asks for R after R, and a walk's IDs ascend with R: the next one first.
    ++work.probes;
    // When a run moves on to the walk next in the plan, the guess is already that walk's first ID.
    // A guess outside the walk's range is refused even if its ID matches, as it belongs to another
    // track.
    if (at < first || at >= last || ids[at] != id) {
        auto i = countedLowerBound(ids.begin() + static_cast<std::ptrdiff_t>(first),
                                   ids.begin() + static_cast<std::ptrdiff_t>(last), id, work);
        at = static_cast<std::size_t>(i - ids.begin());
        if (at == last || ids[at] != id) {
            return false;
        }
    }
    lastId = at;
    // True means only that the lookup was planned; the header may still be -1, so callers test it.
    found = {headers[at], sizes[at]};
    return true;
}
