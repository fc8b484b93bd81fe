// The block cache: what it copies is the file's bytes whatever the order of the reads,
// and a miss brings the blocks after it in the same call only when the reads go forward.
#include <gtest/gtest.h>

#include <vector>

#include "image/image_file.h"
#include "tests/image/image_fixture.h"

namespace d88test {
namespace {

constexpr std::int64_t kBlock = 16384;  // the cache's block

class BlockCacheTest : public ImageTest {
  protected:
    void SetUp() override {
        ImageTest::SetUp();
        bytes.resize(static_cast<std::size_t>(9 * kBlock + 100));  // blocks 0 to 9, 9 short
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            bytes[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
        }
        ASSERT_TRUE(file.open(write(bytes).c_str()));
    }
    Bytes bytes;
    ImageFile file;
};

TEST_F(BlockCacheTest, CallsAndBytesByOrderOfTheBlocks) {
    struct Case {
        const char* what;
        std::vector<int> blocks;  // read 16 bytes from the middle of each, in this order
        std::uint64_t calls;
    };
    const Case cases[] = {
        // 0 alone; 1 follows it: 1 to 4; 5 to 8; 9, short, in a call of its own and one
        // more that finds the end of the file
        {"forward", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, 5},
        {"backward", {9, 8, 7, 6, 5, 4, 3, 2, 1, 0}, 11},
        {"every other block", {0, 2, 4, 6, 8}, 5},
        // 7 after 6 brings 7 and 8; 9, cut short by the end of the file, is left out
        {"up to the short last block", {0, 6, 7, 8, 9}, 5},
        // 1 after 0 brings 1 to 4, so 3 and 4 come from the cache; 5 follows 4: 5 to 7
        {"forward, then back and forward again", {0, 1, 0, 3, 4, 5, 7}, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(file.open(write(bytes, std::string(c.what) + ".bin").c_str()));
        WorkCounts before = file.work();
        for (int b : c.blocks) {
            std::int64_t pos = b * kBlock + kBlock / 2 - 8;
            if (pos + 16 > static_cast<std::int64_t>(bytes.size())) {
                pos = static_cast<std::int64_t>(bytes.size()) - 16;
            }
            std::uint8_t got[16] = {};
            ASSERT_EQ(file.read(pos, got, sizeof got), sizeof got) << "block " << b;
            for (std::size_t k = 0; k < sizeof got; ++k) {
                ASSERT_EQ(got[k], bytes[static_cast<std::size_t>(pos) + k]) << "block " << b;
            }
        }
        EXPECT_EQ(file.work().systemCalls - before.systemCalls, c.calls);
    }
}

TEST_F(BlockCacheTest, ReadsAcrossBlocksAndPastTheEnd) {
    // Forward over every block boundary, then from the end backwards, then past the end.
    std::vector<std::uint8_t> got(3 * kBlock);
    for (int round = 0; round < 2; ++round) {
        for (int b = 0; b < 9; ++b) {
            int at = round == 0 ? b : 8 - b;
            std::int64_t pos = at * kBlock + kBlock - 40;
            std::size_t want =
                std::min<std::size_t>(2 * kBlock, bytes.size() - static_cast<std::size_t>(pos));
            ASSERT_EQ(file.read(pos, got.data(), 2 * kBlock), want) << "at " << at;
            for (std::size_t k = 0; k < want; ++k) {
                ASSERT_EQ(got[k], bytes[static_cast<std::size_t>(pos) + k]) << "at " << at;
            }
        }
    }
    EXPECT_EQ(file.read(static_cast<std::int64_t>(bytes.size()) - 5, got.data(), 100), 5u);
    EXPECT_EQ(file.read(static_cast<std::int64_t>(bytes.size()), got.data(), 100), 0u);
}

}  // namespace
}  // namespace d88test
