#include "image/image_file.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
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
    lastBrought = -2;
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
    for (Block& b : blocks) {
        if (b.number == number) {
            b.lastUse = ++useClock;
            lastBlock = &b;
            return &b;
        }
    }
    // A miss on the block after the last one brought in: the reads go forward through the
    // file, so this call brings the blocks after it too, up to kAhead that are not cached.
    int most = number == lastBrought + 1 ? kAhead : 1;
    Block* chosen[kAhead] = {};
    iovec parts[kAhead];
    int count = 0;
    for (; count < most; ++count) {
        if (count > 0 && cached(number + count) != nullptr) {
            break;
        }
        Block* victim = nullptr;
        for (Block& b : blocks) {
            if (std::find(chosen, chosen + count, &b) == chosen + count &&
                (victim == nullptr || b.lastUse < victim->lastUse)) {
                victim = &b;
            }
        }
        chosen[count] = victim;
        parts[count] = {victim->bytes, static_cast<std::size_t>(kBlockSize)};
    }
    ssize_t n;
    do {
        n = preadv(fd, parts, count, static_cast<off_t>(number * kBlockSize));
    } while (n < 0 && errno == EINTR);
    ++counts.systemCalls;
    std::int64_t got = n > 0 ? static_cast<std::int64_t>(n) : 0;
    counts.bytesRead += static_cast<std::uint64_t>(got);
    for (int k = 0; k < count; ++k) {
        Block* b = chosen[k];
        std::int64_t length = std::clamp<std::int64_t>(got - k * kBlockSize, 0, kBlockSize);
        // A block cut short, after the first, is left out: read alone, it says where the
        // file ends.
        b->number = k == 0 || length == kBlockSize ? number + k : -1;
        b->length = length;
        b->lastUse = b->number < 0 ? 0 : ++useClock;
    }
    Block* first = chosen[0];
    if (first->length < kBlockSize) {
        // Short: the end of the file, or a call that stopped early; read on alone.
        first->length += static_cast<std::int64_t>(
            readUncached(number * kBlockSize + first->length, first->bytes + first->length,
                         static_cast<std::size_t>(kBlockSize - first->length)));
    }
    lastBrought = number + count - 1;
    first->lastUse = ++useClock;
    lastBlock = first;
    return first;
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
