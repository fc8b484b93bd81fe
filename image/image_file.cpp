#include "image/image_file.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

bool ImageFile::open(const char* path) {
    close();
    int f = ::open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (f < 0) {
        return false;
    }
    struct stat st;
    // Directories, pipes and sockets cannot be read at random positions.
    if (fstat(f, &st) != 0 ||
        !(S_ISREG(st.st_mode) || S_ISBLK(st.st_mode) || S_ISCHR(st.st_mode))) {
        ::close(f);
        return false;
    }
    fd = f;
    fileDevice = st.st_dev;
    fileInode = st.st_ino;
    fileSize = S_ISREG(st.st_mode) ? static_cast<std::int64_t>(st.st_size) : 0;
    return true;
}

void ImageFile::close() {
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
    fileSize = 0;
    lastBlock = nullptr;
    stageLength = 0;
    for (Block& b : blocks) {
        b.number = -1;
        b.length = 0;
    }
}

bool ImageFile::isSameFile(dev_t device, ino_t inode) const {
    return fd >= 0 && device == fileDevice && inode == fileInode;
}

std::size_t ImageFile::readUncached(std::int64_t pos, std::uint8_t* dest, std::size_t len) const {
    if (fd < 0 || pos < 0) {
        return 0;
    }
    std::size_t got = 0;
    while (got < len) {
        ssize_t n =
            pread(fd, dest + got, len - got, static_cast<off_t>(pos) + static_cast<off_t>(got));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        ++counts.systemCalls;
        if (n <= 0) {
            break;  // the end of the file, or an error that ends it here
        }
        counts.bytesRead += static_cast<std::uint64_t>(n);
        got += static_cast<std::size_t>(n);
    }
    return got;
}

const ImageFile::Block* ImageFile::fetch(std::int64_t number) {
    if (lastBlock != nullptr && lastBlock->number == number) {
        return lastBlock;  // reads come in runs from one block
    }
    Block* victim = &blocks[0];
    for (Block& b : blocks) {
        if (b.number == number) {
            b.lastUse = ++useClock;
            lastBlock = &b;
            return &b;
        }
        if (b.lastUse < victim->lastUse) {
            victim = &b;
        }
    }
    victim->length = static_cast<std::int64_t>(
        readUncached(number * kBlockSize, victim->bytes, static_cast<std::size_t>(kBlockSize)));
    victim->number = number;
    victim->lastUse = ++useClock;
    lastBlock = victim;
    return victim;
}

std::size_t ImageFile::read(std::int64_t pos, std::uint8_t* dest, std::size_t len) {
    if (fd < 0 || pos < 0) {
        return 0;
    }
    std::size_t done = 0;
    while (done < len) {
        std::int64_t at = pos + static_cast<std::int64_t>(done);
        const Block* b = fetch(at >> kBlockBits);
        std::int64_t offset = at & (kBlockSize - 1);
        if (offset >= b->length) {
            break;
        }
        std::size_t n = static_cast<std::size_t>(b->length - offset);
        if (n > len - done) {
            n = len - done;
        }
        std::memcpy(dest + done, b->bytes + offset, n);
        done += n;
        if (b->length < kBlockSize) {
            break;
        }
    }
    return done;
}

const ImageFile::Block* ImageFile::cached(std::int64_t number) const {
    if (lastBlock != nullptr && lastBlock->number == number) {
        return lastBlock;  // the block the walk to this sector read last
    }
    for (const Block& b : blocks) {
        if (b.number == number) {
            return &b;
        }
    }
    return nullptr;
}

void ImageFile::stage(std::int64_t pos, std::int64_t len) {
    stageLength = 0;
    if (fd < 0 || pos < 0 || len <= 0 || len > kStageSize) {
        return;
    }
    stageFrom = pos;
    std::int64_t got =
        static_cast<std::int64_t>(readUncached(pos, staged, static_cast<std::size_t>(len)));
    // Cut off by the end of the file: what lies past it stays unstaged, and reads of it
    // give what a read of their own gives.
    stageLength = got;
}

std::size_t ImageFile::readData(std::int64_t pos, std::uint8_t* dest, std::size_t len) {
    if (fd < 0 || pos < 0 || len == 0) {
        return 0;
    }
    if (isStaged(pos, static_cast<std::int64_t>(len))) {
        std::memcpy(dest, staged + (pos - stageFrom), len);
        return len;
    }
    std::int64_t last = pos + static_cast<std::int64_t>(len) - 1;
    for (std::int64_t number = pos >> kBlockBits; number <= last >> kBlockBits; ++number) {
        const Block* b = cached(number);
        // A block cut short by the end of the file holds all there is.
        if (b == nullptr || (b->length < kBlockSize && number < last >> kBlockBits)) {
            return readUncached(pos, dest, len);
        }
    }
    return read(pos, dest, len);
}

std::size_t ImageFile::readAfterHeader(std::int64_t pos, std::uint8_t* dest, std::size_t len) {
    if (len > static_cast<std::size_t>(kBlockSize)) {
        return readData(pos, dest, len);
    }
    return read(pos, dest, len);
}
