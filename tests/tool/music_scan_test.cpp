// The music block scan over diskBuffer.
#include "tests/tool/tool_fixture.h"

namespace d88test {
namespace {

constexpr int kExtraStart = 0x50000;

// One disk with blocks placed at diskBuffer offsets.
RunResult scan(const std::vector<std::pair<int, Bytes>>& blocks) {
    Disk d = labelledDisk(0);
    for (const auto& [offset, bytes] : blocks) {
        putAtBufferOffset(d, offset, bytes);
    }
    TrelkSandbox box;
    return box.runOn(buildImage({d}));
}

TEST(MusicScan, WholeBlockAtTheStart) {
    RunResult r = scan({{0, wholeMusicBlock(1)}});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, "cutting ... MUS00  adr=000000\n");
    ASSERT_EQ(r.files.size(), 1u);
    EXPECT_EQ(r.files["MUS00"], wholeMusicBlock(1));
}

TEST(MusicScan, HeadedBlockLengths) {
    struct Case {
        const char* what;
        int lengthField;
        bool written;
    };
    const Case cases[] = {
        {"256 bytes", 0x0100, true},         {"1 byte", 0x0001, true},
        {"4,095 bytes", 0x0FFF, true},       {"0 is refused", 0x0000, false},
        {"4,096 is refused", 0x1000, false}, {"big-endian, not little", 0xFF0F, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes block = headedMusicBlock(c.lengthField, 4095, 2);
        // A whole block after it shows whether a number was used up.
        RunResult r = scan({{0x1000, block}, {0x3000, wholeMusicBlock(3)}});
        EXPECT_EQ(r.status, 0);
        if (c.written) {
            EXPECT_EQ(r.out, musLine(0, 0x1000) + musLine(1, 0x3000));
            EXPECT_EQ(r.files["MUS00"], slice(block, 6, static_cast<std::size_t>(c.lengthField)));
            EXPECT_EQ(r.files["MUS01"], wholeMusicBlock(3));
        } else {
            EXPECT_EQ(r.out, musLine(0, 0x3000));
            EXPECT_EQ(r.files.size(), 1u);
            EXPECT_EQ(r.files["MUS00"], wholeMusicBlock(3));
        }
    }
}

TEST(MusicScan, WholeSignatureIsTestedFirst) {
    Bytes block = wholeMusicBlock(4);
    block[2] = 0x00;
    block[3] = 0x10;
    block[6] = 0x12;
    block[7] = 0x00;
    RunResult r = scan({{0x2000, block}});
    EXPECT_EQ(r.out, musLine(0, 0x2000));
    EXPECT_EQ(r.files["MUS00"], block);
}

TEST(MusicScan, BlocksRunAcrossTheRegionBoundary) {
    // A whole block in the last blocks of the main region takes bytes of the extra one.
    Bytes block = wholeMusicBlock(5);
    int at = kExtraStart - 0x300;
    Bytes headed = headedMusicBlock(0x0800, 0x0800, 6);
    RunResult r = scan({{at, block}, {kExtraStart - 0x2000, headed}});
    EXPECT_EQ(r.out, musLine(0, kExtraStart - 0x2000) + musLine(1, at));
    EXPECT_EQ(r.files["MUS01"], block);
    EXPECT_EQ(r.files["MUS00"], slice(headed, 6, 0x800));
}

TEST(MusicScan, BlockInTheExtraRegionAndTheLastExaminedBlock) {
    Bytes tail = headedMusicBlock(0x0010, 0x10, 7);
    RunResult r = scan({{kExtraStart + 0x400, wholeMusicBlock(7)},
                        {0x59E00, tail},
                        {0x59F00, wholeMusicBlock(8)}});
    // 0x59F00 is never examined; 0x59E00 is the last block start that is.
    EXPECT_EQ(r.out, musLine(0, kExtraStart + 0x400) + musLine(1, 0x59E00));
    EXPECT_EQ(r.files["MUS00"], wholeMusicBlock(7));
    EXPECT_EQ(r.files["MUS01"], slice(tail, 6, 0x10));
    EXPECT_EQ(r.files.size(), 2u);
}

TEST(MusicScan, BlocksPastTheBufferEndArePaddedWithZeros) {
    Bytes whole = wholeMusicBlock(9);
    Bytes headed = headedMusicBlock(0x0FFF, 256 - 6, 10);
    RunResult r = scan({{0x59D00, headed}, {0x59E00, whole}});
    EXPECT_EQ(r.out, musLine(0, 0x59D00) + musLine(1, 0x59E00));
    Bytes m0 = r.files["MUS00"];
    ASSERT_EQ(m0.size(), 0xFFFu);
    EXPECT_EQ(slice(m0, 0, 250), slice(headed, 6, 250));
    Bytes m1 = r.files["MUS01"];
    ASSERT_EQ(m1.size(), 4096u);
    EXPECT_EQ(slice(m1, 0, 512), slice(whole, 0, 512));
    EXPECT_EQ(slice(m1, 512, 4096 - 512), Bytes(4096 - 512, 0));
    // MUS00's bytes after its 250: MUS01's 512 bytes, then zeros to the full length.
    EXPECT_EQ(slice(m0, 250, 512), slice(whole, 0, 512));
    EXPECT_EQ(slice(m0, 762, 0xFFF - 762), Bytes(0xFFF - 762, 0));
}

TEST(MusicScan, NamesGrowPastTwoDigits) {
    std::vector<std::pair<int, Bytes>> blocks;
    for (int i = 0; i < 101; ++i) {
        blocks.push_back({i * 256, Bytes{0x12, 0x00}});
    }
    RunResult r = scan(blocks);
    EXPECT_EQ(r.files.size(), 101u);
    EXPECT_NE(r.out.find("cutting ... MUS07  adr=000700\n"), std::string::npos);
    EXPECT_NE(r.out.find("cutting ... MUS100  adr=006400\n"), std::string::npos);
    EXPECT_EQ(r.files["MUS100"].size(), 4096u);
}

TEST(MusicScan, NumbersRunOnAcrossDisks) {
    Disk d = labelledDisk(0);
    putAtBufferOffset(d, 0x100, wholeMusicBlock(1));
    putAtBufferOffset(d, kExtraStart + 0x200, headedMusicBlock(0x20, 0x20, 2));
    TrelkSandbox box;
    RunResult r = box.runOn(buildImage({d, d}));
    std::string once = musLine(0, 0x100) + musLine(1, kExtraStart + 0x200);
    EXPECT_EQ(r.out, once + musLine(2, 0x100) + musLine(3, kExtraStart + 0x200));
    EXPECT_EQ(r.files["MUS00"], r.files["MUS02"]);
    EXPECT_EQ(r.files["MUS01"], r.files["MUS03"]);
    EXPECT_EQ(r.files.size(), 4u);
}

TEST(MusicScan, RegionsADiskDoesNotFillAreScannedAgain) {
    // Disk 1 lacks track 0 sector 17: the extra region keeps disk 0's content.
    Disk first = labelledDisk(0);
    putAtBufferOffset(first, kExtraStart + 0x1000, wholeMusicBlock(3));
    Disk second = labelledDisk(1);
    second.sector(0, 17)->r = 77;
    TrelkSandbox box;
    RunResult r = box.runOn(buildImage({first, second}));
    EXPECT_EQ(r.out, musLine(0, kExtraStart + 0x1000) + musLine(1, kExtraStart + 0x1000));
    EXPECT_EQ(r.files["MUS01"], wholeMusicBlock(3));

    // A disk that stops after track 0 sector 3 rescans the rest of disk 0's main region.
    Disk third = labelledDisk(2);
    third.tracks[0].sectors.erase(third.tracks[0].sectors.begin() + 3);
    putAtBufferOffset(first, 0x2000, wholeMusicBlock(4));
    TrelkSandbox box2;
    RunResult r2 = box2.runOn(buildImage({first, third}));
    EXPECT_EQ(r2.out, musLine(0, 0x2000) + musLine(1, kExtraStart + 0x1000) + musLine(2, 0x2000));
    EXPECT_EQ(r2.files["MUS02"], wholeMusicBlock(4));
}

TEST(MusicScan, WhatPassOneLeftIsScanned) {
    // A recognised disk without sectors 1-16 on track 0: its FMDRV data stays at the
    // start of the buffer and a signature in it becomes a music file.
    Disk d = labelledDisk(0);
    markFirstDisk(d);
    d.sector(2, 17)->data[0] = 0x12;  // FMDRV byte 512: a block start
    d.sector(2, 17)->data[1] = 0x00;
    d.tracks[0].sectors.erase(d.tracks[0].sectors.begin());
    TrelkSandbox box;
    RunResult r = box.runOn(buildImage({d}));
    // The same sector is read into the extra region too, at 0x50400.
    EXPECT_EQ(r.out, recognisedLines() + musLine(0, 0x200) + musLine(1, kExtraStart + 0x400));
    Bytes expected = slice(r.files["FMDRV"], 0x200, 3840 - 0x200);
    expected.resize(4096, 0);  // never written by any read
    EXPECT_EQ(r.files["MUS00"], expected);
}

}  // namespace
}  // namespace d88test
