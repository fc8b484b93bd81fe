// The image stream: a read-only file read through a small fixed block cache, so that
// the many short header reads of a sector walk cost no system call and no seek.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>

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

    bool isSameFile(dev_t device, ino_t inode) const;
    // The file's size when it was opened; 0 for a device, whose size stat does not give.
    std::int64_t size() const { return fileSize; }

  private:
    // 512 KiB in all, a whole disk's sectors; blocks small enough that a walk whose
    // records lie far apart copies little per header.
    static constexpr int kBlockBits = 14;
    static constexpr std::int64_t kBlockSize = std::int64_t{1} << kBlockBits;
    static constexpr int kBlockCount = 32;

    struct Block {
        std::int64_t number = -1;  // block number in the file; -1 when empty
        std::int64_t length = 0;   // bytes that arrived; short only at the end of the file
        std::uint64_t lastUse = 0;
        std::uint8_t bytes[kBlockSize];
    };

    const Block* fetch(std::int64_t number);

    int fd = -1;
    dev_t fileDevice = 0;
    ino_t fileInode = 0;
    std::int64_t fileSize = 0;
    std::uint64_t useClock = 0;
    Block blocks[kBlockCount];
    Block* lastBlock = nullptr;
};
