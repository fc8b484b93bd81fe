#include "tool/music_scan.h"

#include <cstdio>
#include <cstring>

#include "tool/console.h"
#include "tool/output_file.h"
#include "tool/tool_state.h"

namespace {

constexpr int kBlockSize = 256;
// The last block of the buffer is never examined.
constexpr int kScanEnd = 0x59F00;
constexpr int kWholeBlockLength = 4096;
constexpr int kHeadedDataOffset = 6;
constexpr int kMaxHeadedLength = 4095;

bool hasSignature(const std::uint8_t* p) {
    return p[0] == 0x12 && p[1] == 0x00;
}

void writeMusic(int blockStart, int from, int length) {
    char name[16];
    std::snprintf(name, sizeof name, "MUS%02d", musIndex);
    ++musIndex;
    say("cutting ... %5s  adr=%06x\n", name, static_cast<unsigned>(blockStart));
    if (from + length <= kDiskBufferSize) {
        writeOutputFile(name, diskBuffer + from, static_cast<std::size_t>(length));
        return;
    }
    // A block near the end of the buffer gets its full length, padded with zeros.
    static std::uint8_t padded[kWholeBlockLength];
    int inside = kDiskBufferSize - from;
    std::memcpy(padded, diskBuffer + from, static_cast<std::size_t>(inside));
    std::memset(padded + inside, 0, static_cast<std::size_t>(length - inside));
    writeOutputFile(name, padded, static_cast<std::size_t>(length));
}

}  // namespace

void scanDisk(int disk) {
    theImage.selectDisk(disk);
    // Short reads leave the rest of each region as an earlier read left it.
    theImage.setSectorRange(1, 16);
    theImage.readSectors(0, 0, 0, 1, 1, mainRegion, kMainRegionSize);
    theImage.setSectorRange(17, 18);
    theImage.readSectors(0, 0, 0, 17, 1, extraRegion, kExtraRegionSize);

    for (int b = 0; b < kScanEnd; b += kBlockSize) {
        const std::uint8_t* block = diskBuffer + b;
        if (hasSignature(block)) {
            writeMusic(b, b, kWholeBlockLength);
        } else if (hasSignature(block + kHeadedDataOffset)) {
            int length = 256 * block[2] + block[3];  // big-endian, unlike the image
            if (length >= 1 && length <= kMaxHeadedLength) {
                writeMusic(b, b + kHeadedDataOffset, length);
            }
        }
    }
}
