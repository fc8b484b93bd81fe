// The image stream against plain pread: long seeded sequences of every kind of read, with
// the cache filling, growing and at its largest, reads across blocks and past the end of
// the file, and staged spans read at and just past their edges. Each read must give what
// the file holds there, and no byte past what it says it gave.
#include "image/image_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "tests/image/image_fixture.h"

namespace d88test {
namespace {

constexpr std::int64_t kBlock = 16384;  // the cache's block
constexpr int kLargestCache = 128;      // blocks

class ImageFileTest : public ImageTest {
  protected:
    // Two files of different bytes, opened in turn, so that a byte kept from the other
    // file shows; neither ends on a block boundary.
    void SetUp() override {
        ImageTest::SetUp();
        for (int k = 0; k < 2; ++k) {
            Bytes& b = bytes[k];
            b.resize(static_cast<std::size_t>((k == 0 ? 230 : 161) * kBlock + 4321 - 99 * k));
            std::mt19937 fill(static_cast<unsigned>(77 + k));
            for (std::uint8_t& x : b) {
                x = static_cast<std::uint8_t>(fill());
            }
            paths[k] = write(b, "file" + std::to_string(k) + ".bin");
            fds[k] = ::open(paths[k].c_str(), O_RDONLY | O_CLOEXEC);
            ASSERT_GE(fds[k], 0);
        }
        file = std::make_unique<ImageFile>();  // too large for the stack
    }
    void TearDown() override {
        for (int fd : fds) {
            ::close(fd);
        }
        file.reset();
        ImageTest::TearDown();
    }

    Bytes bytes[2];
    std::string paths[2];
    int fds[2] = {-1, -1};
    std::unique_ptr<ImageFile> file;
};

// One seeded sequence of reads, each checked against pread as it is made.
class Sequence {
  public:
    Sequence(ImageFile& file, std::uint64_t seed) : file(file), rng(seed) {}

    void open(const std::string& path, int fd, std::int64_t size) {
        ASSERT_TRUE(file.open(path.c_str()));
        this->fd = fd;
        fileSize = size;
        stageFrom = stageEnd = -1;
    }

    // `count` reads, most of them coming back to a ring of `ring` blocks, the rest
    // anywhere, at block edges, at the end of the file and at the staged span's edges.
    void run(int count, int ring) {
        for (int i = 0; i < count && !::testing::Test::HasFatalFailure(); ++i) {
            step(ring);
        }
    }

    int largestCache = 0;
    int reads = 0;

  private:
    std::int64_t below(std::int64_t n) {
        return static_cast<std::int64_t>(rng() % static_cast<std::uint64_t>(n));
    }
    std::int64_t around(std::int64_t at, std::int64_t spread) {
        return at - spread + below(2 * spread + 1);
    }

    std::int64_t position(int ring) {
        std::int64_t blocks = fileSize / kBlock + 1;
        switch (below(8)) {
            case 0:
                return around(fileSize / 2, fileSize / 2 + 40);
            case 1:
                return around(below(blocks + 1) * kBlock, 24);
            case 2:
                return around(fileSize, 48);
            case 3:
                if (stageFrom >= 0) {
                    return around(below(2) == 0 ? stageFrom : stageEnd, 3);
                }
                [[fallthrough]];
            default: {
                // Every third block of the ring, so that no read ahead brings the next.
                std::int64_t b = (ringAt++ % ring) * 3 % blocks;
                return b * kBlock + below(kBlock);
            }
        }
    }

    std::size_t length() {
        switch (below(6)) {
            case 0:
                return static_cast<std::size_t>(below(33));
            case 1:
                return 16;  // a sector header
            case 2: {
                std::size_t size = std::size_t{128} << below(8);  // sector data, 128 to 16 KiB
                return size + static_cast<std::size_t>(below(3)) - 1;
            }
            case 3:
                return static_cast<std::size_t>(below(3 * kBlock));
            default:
                return static_cast<std::size_t>(below(1200));
        }
    }

    // What pread gives at pos: the bytes a read must return.
    std::vector<std::uint8_t> truth(std::int64_t pos, std::size_t len) {
        std::vector<std::uint8_t> want(len);
        std::size_t got = 0;
        while (pos >= 0 && got < len) {
            ssize_t n = pread(fd, want.data() + got, len - got, static_cast<off_t>(pos + got));
            if (n <= 0) {
                break;
            }
            got += static_cast<std::size_t>(n);
        }
        want.resize(got);
        return want;
    }

