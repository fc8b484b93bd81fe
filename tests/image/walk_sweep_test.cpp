// The sweep against walks taken one by one, record by record, on images whose every
// 4-byte position holds a header: walks join, split off by their counts and end at
// every kind of place.
#include "image/walk_sweep.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <vector>

#include "image/d88_image.h"
#include "tests/image/image_fixture.h"

namespace d88test {
namespace {

struct Raw {
    std::uint32_t id;
    int count, size;
};

// A record as a walk sees it, straight from the bytes; false when cut off.
bool rawAt(const Bytes& b, std::int64_t pos, Raw& r) {
    if (pos < 0 || pos + 16 > static_cast<std::int64_t>(b.size())) {
        return false;
    }
    const std::uint8_t* p = b.data() + pos;
    r.id = p[0] | p[1] << 8 | p[2] << 16 | static_cast<std::uint32_t>(p[3]) << 24;
    r.count = p[4] | p[5] << 8;
    r.size = p[14] | p[15] << 8;
    return true;
}

std::int64_t plainFind(const Bytes& b, std::int64_t pos, std::uint32_t id) {
    Raw r;
    for (int step = 0; rawAt(b, pos, r) && r.count != 0; ++step) {
        if (r.id == id) {
            return pos;
        }
        if (step == r.count - 1) {
            break;
        }
        pos += 16 + r.size;
    }
    return -1;
}

// The records a listing walk lists, up to cap of them.
std::vector<std::int64_t> plainListing(const Bytes& b, std::int64_t pos, int cap) {
    std::vector<std::int64_t> out;
    Raw r;
    while (static_cast<int>(out.size()) < cap && rawAt(b, pos, r)) {
        out.push_back(pos);
        if (static_cast<int>(out.size()) == r.count) {
            break;
        }
        pos += 16 + r.size;
    }
    return out;
}

struct Shape {
    const char* name;
    std::vector<int> counts;  // drawn at random for each header
    std::vector<int> sizes;   // data sizes, likewise
    int ids;                  // distinct R values
    int span;                 // bytes of records
};

constexpr unsigned kSeeds = 300;

const Shape kShapes[] = {
    {"short tracks", {1, 2, 3, 4, 5, 6, 8, 0}, {0, 8, 16, 40}, 6, 4000},
    {"long walks, few ends", {0xFFFF, 0xFFFF, 0xFFFF, 7, 40, 200}, {0, 8, 24, 3}, 24, 20000},
    {"counts of 0 and 1", {0, 1, 0xFFFF, 0xFFFF}, {0, 8}, 4, 3000},
    {"wide steps", {0xFFFF, 3, 60, 200}, {0, 104, 1000, 4000}, 8, 60000},
};

// A header every 8 bytes: each owns its ID and count, and its data size lies in the
// next one's bytes 6 and 7, which no walk reads. Sizes that are multiples of 8 keep walks
// on these headers; the others land between them.
Bytes randomImage(const Shape& s, std::mt19937& rng) {
    Bytes b(static_cast<std::size_t>(s.span));
    auto pick = [&](const std::vector<int>& v) { return v[rng() % v.size()]; };
    for (std::size_t p = 0; p + 16 <= b.size(); p += 8) {
        int count = pick(s.counts), size = pick(s.sizes);
        b[p] = static_cast<std::uint8_t>(rng() % 2);
        b[p + 1] = 0;
        b[p + 2] = static_cast<std::uint8_t>(1 + rng() % s.ids);
        b[p + 3] = 1;
        b[p + 4] = static_cast<std::uint8_t>(count);
        b[p + 5] = static_cast<std::uint8_t>(count >> 8);
        b[p + 14] = static_cast<std::uint8_t>(size);
        b[p + 15] = static_cast<std::uint8_t>(size >> 8);
    }
    // Cut off mid-header, so that some walks meet the end of the file.
    b.resize(b.size() - rng() % 16);
    return b;
}

class WalkSweepTest : public ImageTest {
  protected:
    void openBytes(const Bytes& b) { ASSERT_TRUE(file.open(write(b).c_str())); }
    ImageFile file;
};

TEST_F(WalkSweepTest, LookupsAgreeWithPlainWalks) {
    for (const Shape& shape : kShapes) {
        for (unsigned seed = 1; seed <= kSeeds; ++seed) {
            std::mt19937 rng(seed);
            Bytes b = randomImage(shape, rng);
            openBytes(b);
            // Walks from random places, some sharing a start; each waits for a few IDs.
            int walkCount = 1 + static_cast<int>(rng() % 60);
            std::vector<std::int64_t> starts;
            std::vector<int> firstWait = {0};
            std::vector<std::uint32_t> ids;
            for (int w = 0; w < walkCount; ++w) {
                std::int64_t start = w > 0 && rng() % 5 == 0
                                         ? starts[rng() % starts.size()]
                                         : static_cast<std::int64_t>(rng() % b.size() & ~7u);
                starts.push_back(start);
                std::uint32_t first = static_cast<std::uint32_t>(rng() % shape.ids);
                int n = static_cast<int>(rng() % 5);
                for (int k = 0; k < n; ++k) {
                    std::uint32_t r = 1 + (first + static_cast<std::uint32_t>(k)) % shape.ids;
                    ids.push_back((rng() % 2) | r << 16 | 1u << 24);
                    for (int j = firstWait.back(); j + 1 < static_cast<int>(ids.size()); ++j) {
                        if (ids[static_cast<std::size_t>(j)] == ids.back()) {
                            ids.pop_back();  // a walk waits once for an ID
                            break;
                        }
                    }
                }
                std::sort(ids.begin() + firstWait.back(), ids.end());
                firstWait.push_back(static_cast<int>(ids.size()));
            }
            std::vector<std::int64_t> found(ids.size(), 12345);
            std::vector<std::uint16_t> sizes(ids.size(), 4321);
            sweepLookups(file, starts.data(), walkCount, firstWait.data(), ids.data(), found.data(),
                         sizes.data());
            for (int w = 0; w < walkCount; ++w) {
                for (int i = firstWait[static_cast<std::size_t>(w)];
                     i < firstWait[static_cast<std::size_t>(w) + 1]; ++i) {
                    std::size_t k = static_cast<std::size_t>(i);
                    ASSERT_EQ(found[k], plainFind(b, starts[static_cast<std::size_t>(w)], ids[k]))
                        << shape.name << " seed " << seed << " walk " << w << " from "
                        << starts[static_cast<std::size_t>(w)] << " id " << std::hex << ids[k];
                    Raw at;
                    if (found[k] >= 0 && rawAt(b, found[k], at)) {
                        ASSERT_EQ(sizes[k], at.size) << shape.name << " seed " << seed;
                    }
                }
            }
        }
    }
}

TEST_F(WalkSweepTest, ListingJoinsAgreeWithListingsTakenInOrder) {
    for (const Shape& shape : kShapes) {
        for (unsigned seed = 1; seed <= kSeeds; ++seed) {
            std::mt19937 rng(seed);
            Bytes b = randomImage(shape, rng);
            openBytes(b);
            int cap = seed % 4 == 0 ? 3 : 128;
            int walkCount = 1 + static_cast<int>(rng() % 60);
            std::vector<std::int64_t> starts;
            for (int w = 0; w < walkCount; ++w) {
                starts.push_back(rng() % 7 == 0 ? -1
                                 : w > 0 && rng() % 5 == 0
                                     ? starts[rng() % starts.size()]
                                     : static_cast<std::int64_t>(rng() % b.size()));
            }
            std::vector<ListingJoin> joins(static_cast<std::size_t>(walkCount));
            sweepListing(file, starts.data(), walkCount, cap, joins.data());

            // Each walk lists its records up to the first that an earlier walk lists.
            std::map<std::int64_t, std::pair<int, std::int64_t>> listedBy;
            for (int w = 0; w < walkCount; ++w) {
                ListingJoin want;
                if (starts[static_cast<std::size_t>(w)] >= 0) {
                    std::vector<std::int64_t> recs =
                        plainListing(b, starts[static_cast<std::size_t>(w)], cap);
                    for (std::size_t s = 0; s < recs.size(); ++s) {
                        auto at = listedBy.find(recs[s]);
                        if (at != listedBy.end()) {
                            want = {at->second.first, static_cast<std::int64_t>(s),
                                    at->second.second};
                            break;
                        }
                        listedBy[recs[s]] = {w, static_cast<std::int64_t>(s)};
                    }
                }
                const ListingJoin& got = joins[static_cast<std::size_t>(w)];
                ASSERT_EQ(got.earlier, want.earlier)
                    << shape.name << " seed " << seed << " walk " << w;
                if (want.earlier >= 0) {
                    ASSERT_EQ(got.step, want.step)
                        << shape.name << " seed " << seed << " walk " << w;
                    ASSERT_EQ(got.earlierStep, want.earlierStep)
                        << shape.name << " seed " << seed << " walk " << w;
                }
            }
        }
    }
}

// Walks that meet only where a header is cut off by the end of the file meet nowhere.
TEST_F(WalkSweepTest, ListingWalksMeetingPastTheEndOfTheFileDoNotJoin) {
    Bytes b(40, 0);
    b[4] = b[5] = b[20] = b[21] = 0xFF;  // counts 0xFFFF
    b[14] = 16;                          // 0 -> 32; 16 -> 32, a header cut off at 40
    openBytes(b);
    std::int64_t starts[] = {0, 16};
    ListingJoin joins[2];
    sweepListing(file, starts, 2, 128, joins);
    EXPECT_EQ(joins[1].earlier, -1);
    EXPECT_EQ(joins[1].step, 0);
    b.resize(48);  // now the header is there
    openBytes(b);
    sweepListing(file, starts, 2, 128, joins);
    EXPECT_EQ(joins[1].earlier, 0);
    EXPECT_EQ(joins[1].step, 1);
    EXPECT_EQ(joins[1].earlierStep, 1);
}

}  // namespace
}  // namespace d88test
