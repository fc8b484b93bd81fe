#include "image/read_plan.h"

#include <algorithm>

#include "image/walk_sweep.h"

void ReadPlan::clear(std::size_t most) {
    std::vector<Lookup>().swap(added);
    added.reserve(std::min(most, kMaxLookups));
    std::vector<std::int64_t>().swap(walkStarts);
    std::vector<int>().swap(firstId);
    std::vector<std::uint32_t>().swap(ids);
    std::vector<std::int64_t>().swap(headers);
}

bool ReadPlan::add(std::int64_t start, std::uint32_t id) {
    if (added.size() == kMaxLookups) {
        return false;
    }
    added.push_back({start, id});
    return true;
}

void ReadPlan::answer(ImageFile& file) {
    std::sort(added.begin(), added.end(), [](const Lookup& a, const Lookup& b) {
        return a.start != b.start ? a.start < b.start : a.id < b.id;
    });
    for (std::size_t i = 0; i < added.size(); ++i) {
        const Lookup& k = added[i];
        if (i > 0 && k.start == added[i - 1].start && k.id == added[i - 1].id) {
            continue;  // a disk counted again, or a sector two runs read
        }
        if (walkStarts.empty() || walkStarts.back() != k.start) {
            walkStarts.push_back(k.start);
            firstId.push_back(static_cast<int>(ids.size()));
        }
        ids.push_back(k.id);
    }
    std::vector<Lookup>().swap(added);
    firstId.push_back(static_cast<int>(ids.size()));
    headers.resize(ids.size());
    if (ids.empty()) {
        return;
    }
    sweepLookups(file, walkStarts.data(), static_cast<int>(walkStarts.size()), firstId.data(),
                 ids.data(), headers.data());
}

bool ReadPlan::find(std::int64_t start, std::uint32_t id, std::int64_t& headerPos) const {
    auto w = std::lower_bound(walkStarts.begin(), walkStarts.end(), start);
    if (w == walkStarts.end() || *w != start) {
        return false;
    }
    std::size_t walk = static_cast<std::size_t>(w - walkStarts.begin());
    auto first = ids.begin() + firstId[walk], last = ids.begin() + firstId[walk + 1];
    auto i = std::lower_bound(first, last, id);
    if (i == last || *i != id) {
        return false;
    }
    headerPos = headers[static_cast<std::size_t>(i - ids.begin())];
    return true;
}
