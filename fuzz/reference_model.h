// The reader's and the tool's rules written out as plainly as possible, over the image's
// bytes in memory: every lookup walks its track from the first record, nothing is cached
// but what a plain walk would find anyway. The harnesses hold D88Image and trelk to it.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>

#include "fuzz/harness_support.h"

namespace trelkfuzz {

// The most work the model does for one input, so that large crafted inputs cost the harness
// little more than the program: records visited, and IDs held for the walks' answers. Past
// either, the model is exhausted: its answers from then on mean nothing, and the harness
// compares nothing more of that input (the program under test still runs in full).
constexpr std::int64_t kModelVisits = 2000000;
constexpr std::int64_t kModelIds = 500000;

// Counts the inputs and those the model gave up on; the counts are printed at exit.
void noteModelInput(bool exhausted);
std::int64_t exhaustedInputs();

class ModelImage {
  public:
    // nullptr closes. The bytes must stay alive while the model uses them.
    bool open(const Bytes* image);
    int getDiskCount() const { return numDisks; }
    bool selectDisk(int index);
    void setSectorRange(int first, int last) {
        firstSector = first;
        lastSector = last;
    }
    const std::string& getDiskName() const { return curDiskName; }
    int getMediaType() const { return curMediaType; }

    int readSector(int track, int c, int h, int r, int n, std::uint8_t* dest, int maxLen);
    int readSectors(int track, int c, int h, int r, int n, std::uint8_t* dest, int total);
    int readTrackIds(int track, std::uint8_t* dest, int room);

    // Whether the budget ran out; it stays out for the model's life (one input).
    bool exhausted() const { return visitsLeft < 0 || idsLeft < 0; }

  private:
    using Walk = std::unordered_map<std::uint32_t, std::int64_t>;

    // Bytes that arrive when len bytes are read at pos; nothing before the file's start.
    std::int64_t copyOut(std::int64_t pos, std::uint8_t* dest, std::int64_t len) const;
    bool trackStart(int track, std::int64_t& start) const;
    const Walk& walkFrom(std::int64_t start);
    // Takes one record visit from the budget; false once it has run out.
    bool visit() { return --visitsLeft >= 0 && idsLeft >= 0; }

    const Bytes* file = nullptr;
    int numDisks = 0;
    int firstSector = 1;
    int lastSector = 16;
    std::int64_t diskOffsets[64] = {};
    std::int64_t curDiskSize = 0;
    std::int64_t curDiskOffset = 0;
    std::int64_t trackOffsets[164] = {};
    int curMediaType = -1;
    std::string curDiskName;
    // Per walk start, the header position of the first record of each ID: a walk that
    // stops at its first match finds exactly that one.
    std::map<std::int64_t, Walk> walks;
    std::int64_t visitsLeft = kModelVisits;
    std::int64_t idsLeft = kModelIds;
};

struct ModelRun {
    std::string out;                     // standard output, byte for byte
    std::map<std::string, Bytes> files;  // what the current directory holds afterwards
    bool exhausted = false;              // the budget ran out: out and files mean nothing
};

// What one run of trelk on this image prints and leaves behind.
ModelRun runModelTool(const Bytes& image);

}  // namespace trelkfuzz
