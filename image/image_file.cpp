#include "image/image_file.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "image/image_source.h"

ImageFile::ImageFile() {
    for (int k = 0; k < kBlockCount; ++k) {
        blocks[k].bytes = firstBytes[k];
    }
    close();
}

bool ImageFile::open(const char* path) {
    close();
    // A pipe comes back as the temporary file that holds what it gave.
    int f = image_source::open(path);
    if (f < 0) {
        return false;
    }
    struct stat st;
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
    lastSlot = -1;
    lastBrought = -2;
    stageLength = 0;
    // The slots grown stay, each file starting with as many as it needs.
    capacity = kBlockCount;
    for (int k = 0; k < kMaxBlocks; ++k) {
        numbers[k] = -1;
        blocks[k].length = 0;
        blocks[k].lastUse = 0;
    }
    for (Seen& seen : history) {
        seen = Seen{};
    }
    for (std::uint8_t& h : hint) {
        h = 0;
    }
    misses = 0;
    lateMisses = 0;
}

void ImageFile::missedAgain() {
    if (++lateMisses == kMissesPerBlock) {
        lateMisses = 0;
        grow();
    }
}

bool ImageFile::grow() {
    if (capacity == kMaxBlocks) {
        return false;
    }
    if (capacity == kBlockCount && moreBytes == nullptr) {
        // Mapped apart from the heap, so that giveBack returns it whole; left untouched
        // until a block arrives in it, so unused slots cost no memory.
        void* p =
            mmap(nullptr, kMoreBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED) {
            return false;
        }
        moreBytes = static_cast<std::uint8_t*>(p);
        for (int k = kBlockCount; k < kMaxBlocks; ++k) {
            blocks[k].bytes = moreBytes + (k - kBlockCount) * kBlockSize;
        }
    }
    numbers[capacity] = -1;
    blocks[capacity].lastUse = 0;  // the least recently used: the next miss fills it
    ++capacity;
    return true;
}

void ImageFile::giveBack() {
    for (int k = kBlockCount; k < capacity; ++k) {
        remember(numbers[k], blocks[k].usedAtMiss);
        numbers[k] = -1;
        blocks[k].length = 0;
        blocks[k].lastUse = 0;
    }
    if (lastSlot >= kBlockCount) {
        lastSlot = -1;
    }
    capacity = kBlockCount;
    lateMisses = 0;
    if (moreBytes != nullptr) {
        munmap(moreBytes, kMoreBytes);
        moreBytes = nullptr;
        for (int k = kBlockCount; k < kMaxBlocks; ++k) {
            blocks[k].bytes = nullptr;
        }
    }
}

