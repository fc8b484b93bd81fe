// The image stream: a read-only file read through a small block cache, so that the many
// short header reads of a sector walk cost no system call and no seek. A miss on the block
// right after the ones the last miss brought in (reads going forward) brings up to kAhead
// blocks in one call, into the least recently used; any other miss brings one. So a miss
// costs one call and at most kAhead blocks, whatever the order.
//
// The cache holds kBlockCount blocks to start with. A miss on a block that it dropped, or
// that a data read read past it, last used at most kMaxBlocks misses before is one that
// the largest cache would have served; every kMissesPerBlock such misses, the cache grows
// by one block, up to kMaxBlocks (2 MiB). So memory grows only while reads keep coming
// back to more blocks than the cache holds, one block for as many calls as it can save;
// reads that go through the file once never grow it. Those blocks are remembered by their
// number modulo kHistory, each under its whole number, so a block that the image places to
// share a slot only goes unremembered. A data read that misses brings its blocks into the
// cache only when one of them counts so and the cache can still grow; else it reads its
// own bytes, and the cache stays as it was. The sweep, which reads past the cache, takes
// its memory: the grown blocks are given back to the system and the first kBlockCount
// lent to it (lend), so the cache at its largest and the sweep's tables are never held
// at once. Finding a block looks at its hint slot (its number modulo kHistory), and only
// when that holds another block compares at most kMaxBlocks numbers.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "image/work_counts.h"

class ImageFile {
  public:
    ImageFile();
    ~ImageFile() {
        close();
        giveBack();
    }
    ImageFile(const ImageFile&) = delete;
    ImageFile& operator=(const ImageFile&) = delete;

    // False, with nothing open, for a path that cannot be read as a file.
    bool open(const char* path);
    void close();
    bool isOpen() const { return fd >= 0; }

    // Copies up to len bytes from file position pos; returns how many arrived.
    // Positions before the start of the file give nothing.
    std::size_t read(std::int64_t pos, std::uint8_t* dest, std::size_t len) {
        // Most reads of a walk, header or data, lie in the block it read last.
        if (const std::uint8_t* at = lastBlock().at(pos, len)) {
            std::memcpy(dest, at, len);
            return len;
        }
        return readThroughCache(pos, dest, len);
    }

    // The block read last, in place, until the next read through the cache.
    struct View {
        std::int64_t from = 0, to = 0;  // the file positions it holds
        const std::uint8_t* bytes = nullptr;
        // The len bytes at pos, when it holds them all; else nullptr, and a read takes them.
        const std::uint8_t* at(std::int64_t pos, std::size_t len) const {
            return pos >= from && pos <= to && len <= static_cast<std::size_t>(to - pos)
                       ? bytes + (pos - from)
                       : nullptr;
        }
    };
    View lastBlock() const {
        if (lastSlot < 0 || numbers[lastSlot] < 0) {
            return {};
        }
        std::int64_t from = numbers[lastSlot] << kBlockBits;
        return {from, from + blocks[lastSlot].length, blocks[lastSlot].bytes};
    }

    // The same, past the cache, for reads that go through the file once.
    std::size_t readUncached(std::int64_t pos, std::uint8_t* dest, std::size_t len) const;
    // A sector's data: from the staged span or the cache when they hold it, else in one
    // read of its own size, which leaves the cache as it was.
    std::size_t readData(std::int64_t pos, std::uint8_t* dest, std::size_t len);
    // The data of a record whose header a walk has just read through the cache: through
    // the cache too when it is at most a block long, as the next record's header lies at
    // its end and the walk's next read would bring that block anyway; longer data as
    // readData.
    std::size_t readAfterHeader(std::int64_t pos, std::uint8_t* dest, std::size_t len) {
        return len > static_cast<std::size_t>(kBlockSize) ? readData(pos, dest, len)
                                                          : read(pos, dest, len);
    }
    // Reads these bytes in one call, for readData to take the data of a run of adjacent
    // records from; at most kStageSize of them. When the cache takes a data read of
    // them, they are left to it: readData takes them from there.
    static constexpr std::int64_t kStageSize = std::int64_t{1} << 14;
    void stage(std::int64_t pos, std::int64_t len);
    bool isStaged(std::int64_t pos, std::int64_t len) const {
        return pos >= stageFrom && pos + len <= stageFrom + stageLength;
    }

