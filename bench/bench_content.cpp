/*
 * Fills buffers with pseudo-random bytes and then patches chosen positions, so that the pair 0x12
 * 0x00 begins a 256-byte sector, or stands 6 bytes into it, only where a music block was placed on
 * purpose. The bytes depend on the state of the caller's generator, so adding, dropping or
 * reordering calls changes whatever is produced afterwards.
 */
#include "bench/bench_content.h"

#include <algorithm>

namespace bench {

namespace {

bool isSignature(const Bytes& d, std::size_t at) {
    return d.size() > at + 1 && d[at] == 0x12 && d[at + 1] == 0x00;
}

Bytes musicBody(std::size_t length, Rng& rng) {
    Bytes b(length);
    for (std::uint8_t& x : b) {
        x = static_cast<std::uint8_t>(rng.next());
    }
    return b;
}

// Music data never shows a signature at a later block start inside it.
void clearInnerSignatures(Bytes& b, std::size_t from) {
    // Offset 6 is tested as well as 0 because a headed block carries its signature there.
    for (std::size_t at = from; at < b.size(); at += kSectorSize) {
        if (isSignature(b, at)) {
            b[at + 1] = 0x01;
        }
        if (isSignature(b, at + 6)) {
            b[at + 7] = 0x01;
        }
    }
}

}  // namespace

// Of ten equally likely kinds, 0 and 1 give 0xE5, 2 and 3 text, and the other six random bytes,
// eight from each draw.
void fillSector(Bytes& data, Rng& rng) {
    int kind = rng.below(10);
    if (kind < 2) {
        std::fill(data.begin(), data.end(), 0xE5);
    } else if (kind < 4) {
        static const char kText[] = "THE QUICK BROWN FOX JUMPS OVER THE LAZY DOG. 0123456789\r\n";
        std::size_t start = static_cast<std::size_t>(rng.below(sizeof kText - 1));
        for (std::size_t i = 0; i < data.size(); ++i) {
            data[i] = static_cast<std::uint8_t>(kText[(start + i) % (sizeof kText - 1)]);
        }
    } else {
        for (std::size_t i = 0; i < data.size(); i += 8) {
            std::uint64_t v = rng.next();
            for (std::size_t k = 0; k < 8 && i + k < data.size(); ++k) {
                data[i + k] = static_cast<std::uint8_t>(v >> (8 * k));
            }
        }
    }
    // Only the placed blocks may look like music to the scan.
    if (isSignature(data, 0)) {
        data[1] = 0x01;
    }
    if (isSignature(data, 6)) {
        data[7] = 0x01;
    }
}

Bytes wholeBlock(Rng& rng) {
    Bytes b = musicBody(kWholeBlocks * kSectorSize, rng);
    clearInnerSignatures(b, kSectorSize);
    b[0] = 0x12;
    b[1] = 0x00;
    return b;
}

Bytes headedBlock(Rng& rng) {
    // At most one slot long, so that it never reaches the next block's start.
    int length = 64 + rng.below(kWholeBlocks * kSectorSize - 6 - 64 + 1);
    // The length runs from 64 to 4090, so with the 6 header bytes the block is at most 4096.
    Bytes b = musicBody(6 + static_cast<std::size_t>(length), rng);
    clearInnerSignatures(b, kSectorSize);
    b[0] = static_cast<std::uint8_t>(0x20 + rng.below(0x40));  // never 0x12
    b[1] = 0x00;
    // High byte first, header excluded: 4090 is stored as 0x0F 0xFA. Bytes 4 and 5 stay random.
    b[2] = static_cast<std::uint8_t>(length >> 8);
    b[3] = static_cast<std::uint8_t>(length & 0xFF);
    b[6] = 0x12;
    b[7] = 0x00;
    return b;
}

}  // namespace bench