std::uint8_t* ImageFile::lend() {
    giveBack();
    for (int k = 0; k < kBlockCount; ++k) {
        remember(numbers[k], blocks[k].usedAtMiss);
        numbers[k] = -1;
        blocks[k].length = 0;
        blocks[k].lastUse = 0;
    }
    lastSlot = -1;
    lastBrought = -2;
    return &firstBytes[0][0];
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

int ImageFile::fetch(std::int64_t number) {
    if (lastSlot >= 0 && numbers[lastSlot] == number) {
        return lastSlot;  // reads come in runs from one block
    }
    int hit = cached(number);
    if (hit >= 0) {
        blocks[hit].lastUse = ++useClock;
        blocks[hit].usedAtMiss = misses;
        lastSlot = hit;
        return hit;
    }
    if (missedLately(number)) {
        missedAgain();  // the reads came back to it: the cache may be too small for them
    }
    // A miss on the block after the last one brought in: the reads go forward through the
    // file, so this call brings the blocks after it too, up to kAhead that are not cached.
    int most = number == lastBrought + 1 ? kAhead : 1;
    // The `most` least recently used slots, oldest first and the lower slot first among
    // equals, in one pass.
    int chosen[kAhead] = {};
    int ranked = 0;
    for (int k = 0; k < capacity; ++k) {
        int at = ranked;
        while (at > 0 && blocks[k].lastUse < blocks[chosen[at - 1]].lastUse) {
            --at;
        }
        if (at < most) {
            ranked = std::min(ranked + 1, most);
            std::copy_backward(chosen + at, chosen + ranked - 1, chosen + ranked);
            chosen[at] = k;
        }
    }
    iovec parts[kAhead];
    int count = 0;
    for (; count < most; ++count) {
        if (count > 0 && cached(number + count) >= 0) {
            break;
        }
        int victim = chosen[count];
        remember(numbers[victim], blocks[victim].usedAtMiss);
        parts[count] = {blocks[victim].bytes, static_cast<std::size_t>(kBlockSize)};
    }
    ssize_t n;
    do {
        n = preadv(fd, parts, count, static_cast<off_t>(number * kBlockSize));
    } while (n < 0 && errno == EINTR);
    ++counts.systemCalls;
    std::int64_t got = n > 0 ? static_cast<std::int64_t>(n) : 0;
    counts.bytesRead += static_cast<std::uint64_t>(got);
    for (int k = 0; k < count; ++k) {
        int slot = chosen[k];
        std::int64_t length = std::clamp<std::int64_t>(got - k * kBlockSize, 0, kBlockSize);
        // A block cut short, after the first, is left out: read alone, it says where the
        // file ends.
        numbers[slot] = k == 0 || length == kBlockSize ? number + k : -1;
        hint[(number + k) % kHistory] = static_cast<std::uint8_t>(slot);
        blocks[slot].length = length;
        blocks[slot].lastUse = numbers[slot] < 0 ? 0 : ++useClock;
    }
    Block& first = blocks[chosen[0]];
    if (first.length < kBlockSize) {
        // Short: the end of the file, or a call that stopped early; read on alone.
        first.length += static_cast<std::int64_t>(
            readUncached(number * kBlockSize + first.length, first.bytes + first.length,
                         static_cast<std::size_t>(kBlockSize - first.length)));
    }
    misses += static_cast<std::uint64_t>(count);
    for (int k = 0; k < count; ++k) {
        blocks[chosen[k]].usedAtMiss = misses;
    }
    lastBrought = number + count - 1;
    first.lastUse = ++useClock;
    lastSlot = chosen[0];
    return lastSlot;
}

std::size_t ImageFile::readThroughCache(std::int64_t pos, std::uint8_t* dest, std::size_t len) {
    if (fd < 0 || pos < 0) {
        return 0;
    }
    std::size_t done = 0;
    while (done < len) {
        std::int64_t at = pos + static_cast<std::int64_t>(done);
        const Block* b = &blocks[fetch(at >> kBlockBits)];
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

int ImageFile::cached(std::int64_t number) const {
    if (lastSlot >= 0 && numbers[lastSlot] == number) {
        return lastSlot;  // the block the walk to this sector read last
    }
    int hinted = hint[number % kHistory];
    if (numbers[hinted] == number) {
        return hinted;
    }
    // Without a branch a step, so the compiler can compare several numbers at once.
    int found = -1;
    for (int k = 0; k < capacity; ++k) {
        found = numbers[k] == number ? k : found;
    }
    return found;
}

bool ImageFile::cacheTakes(std::int64_t pos, std::int64_t len) {
    std::int64_t first = pos >> kBlockBits;
    std::int64_t last = (pos + len - 1) >> kBlockBits;
    bool held = true, again = false;
    for (std::int64_t number = first; number <= last; ++number) {
        int slot = cached(number);
        // A block cut short by the end of the file holds all there is.
        if (slot < 0 || (blocks[slot].length < kBlockSize && number < last)) {
            held = false;
            again = again || missedLately(number);
        }
    }
    if (held) {
        return true;
    }
    if (again && capacity < kMaxBlocks) {
        return true;  // the cache grows for such reads: it takes them, and counts the miss
    }
    for (std::int64_t number = first; number <= last; ++number) {
        remember(number, ++misses);
    }
    return false;
}

void ImageFile::stage(std::int64_t pos, std::int64_t len) {
    stageLength = 0;
    if (fd < 0 || pos < 0 || len <= 0 || len > kStageSize) {
        return;
    }
    stageFrom = pos;
    stagedInCache = cacheTakes(pos, len);
    if (stagedInCache) {
        stageLength = len;  // reads of it come from the cache, which brings what it lacks
        return;
    }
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
        if (stagedInCache) {
            return read(pos, dest, len);
        }
        std::memcpy(dest, staged + (pos - stageFrom), len);
        return len;
    }
    if (cacheTakes(pos, static_cast<std::int64_t>(len))) {
        return read(pos, dest, len);
    }
    return readUncached(pos, dest, len);
}
