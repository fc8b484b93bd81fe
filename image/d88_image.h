// D88Image: reads the disks of a D88 floppy image file. It never writes to the file
// and prints nothing; every operation reports through its result.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <vector>

#include "image/d88_format.h"
#include "image/image_file.h"
#include "image/read_plan.h"
#include "image/sector_header.h"
#include "image/sector_run.h"
#include "image/walk_memo.h"

// One record of a track's listing: where its header lies and the header's bytes.
struct TrackRecord {
    std::int64_t pos;
    std::uint8_t header[d88::kSectorHeaderSize];
};

// Where a listing walk first meets a record that an earlier walk of the same listing lists.
struct ListingJoin {
    int earlier = -1;              // that walk's index; -1: it meets none, and both steps are 0
    std::int64_t step = 0;         // the record's place in this walk, from 0
    std::int64_t earlierStep = 0;  // and in the earlier one
};

class D88Image {
  public:
    D88Image() = default;
    D88Image(const D88Image&) = delete;
    D88Image& operator=(const D88Image&) = delete;

    // open(nullptr) closes the image. A path is opened for reading and its disks
    // counted; false when it cannot be read as a file. An earlier file is closed first.
    bool open(const char* path);
    int getDiskCount() const { return numDisks; }
    // File offset of a counted disk's header; -1 outside 0 to getDiskCount() - 1.
    std::int64_t getDiskOffset(int index) const {
        return index >= 0 && index < numDisks ? diskOffsets[index] : -1;
    }
    bool selectDisk(int index);
    // Where a run of sectors moves on to the next track: after `last`, at `first`.
    void setSectorRange(int first, int last);
    const char* getDiskName() const { return curDiskName; }
    int getMediaType() const { return curMediaType; }

    // Copies at most maxLen data bytes of one sector; returns how many arrived, 0 when
    // the sector is not found.
    int readSector(int track, int c, int h, int r, int n, std::uint8_t* dest, int maxLen);
    // Reads total bytes of consecutive sectors from the given one on; returns the bytes
    // read in whole pieces, stopping at the first sector that cannot be read in full.
    int readSectors(int track, int c, int h, int r, int n, std::uint8_t* dest, int total);
    // Where readSectors with these arguments takes data from: the header position of each
    // sector that gives it bytes, into dest, up to `room` of them, the sector that stops a
    // short run included when it gives some. Returns how many. Reads no data.
    int findRunRecords(int track, int c, int h, int r, int n, int total, std::int64_t* dest,
                       int room);
    // Writes C, H, R, N of each sector of a track into dest; returns the bytes written.
    int readTrackIds(int track, std::uint8_t* dest, int room);

    // Answers, in one sweep of the file, every lookup that these runs can make on any disk;
    // a later lookup outside them walks its track. Replaces the plan of an earlier call.
    // The plan is made when the first lookup walks further than a short walk
    // (ReadPlan::kShortWalk): until then every lookup has walked only a short way.
    void planRuns(const SectorRun* runs, int count);

    // The file position of a track's first record on the current disk; -1 when reads
    // refuse the track.
    std::int64_t getTrackStart(int track) const { return trackStart(track); }
    // The records of a track as readTrackIds lists them, at most `room` of them; returns
    // how many.
    int readTrackRecords(int track, TrackRecord* dest, int room);
    // For listing walks (as readTrackIds walks) from these file positions, in listing
    // order (-1: none), where each first meets a record that an earlier one lists, each
    // listing at most `cap` records of its own. One sweep of the file.
    void findListingJoins(const std::int64_t* starts, int count, int cap, ListingJoin* joins);

    // What the reader has done since it was made: headers, probes, reads of the file.
    WorkCounts getWorkCounts() const { return imageFile.work(); }

    // Whether the open image is the file with this device and inode.
    bool isSameFile(dev_t device, ino_t inode) const { return imageFile.isSameFile(device, inode); }

  private:
    // The file position of a track's first record, or -1 when the track is refused.
    std::int64_t trackStart(int track) const;
    // Plans the runs handed to planRuns.
    void makePlan();
    // Stages the data of the planned sectors at the front of this run that lie one after
    // the other in the file.
    void stageAhead(const SectorRun& rest);
    // At most maxLen bytes of the data of the record found; 0 when none was. `walked`:
    // a walk found it, having just read its header through the cache.
    int readFound(const ReadPlan::Answer& found, bool walked, std::uint8_t* dest, int maxLen);
    // The walk's first record with this ID; false when it has none. `walked` tells
    // whether a walk found it rather than the plan.
    // The track (0 to kTrackCount - 1) picks the memo.
    bool findSector(int track, std::int64_t start, std::uint32_t id, ReadPlan::Answer& found,
                    bool& walked);
    // findSector's lookup of the record right after the kept ones, as a run asks for the
    // sector after the one it found: the memo's records all plain and none with the ID, a
    // walk goes straight to it. False, having counted nothing, when it does not answer.
    bool findNext(int track, std::int64_t start, std::uint32_t id, ReadPlan::Answer& found);
    // The same for a run's next sectors on the memo's track (memoOf), their data
    // too, R after R from this ID, at most `most` of them: piece bytes of each into dest, as
    // long as each one's header and those bytes lie in the block read last and it holds
    // them all. Returns how many it read; it has done nothing for the one it stops at.
    int readFollowing(WalkMemo& memo, std::uint32_t id, int most, int piece, std::uint8_t* dest);
    // The track's memo, emptied first when it was kept for another start.
    WalkMemo& memoOf(int track, std::int64_t start);
    // The rest of findSector: the walk from the kept records on.
    bool walkTrack(int track, std::int64_t start, std::uint32_t id, ReadPlan::Answer& found,
                   bool& walked);
    // The track's records as a listing walks them, up to `most`: their IDs, 4 bytes each,
    // and their records, into whichever is given.
    int listTrack(int track, int most, std::uint8_t* ids, TrackRecord* records);

    ImageFile imageFile;
    int numDisks = 0;
    int firstSector = 1;
    int lastSector = 16;
    std::int64_t diskOffsets[d88::kMaxDisks] = {};  // 64-bit: sums of size fields never overflow
    std::int32_t curDiskSize = 0;
    std::int64_t curDiskOffset = 0;
    std::int32_t trackOffsets[d88::kTrackCount] = {};
    int curMediaType = -1;
    char curDiskName[d88::kDiskNameLength + 1] = {};
    ReadPlan plan;
    std::vector<SectorRun> pendingRuns;  // handed to planRuns and not planned yet
    bool planPending = false;
    // The first records of each track's last walk, by track number (image/walk_memo.h).
    WalkMemo memos[d88::kTrackCount];
};
