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
        std::uint64_t blocksRead;      // whole blocks the calls brought; block 9 counts 0
        std::uint64_t lastBlockReads;  // times block 9's 100 bytes came
    };
    const Case cases[] = {
        // 0 alone; 1 follows it: 1 to 4; 5 to 8; 9, short, in a call of its own and one
        // more that finds the end of the file
        {"forward", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, 5, 9, 1},
        {"backward", {9, 8, 7, 6, 5, 4, 3, 2, 1, 0}, 11, 9, 1},
        {"every other block", {0, 2, 4, 6, 8}, 5, 5, 0},
        // 7 after 6 brings 7 and 8, and 9 cut short by the end of the file, left out
        {"up to the short last block", {0, 6, 7, 8, 9}, 5, 4, 2},
        // 1 after 0 brings 1 to 4, so 3 and 4 come from the cache; 5 follows 4: 5 to 8
        {"forward, then back and forward again", {0, 1, 0, 3, 4, 5, 7}, 3, 9, 0},
        // 1 after 0 brings 1 and 2 only: 3 is cached already
        {"forward up to a block already cached", {3, 0, 1, 2, 3}, 3, 4, 0},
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
        EXPECT_EQ(file.work().bytesRead - before.bytesRead,
                  c.blocksRead * kBlock + c.lastBlockReads * 100);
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

// A file of many blocks, each byte telling where it lies, for the reads that come back.
class GrowingCacheTest : public ImageTest {
  protected:
    static constexpr int kBlocks = 320;
    void SetUp() override {
        ImageTest::SetUp();
        bytes.resize(static_cast<std::size_t>(kBlocks * kBlock));
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            bytes[i] = static_cast<std::uint8_t>(i * 13 + i / 4093);
        }
        ASSERT_TRUE(file.open(write(bytes).c_str()));
    }
    // Reads 16 bytes from the middle of the block, as a walk or as sector data, and
    // checks them.
    void readBlock(int b, bool data) {
        std::int64_t pos = b * kBlock + kBlock / 2;
        std::uint8_t got[16] = {};
        std::size_t n =
            data ? file.readData(pos, got, sizeof got) : file.read(pos, got, sizeof got);
        ASSERT_EQ(n, sizeof got) << "block " << b;
        for (std::size_t k = 0; k < sizeof got; ++k) {
            ASSERT_EQ(got[k], bytes[static_cast<std::size_t>(pos) + k]) << "block " << b;
        }
    }
    // Rounds over blocks 0, stride, 2 x stride, ... (count of them); the calls of the
    // last round.
    std::uint64_t cycle(int count, int stride, int rounds, bool data) {
        std::uint64_t before = 0;
        for (int round = 0; round < rounds; ++round) {
            before = file.work().systemCalls;
            for (int k = 0; k < count; ++k) {
                readBlock(k * stride, data);
            }
        }
        return file.work().systemCalls - before;
    }
    Bytes bytes;
    ImageFile file;
};

