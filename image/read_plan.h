// The lookups that the caller's runs of sectors will make, answered together by one sweep.
#pragma once

#include <cstdint>
#include <vector>

#include "image/image_file.h"
#include "image/key_table.h"

struct StartKey {
    std::int64_t pos = 0;
    bool operator==(const StartKey&) const = default;
};
inline std::uint64_t hashOf(const StartKey& k) {
    return static_cast<std::uint64_t>(k.pos);
}

class ReadPlan {
  public:
    // Forgets every lookup.
    void clear();
    // A lookup of this ID on the walk from this track start; false when the plan is full
    // (the lookups left out walk their track when they come).
    bool add(std::int64_t start, std::uint32_t id);
    // Answers every lookup added since the last clear, in one sweep of the file.
    void answer(ImageFile& file);
    // The header of the walk's first record with this ID, -1 if the walk has none; false
    // when the lookup is not in the plan.
    bool find(std::int64_t start, std::uint32_t id, std::int64_t& headerPos) const;

  private:
    // 64 disks of the tool's runs, with room to spare.
    static constexpr std::size_t kMaxLookups = std::size_t{1} << 17;

    // While lookups are added: each walk's IDs as a list, newest first.
    struct Added {
        std::uint32_t id;
        int next;
    };
    KeyTable<StartKey> walkOfStart;
    std::vector<std::int64_t> addedStarts;
    std::vector<int> newestAdded;
    std::vector<Added> added;

    // After answer: the walks by start, ascending, and each walk's IDs, ascending.
    std::vector<std::int64_t> walkStarts;
    std::vector<int> firstId;  // walk w's IDs: ids[firstId[w]] to ids[firstId[w + 1] - 1]
    std::vector<std::uint32_t> ids;
    std::vector<std::int64_t> headers;  // per ID, its answer
    mutable std::size_t lastWalk = 0;   // a run asks one walk for sector after sector
};
