/*
 * Fills diskBuffer from one disk with two reads, then walks it in 256-byte blocks and hands the
 * sink a numbered file for each signature it accepts. musIndex runs on from call to call, so the
 * numbers depend on the order of disks and blocks.
 */
#include "tool/music_scan.h"

#include <cstdio>
#include <cstring>

#include "tool/sector_runs.h"
#include "tool/tool_state.h"

namespace {

bool hasSignature(const std::uint8_t* p) {
    return p[0] == 0x12 && p[1] == 0x00;
}

void cutMusic(int disk, MusicKind kind, int blockStart, int from, int length, const CutSink& sink) {
    char name[16];
    std::snprintf(name, sizeof name, "MUS%02d", musIndex);
    // music.name points into this call's stack, so a sink that keeps the event must copy the text.
    MusicFile music = {name, musIndex, kind, blockStart, from, length};
    ++musIndex;
    if (from + length <= kDiskBufferSize) {
        sink.musicFile(disk, music, diskBuffer + from);
        return;
    }
    // A block near the end of the buffer gets its full length, padded with zeros.
    static std::uint8_t padded[kWholeBlockLength];
    // For the last block scanned, 0x59E00, a whole file has 512 bytes inside the buffer and gets
    // 3584 zeros.
    int inside = kDiskBufferSize - from;
    std::memcpy(padded, diskBuffer + from, static_cast<std::size_t>(inside));
    std::memset(padded + inside, 0, static_cast<std::size_t>(length - inside));
    sink.musicFile(disk, music, padded);
}

void readRegion(int disk, BufferRead what, const SectorRun& run, int offset, const CutSink& sink) {
    theImage.setSectorRange(run.firstSector, run.lastSector);
    int got = theImage.readSectors(run.track, run.c, run.h, run.r, run.n, diskBuffer + offset,
                                   run.length);
    reportRead(sink, disk, what, &run, offset, run.length, got);
}

}  // namespace

void scanDisk(int disk, const CutSink& sink) {
    theImage.selectDisk(disk);
    // Short reads leave the rest of each region as an earlier read left it.
    readRegion(disk, BufferRead::kMainRegion, kMainRegionRun, 0, sink);
    readRegion(disk, BufferRead::kExtraRegion, kExtraRegionRun, kMainRegionSize, sink);

    for (int b = 0; b < kScanEnd; b += kScanBlockSize) {
        const std::uint8_t* block = diskBuffer + b;
        if (hasSignature(block)) {
            cutMusic(disk, MusicKind::kWhole, b, b, kWholeBlockLength, sink);
        } else if (hasSignature(block + kHeadedDataOffset)) {
            // Bytes 0x01 0x80 give 384. A length of 0 or above 4095 cuts nothing and uses up no
            // number.
            int length = 256 * block[2] + block[3];  // big-endian, unlike the image
            if (length >= 1 && length <= kMaxHeadedLength) {
                cutMusic(disk, MusicKind::kHeaded, b, b + kHeadedDataOffset, length, sink);
            }
        }
    }
}
