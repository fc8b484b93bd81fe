// What --sums and the disk digests cost, counted and not timed: the name comparisons of the
// rule of the last content, and the bytes hashed for disks whose ranges share a start, are
// the same or overlap.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "show/digests.h"
#include "show/last_content.h"
#include "tests/builder/d88_builder.h"

namespace d88test {
namespace {

// The result has one entry for each distinct name, in the order the names first appear, and each
// entry is the index of that name's last occurrence. For B, A, B, C, A, B the names come as B, A,
// C and their last places are 5, 4 and 3.
TEST(LastContent, EachNameWhereFirstWrittenWithItsLastContent) {
    struct Case {
        std::vector<std::string> names;
        std::vector<std::uint32_t> lines;  // the file each line takes
    };
    const Case cases[] = {
        {{}, {}},
        {{"MUS00"}, {0}},
        {{"DEMO.SYS", "FMDRV", "MUS00", "MUS01"}, {0, 1, 2, 3}},
        {{"DEMO.SYS", "FMDRV", "DEMO.SYS", "FMDRV", "MUS00"}, {2, 3, 4}},
        {{"B", "A", "B", "C", "A", "B"}, {5, 4, 3}},
    };
    for (const Case& c : cases) {
        std::vector<std::uint32_t> got = show::lastContentOrder(
            static_cast<std::uint32_t>(c.names.size()),
            [&](std::uint32_t i) -> const std::string& { return c.names[i]; });
        EXPECT_EQ(got, c.lines);
    }
}

// 100,000 names, as the planted images give them: about n log2 n comparisons, where a
// search among the names kept so far makes n * n / 2.
TEST(LastContent, ComparisonsGrowAsNLogN) {
    // Only these two names repeat, so the result is two entries shorter than the input. DEMO.SYS
    // comes first with its last place, 2, and MUS00 is third with 4.
    std::vector<std::string> names = {"DEMO.SYS", "FMDRV", "DEMO.SYS", "FMDRV"};
    for (int i = 0; i < 100000; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "MUS%02d", i);
        names.push_back(name);
    }
    std::int64_t comparisons = 0;
    std::vector<std::uint32_t> lines = show::lastContentOrder(
        static_cast<std::uint32_t>(names.size()),
        [&](std::uint32_t i) -> const std::string& { return names[i]; }, &comparisons);
    ASSERT_EQ(lines.size(), names.size() - 2);
    EXPECT_EQ(lines[0], 2u);
    EXPECT_EQ(lines[2], 4u);
    double n = static_cast<double>(names.size());
    // For 100,004 names the limit is about 5 million comparisons, while the quadratic search would
    // need about 5 billion.
    EXPECT_LE(static_cast<double>(comparisons), 3 * n * std::log2(n)) << comparisons;
}

// Owns one temporary file, which exists from construction until the destructor removes it, so the
// object must outlive every read through its path.
class ScratchFile {
  public:
    explicit ScratchFile(const Bytes& bytes) {
        // mkstemp writes the chosen name over the X's, so this has to be a writable array, and
        // path is copied from it only afterwards.
        char name[] = "/tmp/trelk-digests-XXXXXX";
        int fd = mkstemp(name);
        path = name;
        if (fd >= 0) {
            close(fd);
        }
        writeFile(path, bytes);
    }
    ~ScratchFile() { std::remove(path.c_str()); }
    std::string path;
};

// A fixed seed gives the same bytes on every run. The top byte of each step is used because the
// low bits of such a generator repeat after short cycles.
Bytes noise(std::size_t size) {
    Bytes b(size);
    std::uint32_t x = 12345;
    for (std::uint8_t& v : b) {
        x = x * 1103515245u + 12345u;
        v = static_cast<std::uint8_t>(x >> 24);
    }
    return b;
}

show::Digests bytesDigests(const Bytes& b, std::int64_t offset, std::int64_t length) {
    return show::digestsOf(b.data() + offset, static_cast<std::size_t>(length),
                           show::kCrc32 | show::kSha1);
}

// Ranges are half-open, so neighbours that only touch do not overlap: offset 0 with length 10 and
// offset 10 with length 5 give false.
bool overlap(const show::DigestRange& a, const show::DigestRange& b) {
    return a.offset < b.offset + b.length && b.offset < a.offset + a.length;
}

TEST(DiskDigests, BytesHashedStayWithinTwiceTheFile) {
    constexpr std::int64_t kFile = 1 << 20;
    Bytes file = noise(kFile);
    ScratchFile scratch(file);
    struct Case {
        const char* what;
        std::vector<show::DigestRange> disks;
        std::int64_t hashed;  // the bytes hashed for them
        int unhashed;         // disks left unhashed
    };
    std::vector<show::DigestRange> nested, sameStart, disjoint;
    for (int i = 0; i < 16; ++i) {
        // Each range starts 688 bytes later and ends 688 bytes earlier than the one before, so all
        // 16 overlap but no two share a start.
        nested.push_back({688 * i, kFile - 688 * 2 * i});
        sameStart.push_back({4096, 4096 + 60000 * i});
        disjoint.push_back({kFile / 16 * i, kFile / 16});
    }
    const Case cases[] = {
        {"disks one after the other", disjoint, kFile - kFile / 16, 0},
        {"the same disk 16 times, not from the start", {16, {1000, 5000}}, 5000, 0},
        {"16 disks that start together: one pass", sameStart, 4096 + 60000 * 15, 0},
        {"16 nested disks, each starting elsewhere", nested, (kFile - 688 * 2) + (kFile - 688 * 4),
         13},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The whole file is range 0, so a case's disk i sits at index i + 1.
        std::vector<show::DigestRange> ranges = {{0, kFile}};
        ranges.insert(ranges.end(), c.disks.begin(), c.disks.end());
        std::vector<show::RangeDigests> out(ranges.size());
        // Starts at a value no case expects, so a count that was never written cannot pass.
        std::int64_t hashed = -1;
        ASSERT_TRUE(show::digestsOfRanges(scratch.path.c_str(), ranges.data(),
                                          static_cast<int>(ranges.size()),
                                          show::kCrc32 | show::kSha1, out.data(), &hashed));
        EXPECT_EQ(hashed, c.hashed);
        EXPECT_LE(hashed, 2 * kFile);
        // The whole file gets its SHA-256 although the call asks only for CRC-32 and SHA-1.
        EXPECT_EQ(out[0].digests.sha256, show::digestsOf(file.data(), file.size()).sha256);
        int unhashed = 0;
        for (std::size_t i = 1; i < ranges.size(); ++i) {
            const show::DigestRange& r = ranges[i];
            if (!out[i].hashed) {
                ++unhashed;
                // An unhashed disk must name another disk, not the whole file at 0. The check also
                // has to stop the test before the value is used as an index.
                ASSERT_GT(out[i].overlaps, 0);
                const show::DigestRange& other = ranges[static_cast<std::size_t>(out[i].overlaps)];
                // A shared start would have meant a shared pass, so only an overlap with a
                // different start may leave a disk unhashed.
                EXPECT_TRUE(overlap(r, other) && r.offset != other.offset) << i;
                continue;
            }
            show::Digests want = bytesDigests(file, r.offset, r.length);
            EXPECT_EQ(out[i].digests.crc32, want.crc32) << i;
            EXPECT_EQ(out[i].digests.sha1, want.sha1) << i;
            EXPECT_EQ(out[i].digests.md5, "") << i;  // not asked for
        }
        EXPECT_EQ(unhashed, c.unhashed);
    }
}

}  // namespace
}  // namespace d88test
