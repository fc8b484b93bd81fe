// What the two passes report as they go. trelk prints and writes each file; trelk-show
// records the same events to lay out the plan. The passes decide everything; a sink
// only sees what they decided.
#pragma once

#include <cstdint>

#include "image/sector_run.h"

// The reads that fill diskBuffer, in the order a disk's passes make them.
enum class BufferRead { kIdentification, kDemoSys, kFmdrv, kMainRegion, kExtraRegion };

// A file that lies at a fixed place on the first disk of the set.
struct FixedFile {
    const char* name;
    SectorRun run;     // its length is skip + length
    int skip, length;  // bytes of the run dropped, then written
};

enum class MusicKind { kWhole, kHeaded };

struct MusicFile {
    const char* name;  // "MUS%02d" with the number
    int number;        // musIndex it was given
    MusicKind kind;    //
    int blockStart;    // diskBuffer offset of the signature's block, as printed
    int dataStart;     // diskBuffer offset of the file's first byte
    int length;        // bytes the file gets, padded with zeros past the buffer's end
};

struct CutSink {
    // A read into diskBuffer + offset asked for `requested` bytes; the reader counted `got`.
    // run is the run of sectors read, nullptr for the one-sector identification read.
    // Optional: trelk passes nullptr.
    void (*bufferRead)(int disk, BufferRead what, const SectorRun* run, int offset, int requested,
                       int got);
    // After the identification read, whether byte 15 marks the first disk of the set.
    void (*identified)(int disk, bool recognised);
    // data holds file.length bytes.
    void (*fixedFile)(int disk, const FixedFile& file, const std::uint8_t* data);
    void (*musicFile)(int disk, const MusicFile& music, const std::uint8_t* data);
};

inline void reportRead(const CutSink& sink, int disk, BufferRead what, const SectorRun* run,
                       int offset, int requested, int got) {
    if (sink.bufferRead != nullptr) {
        sink.bufferRead(disk, what, run, offset, requested, got);
    }
}
