// Layout shared by the crafted families: disk 0's header at offset 0, then the records, then
// the 1,440 sectors the tool asks for (tracks 0 to 79, sectors 1 to 18, in that order), then
// the other disk headers. Either one header of size 0, which the disk table counts 63
// times and whose track entries point back into disk 0's records, or 63 headers of their
// own with distinct track tables. Those headers have empty names, so a walk that runs
// into one meets a count of 0 there. Fillers carry IDs the tool never asks for (H of 2 or
// more), each one distinct.
//
// A walk ends at step i of a record whose count is i + 1; every count is chosen from the
// steps at which the walks of the family reach that record, so that only the records
// meant to end walks do.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <set>
#include <vector>

#include "bench/bench_content.h"

namespace bench {

constexpr std::int64_t kDiskHeader = 0x2B0;
constexpr int kTracks = 164;
constexpr int kToolTracks = 80;
constexpr int kSectors = 18;
constexpr int kTargets = kToolTracks * kSectors;
constexpr std::int64_t kRecordHeader = 16;
constexpr std::int64_t kTargetRecord = kRecordHeader + kSectorSize;
constexpr std::int64_t kTargetBytes = kTargets * kTargetRecord;
constexpr int kDisks = 64;
constexpr std::int64_t kLastCountedStep = 0xFFFE;  // no count ends a walk at a later step
constexpr int kMaxData = 0xFFFF;
constexpr int kCountOffset = 0x04, kDataSizeOffset = 0x0E;
constexpr int kDiskSizeOffset = 0x1C, kTrackTableOffset = 0x20;

using Starts = std::array<std::int64_t, kTracks>;  // file offset of each track's start; 0 absent

[[noreturn]] void layoutBug(const char* what);

// The count of a record that walks reach at steps lo to hi and that must end none of them.
int passCount(std::int64_t lo, std::int64_t hi);

struct Image {
    Bytes bytes;
    std::uint32_t serial = 0;

    void ensure(std::int64_t end);
    void header(std::int64_t at, const std::uint8_t id[4], int count, int dataSize);
    // The serial number spread over C, R and N, with H from 2 to 254.
    void filler(std::int64_t at, int count, int dataSize);
    void diskHeader(std::int64_t at, std::int64_t size, const Starts& starts);
};

// The data of the sectors the tool asks for, in their order: the same sequence every time,
// a music block on track 8, sectors 1 to 16, and the first disk's identification byte.
std::vector<Bytes> targetContents();
// The ID of sector j of them; an absent one gets an H that is never asked for.
void targetId(int j, bool absent, std::uint8_t id[4]);

// The sectors the tool asks for, with the content of the hostile image's, so that a run
// that finds them all writes the same files. A walk reaches sector j of them at a step
// from firstLo + j to firstHi + j; `cuts` gives the count of the sectors that end walks;
// the sectors in `absent` get an H that is never asked for. Returns where they end.
std::int64_t putTargets(Image& im, std::int64_t at, std::int64_t firstLo, std::int64_t firstHi,
                        const std::map<int, int>& cuts = {}, const std::set<int>& absent = {});

// Disk 0 up to `repeatAt`, then a header of size 0 that the disk table counts 63 times.
void repeatDisk(Image& im, std::int64_t repeatAt, const Starts& first, const Starts& repeated);

// Disk 0 up to `headersAt`, then 63 headers with their own track tables.
void distinctDisks(Image& im, std::int64_t headersAt, const std::vector<Starts>& starts);

Starts allAt(std::int64_t at);

}  // namespace bench
