// Opening images, the table of disks and selecting a disk.
#include <sys/stat.h>

#include <cstring>

#include "tests/image/image_fixture.h"

namespace d88test {
namespace {

using DiskTableTest = ImageTest;

// Builds a file of bare headers, each placed where the size fields before it lead, so the caller
// gives only the sizes. A header that would start before the file or not fit in it ends the
// writing, and the rest of the list is ignored.
Bytes headers(const std::vector<std::int64_t>& sizeFields, std::size_t fileSize) {
    Bytes b(fileSize, 0);
    std::int64_t at = 0;
    for (std::int64_t size : sizeFields) {
        if (at < 0 || at + 0x2B0 > static_cast<std::int64_t>(fileSize)) {
            break;
        }
        putLe32(b, static_cast<std::size_t>(at), 0);
        putLe32(b, static_cast<std::size_t>(at) + 0x1C, size);
        // Narrowed to a signed 32-bit value as the field holds it, so -0x2B0 * 4 after a first
        // size of 0x2B0 moves from 688 to -2064.
        at += static_cast<std::int32_t>(size);
    }
    return b;
}

TEST_F(DiskTableTest, CountsDisksByFollowingSizeFields) {
    struct Case {
        const char* what;
        Bytes bytes;
        int disks;
    };
    Bytes three = buildImage({patternDisk(2), patternDisk(3), patternDisk(1)});
    Bytes trailing = three;
    trailing.insert(trailing.end(), 687, 0xAA);
    // With a size of 0 the next disk starts where this one does, at offset 0, so only the limit of
    // 64 ends the count.
    Bytes zeroSize(0x2B0, 0);
    Bytes many = headers(std::vector<std::int64_t>(70, 0x2B0), 70 * 0x2B0);
    // The second header, at 688, leads to 688 - 2752 = -2064. It still counts, since its own 688
    // bytes are all there.
    Bytes negative = headers({0x2B0, -0x2B0 * 4}, 2 * 0x2B0);
    Bytes huge = headers({0x7FFFFFFF, 0x7FFFFFFF}, 0x2B0);
    const Case cases[] = {
        {"empty file", {}, 0},
        {"shorter than a header", Bytes(687, 0), 0},
        {"one header of size 688", headers({0x2B0}, 0x2B0), 1},
        {"three built disks", three, 3},
        {"a short piece after the last disk", trailing, 3},
        {"size 0 counts the same disk up to the limit", zeroSize, 64},
        {"only the first 64 of 70 disks", many, 64},
        {"a size that points before the file", negative, 2},
        {"a size that points past the end", huge, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(image->open(write(c.bytes).c_str()));
        EXPECT_EQ(image->getDiskCount(), c.disks);
    }
}

TEST_F(DiskTableTest, SizeFieldIsSignedAndAddsUpWithoutOverflow) {
    // Disk 1 lies before disk 0's end: its offset is 688 - 688 + 1376 = 1376.
    Bytes b(3 * 0x2B0, 0);
    // The chain goes 0 + 1376 = 1376, then 1376 - 688 = 688, then 688 + 2064 = 2752, beyond the
    // 2064 bytes of the file.
    putLe32(b, 0x1C, 2 * 0x2B0);
    putLe32(b, 2 * 0x2B0 + 0x1C, -0x2B0);
    putLe32(b, 0x2B0 + 0x1C, 3 * 0x2B0);  // past the end: the table stops there
    b[0x2B0 + 0x1B] = 0x20;               // media type of the disk at 688
    b[0x1B] = 0x10;
    ASSERT_TRUE(image->open(write(b).c_str()));
    ASSERT_EQ(image->getDiskCount(), 3);  // 0, 1376, then 688
    ASSERT_TRUE(image->selectDisk(2));
    EXPECT_EQ(image->getMediaType(), 0x20);
}

TEST_F(DiskTableTest, NameAndMediaTypeOfTheSelectedDisk) {
    Disk a = patternDisk(1);
    a.name = "ABCDEFGHIJKLMNOP";  // exactly 16 characters
    // The highest byte value has to come back as 255; read as a signed char it would be -1, the
    // answer for no disk.
    a.mediaType = 0xFF;
    Disk b = patternDisk(1);
    b.name = "DISK";
    Bytes bytes = buildImage({a, b});
    ASSERT_TRUE(image->open(write(bytes).c_str()));
    EXPECT_EQ(image->getMediaType(), -1);
    EXPECT_STREQ(image->getDiskName(), "");
    ASSERT_TRUE(image->selectDisk(0));
    EXPECT_STREQ(image->getDiskName(), "ABCDEFGHIJKLMNOP");
    EXPECT_EQ(std::strlen(image->getDiskName()), 16u);
    EXPECT_EQ(image->getMediaType(), 255);
    ASSERT_TRUE(image->selectDisk(1));
    EXPECT_STREQ(image->getDiskName(), "DISK");
    EXPECT_EQ(image->getMediaType(), 0);

    // A name with a NUL at byte 5 and text after it comes back as 5 characters.
    Bytes named(0x2B0, 0);
    // Copied by length, since a string copy would stop at the NUL and leave out the text behind
    // it.
    std::memcpy(named.data(), "ABCDE\0GHIJKLMNOP", 16);
    putLe32(named, 0x1C, 0x2B0);
    ASSERT_TRUE(image->open(write(named).c_str()));
    ASSERT_TRUE(image->selectDisk(0));
    EXPECT_STREQ(image->getDiskName(), "ABCDE");
}

TEST_F(DiskTableTest, FailedSelectionLeavesNoDiskCurrent) {
    load(buildImage({patternDisk(2)}));
    std::uint8_t buf[256];
    // A read that works first shows that the zeros below come from the failed selection and not
    // from a bad request.
    ASSERT_EQ(image->readSector(0, 0, 0, 1, 1, buf, 256), 256);
    // One past the only disk, below zero, and one past the table's last possible index, 63.
    for (int index : {1, -1, 64}) {
        SCOPED_TRACE(index);
        EXPECT_FALSE(image->selectDisk(index));
        EXPECT_EQ(image->getMediaType(), -1);
        EXPECT_STREQ(image->getDiskName(), "");
        EXPECT_EQ(image->readSector(0, 0, 0, 1, 1, buf, 256), 0);
        std::uint8_t ids[8];
        EXPECT_EQ(image->readTrackIds(0, ids, 8), 0);
    }
    EXPECT_TRUE(image->selectDisk(0));
    EXPECT_EQ(image->readSector(0, 0, 0, 1, 1, buf, 256), 256);
}

TEST_F(DiskTableTest, OpenNullCloses) {
    EXPECT_TRUE(image->open(nullptr));  // nothing open: still true
    load(buildImage({patternDisk(2), patternDisk(2)}));
    ASSERT_EQ(image->getDiskCount(), 2);
    EXPECT_TRUE(image->open(nullptr));
    EXPECT_EQ(image->getDiskCount(), 0);
    EXPECT_EQ(image->getMediaType(), -1);
    EXPECT_FALSE(image->selectDisk(0));
    std::uint8_t buf[256];
    EXPECT_EQ(image->readSector(0, 0, 0, 1, 1, buf, 256), 0);
    EXPECT_EQ(image->readSectors(0, 0, 0, 1, 1, buf, 256), 0);
}

TEST_F(DiskTableTest, PathsThatCannotBeReadAsFiles) {
    std::string sub = dir + "/sub";
    ASSERT_EQ(mkdir(sub.c_str(), 0755), 0);
    // A directory can be opened for reading on POSIX systems but not read as a file, so a
    // successful open call alone does not make an image.
    for (const std::string& path : {dir + "/missing.d88", sub, std::string("")}) {
        SCOPED_TRACE(path);
        EXPECT_FALSE(image->open(path.c_str()));
        EXPECT_EQ(image->getDiskCount(), 0);
        EXPECT_FALSE(image->selectDisk(0));
    }
}

TEST_F(DiskTableTest, OpeningAnotherFileClosesTheFirst) {
    load(buildImage({patternDisk(2), patternDisk(2), patternDisk(2)}));
    ASSERT_EQ(image->getDiskCount(), 3);
    ASSERT_FALSE(image->open((dir + "/missing").c_str()));
    EXPECT_EQ(image->getDiskCount(), 0);
    EXPECT_FALSE(image->selectDisk(0));  // the first file is closed

    Disk other = patternDisk(1);
    // patternDisk takes C and H from the track number, which gives 0 and 0 on track 0, so a sector
    // with C 9, H 9 exists there in this file alone.
    other.addSector(0, 9, 9, 9, 1, Bytes(256, 0x99));
    ASSERT_TRUE(image->open(write(buildImage({other}), "other.d88").c_str()));
    ASSERT_EQ(image->getDiskCount(), 1);
    ASSERT_TRUE(image->selectDisk(0));
    std::uint8_t buf[256];
    ASSERT_EQ(image->readSector(0, 9, 9, 9, 1, buf, 256), 256);
    EXPECT_EQ(buf[0], 0x99);
}

TEST_F(DiskTableTest, OpeningDoesNotClearTheCurrentDisk) {
    Disk a = patternDisk(1);
    a.mediaType = 0x20;
    a.name = "FIRST";
    load(buildImage({a}));
    // Unlike open(nullptr), opening a file keeps the media type and name of the last selection;
    // they are not those of the new file until selectDisk is called.
    ASSERT_TRUE(image->open(write(buildImage({patternDisk(1)}), "b.d88").c_str()));
    EXPECT_EQ(image->getMediaType(), 0x20);
    EXPECT_STREQ(image->getDiskName(), "FIRST");
}

}  // namespace
}  // namespace d88test