TEST_F(GrowingCacheTest, ReadsThatComeBackToMoreBlocksThanItHoldsGrowItUntilTheyHit) {
    struct Case {
        const char* what;
        int count, stride;
        bool data;
    };
    // Every other block, so that no miss brings the next block with it.
    const Case cases[] = {
        {"walks over 48 blocks", 48, 2, false},
        {"walks over 120 blocks", 120, 2, false},
        {"data reads over 48 blocks", 48, 2, true},
        {"data reads over 120 blocks", 120, 2, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(file.open(write(bytes, std::string(c.what) + ".bin").c_str()));
        EXPECT_EQ(file.cacheBlocks(), 32);
        // Enough rounds for the misses to pay for every block it needs.
        EXPECT_EQ(cycle(c.count, c.stride, 2 + 16 * c.count / (c.count - 32) * 4, c.data), 0u);
        EXPECT_GE(file.cacheBlocks(), c.count);
        EXPECT_LE(file.cacheBlocks(), c.count + 2);
    }
}

TEST_F(GrowingCacheTest, ItStopsAtTwoMebibytes) {
    // A ring of 128 blocks fills it: it hits then, and does not grow further.
    EXPECT_EQ(cycle(128, 2, 40, false), 0u);
    EXPECT_EQ(file.cacheBlocks(), 128);
    // A ring of 160 blocks, which no cache it may grow to would hold: every data read
    // misses, in a call of its own size.
    std::uint64_t bytesBefore = file.work().bytesRead, callsBefore = file.work().systemCalls;
    for (int k = 0; k < 160; ++k) {
        readBlock(2 * k + 1, true);
    }
    EXPECT_EQ(file.work().systemCalls - callsBefore, 160u);
    EXPECT_EQ(file.work().bytesRead - bytesBefore, 160u * 16);
    EXPECT_EQ(file.cacheBlocks(), 128);
}

TEST_F(GrowingCacheTest, ReadsThatDoNotComeBackSoonLeaveItAsItIs) {
    struct Case {
        const char* what;
        int count, stride, rounds;
    };
    const Case cases[] = {
        // forward through the file once, twice: each block comes back only after 320
        {"forward, twice", 320, 1, 2},
        {"every other block, twice", 160, 2, 2},
        // 64 blocks in a ring, three times: each comes back 64 misses later, but once
        // per block is not enough misses to pay for more than a few blocks
        {"a ring of 64 blocks, three times", 64, 3, 3},
        // more blocks than the cache may grow to: no miss would be saved
        {"a ring of 140 blocks, ten times", 140, 2, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (bool data : {false, true}) {
            ASSERT_TRUE(file.open(write(bytes, std::string(c.what) + ".bin").c_str()));
            cycle(c.count, c.stride, c.rounds, data);
            int most = c.count > 128 ? 32 : 32 + (c.rounds - 1) * c.count / 16;
            EXPECT_LE(file.cacheBlocks(), most) << (data ? "data" : "walks");
        }
    }
}

TEST_F(GrowingCacheTest, AFirstDataReadReadsItsOwnBytesAndLeavesTheCache) {
    readBlock(0, false);
    std::uint64_t before = file.work().bytesRead;
    readBlock(5, true);
    EXPECT_EQ(file.work().bytesRead - before, 16u);
    std::uint64_t calls = file.work().systemCalls;
    readBlock(0, false);  // still cached
    EXPECT_EQ(file.work().systemCalls, calls);
    readBlock(5, false);  // a walk brings it now
    EXPECT_EQ(file.work().systemCalls, calls + 1);
}

// The sweep's phase: the cache gives back its grown blocks and lends the memory of its
// first 32, which the borrower overwrites; every read after comes from the file again,
// byte for byte, and reads that keep coming back grow it again. Cases: lent, or only
// given back.
TEST_F(GrowingCacheTest, WhatItGivesBackOrLendsIsReadAgainFromTheFile) {
    for (bool lend : {true, false}) {
        SCOPED_TRACE(lend ? "lent" : "given back");
        ASSERT_TRUE(file.open(write(bytes, lend ? "lent.bin" : "given.bin").c_str()));
        EXPECT_EQ(cycle(100, 2, 40, false), 0u);
        ASSERT_GE(file.cacheBlocks(), 100);
        if (lend) {
            std::uint8_t* lent = file.lend();
            std::fill(lent, lent + ImageFile::kLendable, std::uint8_t{0xEE});
        } else {
            file.giveBack();
        }
        EXPECT_EQ(file.cacheBlocks(), 32);
        std::uint64_t calls = file.work().systemCalls;
        cycle(100, 2, 1, false);  // checked against the file's bytes
        cycle(100, 2, 1, true);
        EXPECT_GT(file.work().systemCalls, calls + 100);  // none came from the cache
        EXPECT_EQ(cycle(100, 2, 40, false), 0u);          // grown again, it serves them
        EXPECT_GE(file.cacheBlocks(), 100);
    }
}

}  // namespace
}  // namespace d88test