    void check(const char* kind, std::int64_t pos, std::size_t len) {
        constexpr std::uint8_t kUntouched = 0xA5;
        std::vector<std::uint8_t> dest(len + 8, kUntouched);
        std::size_t got = 0;
        switch (*kind) {
            case 'r':
                got = file.read(pos, dest.data(), len);
                break;
            case 'u':
                got = file.readUncached(pos, dest.data(), len);
                break;
            case 'd':
                got = file.readData(pos, dest.data(), len);
                break;
            case 'a':
                got = file.readAfterHeader(pos, dest.data(), len);
                break;
        }
        ++reads;
        largestCache = std::max(largestCache, file.cacheBlocks());
        std::vector<std::uint8_t> want = truth(pos, len);
        ASSERT_EQ(got, want.size()) << kind << " of " << len << " at " << pos << ", read " << reads
                                    << ", staged " << stageFrom << " to " << stageEnd;
        std::size_t wrong = static_cast<std::size_t>(
            std::mismatch(want.begin(), want.end(), dest.begin()).first - want.begin());
        ASSERT_EQ(wrong, want.size()) << kind << " of " << len << " at " << pos << ": byte "
                                      << wrong << " is not the file's, read " << reads;
        ASSERT_TRUE(std::all_of(dest.begin() + static_cast<std::ptrdiff_t>(got), dest.end(),
                                [](std::uint8_t b) { return b == kUntouched; }))
            << kind << " of " << len << " at " << pos << " wrote past the " << got
            << " bytes it gave";
    }

    void step(int ring) {
        std::int64_t pos = position(ring);
        std::size_t len = length();
        switch (below(10)) {
            case 0:
                check("uncached", pos, len);
                break;
            case 1:
            case 2:
                check("data", pos, len);
                break;
            case 3:
                check("after header", pos, len);
                break;
            case 4: {
                // A span staged, then read at its start, inside it, and over each edge.
                std::int64_t span = below(ImageFile::kStageSize + 2);
                file.stage(pos, span);
                stageFrom = pos;
                stageEnd = pos + span;
                for (int k = 0; k < 4; ++k) {
                    std::int64_t at = k < 2 ? around(stageFrom, 2) : stageFrom + below(span + 1);
                    std::int64_t end = k % 2 == 0 ? around(stageEnd, 2) : at + below(600);
                    check("data", at,
                          static_cast<std::size_t>(std::max<std::int64_t>(end - at, 0)));
                }
                break;
            }
            default:
                check("read", pos, len);
                break;
        }
    }

    ImageFile& file;
    std::mt19937_64 rng;
    int fd = -1;
    std::int64_t fileSize = 0;
    std::int64_t stageFrom = -1, stageEnd = -1;
    std::int64_t ringAt = 0;
};

TEST_F(ImageFileTest, EveryReadGivesTheFilesBytesWhateverTheOrder) {
    // Rings that fit the first cache, grow it part of the way, to its largest and keep
    // it there, and go past it; `reopen`: on the other file, the cache as new.
    struct Phase {
        int ring, reads;
        bool reopen;
    };
    const Phase phases[] = {{20, 2000, true},   {60, 3000, false}, {kLargestCache, 9000, false},
                            {129, 2000, false}, {150, 2000, true}, {100, 3000, false},
                            {200, 2000, true}};
    for (std::uint64_t seed = 1; seed <= 6; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        Sequence s(*file, seed);
        int k = 1;
        for (const Phase& p : phases) {
            if (p.reopen) {
                k = 1 - k;
                s.open(paths[k], fds[k], static_cast<std::int64_t>(bytes[k].size()));
                ASSERT_FALSE(HasFatalFailure());
            }
            s.run(p.reads, p.ring);
            ASSERT_FALSE(HasFatalFailure()) << "ring of " << p.ring << " blocks";
        }
        // The sequence took the cache to its largest.
        EXPECT_EQ(s.largestCache, kLargestCache);
    }
}

}  // namespace
}  // namespace d88test
