#include "image/d88_image.h"

#include <cstring>

bool D88Image::open(const char* path) {
    imageFile.close();
    plan.clear();
    planPending = false;
    for (WalkMemo& memo : memos) {
        memo.start = -1;
    }
    numDisks = 0;
    if (path == nullptr) {
        curMediaType = -1;
        return true;
    }
    if (!imageFile.open(path)) {
        return false;
    }
    std::int64_t offset = 0;
    while (numDisks < d88::kMaxDisks) {
        diskOffsets[numDisks] = offset;
        // Past the cache: a disk's header is read again when the disk is selected, and 64
        // headers' blocks would push out the blocks a disk's reads are about to use.
        std::uint8_t header[d88::kDiskHeaderSize];
        if (imageFile.readUncached(offset, header, sizeof header) < sizeof header) {
            break;  // a short piece after the last disk is not an error
        }
        // Not validated: a size of 0 counts the same disk again.
        offset += readLe32(header + d88::kDiskSizeOffset);
        ++numDisks;
    }
    return true;
}

bool D88Image::selectDisk(int index) {
    if (!imageFile.isOpen()) {
        return false;
    }
    // With offset -1 and size 0, trackStartIn refuses every track, even though trackOffsets keeps
    // its old entries.
    curDiskOffset = -1;
    curDiskSize = 0;
    curMediaType = -1;
    std::memset(curDiskName, 0, sizeof curDiskName);
    if (index < 0 || index >= numDisks) {
        return false;
    }
    curDiskOffset = diskOffsets[index];
    std::uint8_t header[d88::kDiskHeaderSize] = {};
    imageFile.read(curDiskOffset, header, sizeof header);
    d88::readTrackTable(header, trackOffsets);
    curMediaType = header[d88::kMediaTypeOffset];
    curDiskSize = readLe32(header + d88::kDiskSizeOffset);
    // A name filling all 16 bytes has no terminator; the cleared 17th byte supplies it.
    for (int i = 0; i < d88::kDiskNameLength && header[d88::kDiskNameOffset + i] != 0; ++i) {
        curDiskName[i] = static_cast<char>(header[d88::kDiskNameOffset + i]);
    }
    return true;
}

void D88Image::setSectorRange(int first, int last) {
    firstSector = first;
    lastSector = last;
}
