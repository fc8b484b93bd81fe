// What trelk-show finds in one image: the disk table, each track's sector headers as the
// reader walks them, the anomalies, and the plan of what trelk would write, with where
// each byte comes from. Tracks, anomalies and files are handed on one at a time.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "image/d88_format.h"
#include "image/d88_image.h"
#include "image/sector_header.h"
#include "tool/cut_sink.h"

namespace show {

// The most records listed for one walk of its own; one more is read to know whether the
// walk really goes on.
constexpr int kMaxListedRecords = 128;

struct SectorEntry {
    std::int64_t pos;  // file position of the sector header
    int c, h, r, n;
    int count;  // sectors in this track, as this header says
    int density, deleted, status;
    int dataSize;
    bool empty;  // all 16 header bytes are zero: no sector, and no data follows
};

// The fields of the entry that a walk's rule reads, for recordTurn.
inline SectorHeader walkFields(const SectorEntry& s) {
    return {sectorId(static_cast<std::uint32_t>(s.c), static_cast<std::uint32_t>(s.h),
                     static_cast<std::uint32_t>(s.r), static_cast<std::uint32_t>(s.n)),
            s.count, s.dataSize};
}

struct DiskEntry {
    int index;
    std::int64_t offset;
    std::int32_t size;      // size field
    std::string nameBytes;  // as the reader gives it: up to 16 bytes, up to the first NUL
    std::string name;       // nameBytes as UTF-8 text from Shift_JIS, \xNN for the rest
    int writeProtect;
    int mediaType;
    int tracksPresent;  // nonzero entries of the track table
    int sameAs;         // an earlier disk at the same offset, whose tracks these are; -1
    // The run of consecutive disks that repeat the same disk, as a chain of size fields of
    // 0 makes them: told once, on its first disk. Both are the disk's own index otherwise.
    int runFirst, runLast;
    // Entries of the track table: fewer than kTrackCount when the first track starts
    // inside the header on an entry boundary; the entries from there on are its data.
    int tableLength;
    std::int32_t trackOffsets[d88::kTrackCount];
    std::int64_t trackStarts[d88::kTrackCount];  // the reader's; -1 where it refuses
    // An entry whose start lies inside the records of another track of the disk, not on
    // one of their starts: that track; -1 for a track of its own. Set by readDiskFacts.
    int strayIn[d88::kTrackCount];
    // Where each track's records should end: the next track's start, else the disk's end
    // (entries past the table and stray entries start no track).
    std::int64_t trackBoundary[d88::kTrackCount];
    bool boundaryIsDiskEnd[d88::kTrackCount];
};

// Whether entry t of the disk's track table is a track: inside the table, and not 0.
inline bool isTrack(const DiskEntry& d, int t) {
    return t < d.tableLength && d.trackOffsets[t] != 0;
}

// The size field as its 32 bits say it; the reader takes it as signed (DiskEntry::size).
inline std::uint32_t sizeFieldBits(const DiskEntry& d) {
    return static_cast<std::uint32_t>(d.size);
}

// Why a disk has no bytes of its own to digest, or nullptr when it has: a size field
// below a header (negative ones included) counts not even the header.
inline const char* noDigestReason(const DiskEntry& d) {
    return d.size < d88::kDiskHeaderSize ? "its size field is smaller than a disk header" : nullptr;
}

// Where a walk meets records that an earlier walk of the listing lists.
struct TrackJoin {
    int disk = -1;  // -1: it meets none
    int track = -1;
    std::int64_t record = 0;  // that record's place in the earlier walk
    std::int64_t step = 0;    // and in this one
};

// One track as a walk of the reader's listing takes it.
struct TrackView {
    int index;
    std::int32_t offset;  // track table entry, from the start of the disk
    bool refused;         // the reader reads nothing from it
    int walked;           // records of its walk read, at most kMaxListedRecords
    bool pastCap;         // the walk has a record past them
    bool endOfFile;       // the walk stopped at a header cut off by the end of the file
    TrackJoin join;
    int listed;  // records the listing shows: up to the join, else all walked
    SectorEntry sectors[kMaxListedRecords];
};

// The same note on consecutive tracks of a disk is one anomaly.
struct Anomaly {
    const char* kind;  // stable key, e.g. "duplicate-id"
    int disk;          // -1: the image as a whole
    int firstTrack;    // -1: the disk as a whole
    int lastTrack;
    std::string text;
    int lastDisk = -1;  // a note on a run of disks, disk to lastDisk; -1: on one disk
};

// Consecutive present tracks of a disk whose walks take the same layout. sectors counts
// the records that are not empty (an all-zero header with no data).
struct GeometryGroup {
    int firstTrack, lastTrack;
    int tracks;      // present tracks in the range
    int sectors;     // per track
    int sectorSize;  // 128 << N of them all; 0 when they differ, or when there are none
    int encoding;    // kMfm, kFm, or kMixed (both, or a density of no known meaning)
};

enum { kMfm, kFm, kMixed };

// What a walk of every track of a disk shows, before anything is written.
struct DiskFacts {
    std::vector<GeometryGroup> geometry;
    std::int64_t sectors = 0;  // records listed that are not empty
    std::int64_t crcErrors = 0, missingMarks = 0, deleted = 0, unknownMarks = 0;
    bool trelkLayout = false;  // some record has the size and a sector number trelk reads
    bool plausible = false;    // some track walks to a plausible sector header
    bool reachesEnd = false;   // some walk is cut off by the end of the file
};

// A D88 image, a damaged one (what is wrong and how much), or a file that is not one
// (what it is, where that can be told).
enum class VerdictKind { kSound, kDamaged, kForeign };

struct VerdictReason {
    const char* key;  // short and stable: "truncated", "gzip", "no-track"
    std::string text;
};

struct Verdict {
    VerdictKind kind = VerdictKind::kSound;
    std::vector<VerdictReason> reasons;  // none for a sound image; the first is the chief
    bool d88() const { return kind != VerdictKind::kForeign; }
};

struct ImageListing {
    std::string path;       // as the outputs name it
    std::string source;     // where its bytes are read: the path, or a gzip'd file's content
    bool unpacked = false;  // it is the content of the gzip'd file at path
    std::int64_t fileSize;
    int diskCount;
    std::vector<DiskEntry> disks;
    // Every present track of each disk not counted before, in listing order.
    struct Walk {
        int disk, track;
    };
    std::vector<Walk> walks;
    std::vector<ListingJoin> joins;  // one per walk
    std::vector<int> walkOf;         // disk * kTrackCount + track: its walk, -1 for none
    std::vector<DiskFacts> facts;    // by disk; a disk counted again has the first's
    Verdict verdict;
    int onlyDisk = -1;   // --disk: the one disk listed; -1 for all
    bool asD88 = false;  // --as-d88: a file that is not a D88 image is listed all the same
};

// Where bytes of diskBuffer came from. pass 0: never written since the run began (zero).
struct Origin {
    int pass;
    int disk;
    BufferRead what;
};

struct Span {
    int offset;  // in diskBuffer
    int length;
    bool padding;  // past the end of diskBuffer: zeros
    Origin origin;
};

inline bool readBy(const Origin& o, int pass, int disk) {
    return o.pass == pass && o.disk == disk;
}

// Read from this disk in this pass: neither padding nor left over from elsewhere.
inline bool isFresh(const Span& s, int pass, int disk) {
    return !s.padding && readBy(s.origin, pass, disk);
}

struct ReadEntry {
    int pass, disk;
    BufferRead what;
    int offset, requested, got;
    int landed;     // got, and what the sector that stopped a short run gave before it
    SectorRun run;  // the sectors read; the identification read takes one of them
};

struct Identification {
    int disk;
    int got;     // bytes the identification read counted
    int idByte;  // diskBuffer byte 15 after it
    Origin idByteOrigin;
    bool recognised;
};

struct FileEntry {
    std::string name;
    int pass, disk;
    bool music;
    // fixed files
    const FixedFile* fixed;
    int readGot;     // bytes the run of sectors counted
    int readLanded;  // and with what the sector that stopped it gave
    // music files
    MusicKind kind;
    int number, blockStart;
    int dataStart, length;  // in diskBuffer
    std::vector<Span> parts;
    bool stale;  // some bytes are not from this disk's reads of this pass
    // The bytes the file gets, `length` of them; valid only while the file is handed on.
    const std::uint8_t* data;
};

// What the summary counts of the plan.
struct PlanTotals {
    int files = 0, music = 0, stale = 0;
    std::vector<int> recognised;  // disks, in order
    bool anySector17 = false;     // some identification read counted a byte
    // --disk: the disk the summary counts (set before the plan is made); -1 for all.
    int scope = -1;
    int scopeFiles = 0, scopeMusic = 0, scopeStale = 0;
};

const char* readName(BufferRead what);

}  // namespace show
