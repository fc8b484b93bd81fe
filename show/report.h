// What trelk-show finds in one image: the disk table, every track's sector headers, the
// anomalies, and the plan of what trelk would write, with where each byte comes from.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tool/cut_sink.h"

namespace show {

struct SectorEntry {
    std::int64_t pos;  // file position of the sector header
    int c, h, r, n;
    int count;  // sectors in this track, as this header says
    int density, deleted, status;
    int dataSize;
};

struct TrackEntry {
    int index;
    std::int32_t offset;               // track table entry, from the start of the disk
    bool refused;                      // the reader reads nothing from it
    bool capped;                       // the walk went on past the listing's limit
    bool endOfFile;                    // the walk stopped at the end of the file
    std::vector<SectorEntry> sectors;  // in file order, as far as a walk of the track goes
};

struct DiskEntry {
    int index;
    std::int64_t offset;
    std::int32_t size;      // size field
    std::string nameBytes;  // as the reader gives it: up to 16 bytes, up to the first NUL
    std::string name;       // nameBytes as UTF-8 text from Shift_JIS, \xNN for the rest
    int writeProtect;
    int mediaType;
    int tracksPresent;  // nonzero track table entries
    int sameAs;         // an earlier disk at the same offset, whose tracks these are; -1
    std::vector<TrackEntry> tracks;
};

struct Anomaly {
    std::string kind;  // stable key, e.g. "duplicate-id"
    int disk;          // -1: the image as a whole
    int track;         // -1: the disk as a whole
    std::string text;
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
    int landed;  // got, and what the sector that stopped a short run gave before it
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
    bool stale;            // some bytes are not from this disk's reads of this pass
    std::uint64_t digest;  // FNV-1a 64 of the bytes the file gets
};

struct ImageReport {
    std::string path;
    std::int64_t fileSize;
    int diskCount;
    std::vector<DiskEntry> disks;
    std::vector<Anomaly> anomalies;
    std::vector<ReadEntry> reads;
    std::vector<Identification> identifications;
    std::vector<FileEntry> files;
    int recognisedDisks;
};

const char* readName(BufferRead what);
std::uint64_t fnv1a64(const std::uint8_t* data, std::size_t len);

}  // namespace show
