#include "image/read_plan.h"

#include <algorithm>

#include "image/walk_sweep.h"

void ReadPlan::clear() {
    walkOfStart.reset(64);
    std::vector<std::int64_t>().swap(addedStarts);
    std::vector<int>().swap(newestAdded);
    std::vector<Added>().swap(added);
    std::vector<std::int64_t>().swap(walkStarts);
    std::vector<int>().swap(firstId);
    std::vector<std::uint32_t>().swap(ids);
    std::vector<std::int64_t>().swap(headers);
    lastWalk = 0;
}

bool ReadPlan::add(std::int64_t start, std::uint32_t id) {
    if (added.size() == kMaxLookups) {
        return false;
    }
    // A run asks one track's walk for sector after sector.
    int w = !addedStarts.empty() && addedStarts.back() == start
                ? static_cast<int>(addedStarts.size()) - 1
                : walkOfStart.find({start});
    if (w < 0) {
        if (addedStarts.size() == kMaxSweepWalks) {
            return false;  // cannot happen: there are no more track starts than this
        }
        w = static_cast<int>(addedStarts.size());
        walkOfStart.put({start}, w);
        addedStarts.push_back(start);
        newestAdded.push_back(-1);
    }
    std::size_t walk = static_cast<std::size_t>(w);
    added.push_back({id, newestAdded[walk]});
    newestAdded[walk] = static_cast<int>(added.size()) - 1;
    return true;
}

void ReadPlan::answer(ImageFile& file) {
    std::vector<int> order(addedStarts.size());
    for (std::size_t w = 0; w < order.size(); ++w) {
        order[w] = static_cast<int>(w);
    }
    std::sort(order.begin(), order.end(), [&](int a, int b) {
        return addedStarts[static_cast<std::size_t>(a)] < addedStarts[static_cast<std::size_t>(b)];
    });
    ids.reserve(added.size());
    for (int w : order) {
        walkStarts.push_back(addedStarts[static_cast<std::size_t>(w)]);
        firstId.push_back(static_cast<int>(ids.size()));
        auto first = ids.end() - ids.begin();
        for (int i = newestAdded[static_cast<std::size_t>(w)]; i >= 0;) {
            const Added& a = added[static_cast<std::size_t>(i)];
            ids.push_back(a.id);
            i = a.next;
        }
        // A disk counted again, or a sector two runs read, asks the same twice.
        std::sort(ids.begin() + first, ids.end());
        ids.erase(std::unique(ids.begin() + first, ids.end()), ids.end());
    }
    firstId.push_back(static_cast<int>(ids.size()));
    walkOfStart.reset(0);
    std::vector<std::int64_t>().swap(addedStarts);
    std::vector<int>().swap(newestAdded);
    std::vector<Added>().swap(added);
    headers.resize(ids.size());
    if (!ids.empty()) {
        sweepLookups(file, walkStarts.data(), static_cast<int>(walkStarts.size()), firstId.data(),
                     ids.data(), headers.data());
    }
}

bool ReadPlan::find(std::int64_t start, std::uint32_t id, std::int64_t& headerPos) const {
    if (lastWalk >= walkStarts.size() || walkStarts[lastWalk] != start) {
        auto w = std::lower_bound(walkStarts.begin(), walkStarts.end(), start);
        if (w == walkStarts.end() || *w != start) {
            return false;
        }
        lastWalk = static_cast<std::size_t>(w - walkStarts.begin());
    }
    auto first = ids.begin() + firstId[lastWalk], last = ids.begin() + firstId[lastWalk + 1];
    auto i = std::lower_bound(first, last, id);
    if (i == last || *i != id) {
        return false;
    }
    headerPos = headers[static_cast<std::size_t>(i - ids.begin())];
    return true;
}
