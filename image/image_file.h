// The image stream: a read-only file read through a small fixed block cache, so that
// the many short header reads of a sector walk cost no system call and no seek. A miss
// on the block right after the ones the last miss brought in (reads going forward)
// brings up to kAhead blocks in one call, into the least recently used; any other miss
// brings one. So a miss costs one call and at most kAhead blocks, whatever the order.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>

#include "image/work_counts.h"

class ImageFile {
  public:
    ImageFile() = default;
    ~ImageFile() { close(); }
    ImageFile(const ImageFile&) = delete;
    ImageFile& operator=(const ImageFile&) = delete;

    // False, with nothing open, for a path that cannot be read as a file.
    bool open(const char* path);
    void close();
    bool isOpen() const { return fd >= 0; }

    // Copies up to len bytes from file position pos; returns how many arrived.
    // Positions before the start of the file give nothing.
    std::size_t read(std::int64_t pos, std::uint8_t* dest, std::size_t len);

    // The same, past the cache, for reads that go through the file once.
    std::size_t readUncached(std::int64_t pos, std::uint8_t* dest, std::size_t len) const;
    // A sector's data: from the staged span or the cache when they hold it, else in one
    // read of its own size, which leaves the cache as it was.
    std::size_t readData(std::int64_t pos, std::uint8_t* dest, std::size_t len);
    // The data of a record whose header a walk has just read through the cache: through
    // the cache too when it is at most a block long, as the next record's header lies at
    // its end and the walk's next read would bring that block anyway; longer data as
    // readData.
    std::size_t readAfterHeader(std::int64_t pos, std::uint8_t* dest, std::size_t len);
    // Reads these bytes in one call, for readData to take the data of a run of adjacent
    // records from; at most kStageSize of them.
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

  private:
    // 512 KiB in all, a whole disk's sectors; blocks small enough that a walk whose
    // records lie far apart copies little per header.
    static constexpr int kBlockBits = 14;
    static constexpr std::int64_t kBlockSize = std::int64_t{1} << kBlockBits;
    static constexpr int kBlockCount = 32;
    // A miss right after the blocks brought in last brings at most this many in one call.
    static constexpr int kAhead = 4;

    struct Block {
        std::int64_t number = -1;  // block number in the file; -1 when empty
        std::int64_t length = 0;   // bytes that arrived; short only at the end of the file
        std::uint64_t lastUse = 0;
        std::uint8_t bytes[kBlockSize];
    };

    const Block* fetch(std::int64_t number);
    const Block* cached(std::int64_t number) const;

    int fd = -1;
    dev_t fileDevice = 0;
    ino_t fileInode = 0;
    std::int64_t fileSize = 0;
    std::uint64_t useClock = 0;
    Block blocks[kBlockCount];
    Block* lastBlock = nullptr;
    std::int64_t lastBrought = -2;  // the last block the latest miss brought in
    std::int64_t stageFrom = 0, stageLength = 0;
    std::uint8_t staged[kStageSize];
    mutable WorkCounts counts;
};
