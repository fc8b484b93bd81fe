// The reader's rules written out as a plain walk over the file's bytes in memory, for
// holding D88Image to it: every lookup walks its track from the first record.
#pragma once

#include <cstdint>
#include <map>
#include <unordered_map>

#include "tests/builder/d88_builder.h"

namespace d88test {

class PlainWalk {
  public:
    explicit PlainWalk(const Bytes& file);
    int diskCount() const { return disks; }
    // False, with no disk current, outside 0 to diskCount() - 1.
    bool selectDisk(int index);
    void setSectorRange(int first, int last) {
        firstSector = first;
        lastSector = last;
    }
    // The file position of a track's first record; -1 when reads refuse the track.
    std::int64_t trackStart(int track) const;
    int readSector(int track, int c, int h, int r, int n, std::uint8_t* dest, int maxLen);
    int readSectors(int track, int c, int h, int r, int n, std::uint8_t* dest, int total);
    // The header position of the record a lookup from `start` finds; -1 when none.
    std::int64_t find(std::int64_t start, std::uint32_t id);

  private:
    using FirstRecords = std::unordered_map<std::uint32_t, std::int64_t>;
    const FirstRecords& walk(std::int64_t start);

    const Bytes& file;
    int disks = 0;
    std::int64_t diskOffsets[64] = {};
    std::int64_t diskOffset = -1;
    std::int64_t diskSize = 0;
    std::int64_t trackOffsets[164] = {};
    int firstSector = 1;
    int lastSector = 16;
    // Per start, where each ID first stands on its walk: a lookup stops at its first match.
    std::map<std::int64_t, FirstRecords> walks;
};

}  // namespace d88test