    // What the reads have cost since the reader was made.
    WorkCounts& work() const { return counts; }

    bool isSameFile(dev_t device, ino_t inode) const;
    // The file's size when it was opened; 0 for a device, whose size stat does not give.
    std::int64_t size() const { return fileSize; }

    // How many blocks the cache may hold now.
    int cacheBlocks() const { return capacity; }
    // Back to kBlockCount blocks, the memory of the slots grown given back to the system.
    // The dropped blocks are remembered, so reads that come back to them grow the cache
    // again.
    void giveBack();
    // For a phase that reads past the cache (the sweep) and needs memory for its own
    // arrays: giveBack, every block dropped, and the memory of the first kBlockCount
    // blocks lent to the caller, kLendable bytes aligned for any scalar, until the next
    // read through the cache (which fills the blocks again).
    static constexpr std::size_t kLendable = std::size_t{32} << 14;
    std::uint8_t* lend();

  private:
    // Blocks small enough that a walk whose records lie far apart copies little per
    // header; 512 KiB to start with, a whole disk's sectors.
    static constexpr int kBlockBits = 14;
    static constexpr std::int64_t kBlockSize = std::int64_t{1} << kBlockBits;
    static constexpr int kBlockCount = 32;
    static_assert(kLendable == kBlockCount * kBlockSize);
    static constexpr int kMaxBlocks = 128;
    static constexpr int kHistory = 256;
    static constexpr std::size_t kMoreBytes =
        static_cast<std::size_t>((kMaxBlocks - kBlockCount) * kBlockSize);
    static constexpr int kMissesPerBlock = 16;
    // A miss right after the blocks brought in last brings at most this many in one call.
    static constexpr int kAhead = 4;

    struct Block {
        std::int64_t length = 0;  // bytes that arrived; short only at the end of the file
        std::uint64_t lastUse = 0;
        std::uint64_t usedAtMiss = 0;  // misses counted at its last use
        std::uint8_t* bytes = nullptr;
    };

    std::size_t readThroughCache(std::int64_t pos, std::uint8_t* dest, std::size_t len);
    // The slot holding the block, or -1.
    int cached(std::int64_t number) const;
    int fetch(std::int64_t number);
    // Whether a miss on the block is one that a larger cache would have served.
    bool missedLately(std::int64_t number) const {
        const Seen& s = history[number % kHistory];
        return s.number == number && misses - s.miss <= kMaxBlocks;
    }
    // The block was last used when `miss` misses had been counted.
    void remember(std::int64_t number, std::uint64_t miss) {
        if (number >= 0) {
            history[number % kHistory] = {number, miss};
        }
    }
    // Whether a data read of these bytes goes through the cache: when it holds them all,
    // or when one of them missed lately and the cache can grow. Otherwise the blocks
    // count as missed, and are remembered.
    bool cacheTakes(std::int64_t pos, std::int64_t len);
    // Counts a miss that a larger cache would have served, growing it at every
    // kMissesPerBlock of them.
    void missedAgain();
    // One more slot, while there is room for it; false when there is none.
    bool grow();

    int fd = -1;
    dev_t fileDevice = 0;
    ino_t fileInode = 0;
    std::int64_t fileSize = 0;
    std::uint64_t useClock = 0;
    int capacity = kBlockCount;
    std::int64_t numbers[kMaxBlocks];  // the block in each slot; -1 when empty
    Block blocks[kMaxBlocks];
    alignas(std::max_align_t) std::uint8_t firstBytes[kBlockCount][kBlockSize];
    std::uint8_t* moreBytes = nullptr;  // the slots past kBlockCount, once grown; mapped
    struct Seen {
        std::int64_t number = -1;
        std::uint64_t miss = 0;  // misses counted at its last use
    };
    Seen history[kHistory];
    std::uint64_t misses = 0;     // blocks that reads did not find in the cache
    int lateMisses = 0;           // misses that a larger cache would have served, since the
                                  // cache last grew
    std::uint8_t hint[kHistory];  // by block number modulo kHistory: the slot it was put in
    int lastSlot = -1;
    std::int64_t lastBrought = -2;  // the last block the latest miss brought in
    std::int64_t stageFrom = 0, stageLength = 0;
    std::uint8_t staged[kStageSize];
    bool stagedInCache = false;  // the cache takes the staged span: its bytes are not here
    mutable WorkCounts counts;
};
