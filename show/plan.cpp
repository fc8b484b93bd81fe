#include "show/plan.h"

#include <cstring>

#include "show/provenance.h"
#include "tool/first_disk.h"
#include "tool/passes.h"
#include "tool/sector_runs.h"
#include "tool/tool_state.h"

namespace show {

namespace {

// The sink has no context pointer; one plan is made at a time.
const PlanListener* listener = nullptr;
PlanTotals* totals = nullptr;
Provenance* provenance = nullptr;
ReadEntry lastRead;  // the read a fixed file comes from

int passOf(BufferRead what) {
    return what == BufferRead::kMainRegion || what == BufferRead::kExtraRegion ? 2 : 1;
}

// How many bytes a short run really put into the buffer. A run stops at the first sector
// it cannot read in full, but what that sector did give has landed after the counted
// bytes. The run is made twice more, into scratch buffers of different fill: the bytes
// it writes are the same in both. The sector range of the run is still in force.
int landedBytes(const SectorRun& run, int requested, int got) {
    static std::uint8_t zeros[kDiskBufferSize], ones[kDiskBufferSize];
    std::memset(zeros, 0x00, static_cast<std::size_t>(requested));
    std::memset(ones, 0xFF, static_cast<std::size_t>(requested));
    theImage.readSectors(run.track, run.c, run.h, run.r, run.n, zeros, requested);
    theImage.readSectors(run.track, run.c, run.h, run.r, run.n, ones, requested);
    int landed = got;
    while (landed < requested && zeros[landed] == ones[landed]) {
        ++landed;
    }
    return landed;
}

void bufferRead(int disk, BufferRead what, const SectorRun* run, int offset, int requested,
                int got) {
    int landed = run != nullptr && got < requested ? landedBytes(*run, requested, got) : got;
    lastRead = {passOf(what), disk, what,   offset,
                requested,    got,  landed, run != nullptr ? *run : kIdentificationRun};
    provenance->fill(offset, landed, {passOf(what), disk, what});
    listener->read(lastRead);
}

// Always right after the disk's identification read.
void identified(int disk, bool recognised) {
    int got = lastRead.got;
    if (recognised) {
        totals->recognised.push_back(disk);
    }
    totals->anySector17 = totals->anySector17 || got > 0;
    listener->identified({disk, got, diskBuffer[kIdByte], provenance->at(kIdByte), recognised});
}

// Fresh: every byte came from this disk's reads of the pass that cuts the file.
bool isStale(const std::vector<Span>& parts, int pass, int disk) {
    for (const Span& s : parts) {
        if (!isFresh(s, pass, disk)) {
            return true;
        }
    }
    return false;
}

// Where the bytes came from, for either pass's file.
void addFile(FileEntry& e, const std::uint8_t* data) {
    e.parts = provenance->of(e.dataStart, e.length);
    e.stale = isStale(e.parts, e.pass, e.disk);
    e.data = data;
    ++totals->files;
    totals->music += e.music;
    totals->stale += e.stale;
    if (e.disk == totals->scope) {
        ++totals->scopeFiles;
        totals->scopeMusic += e.music;
        totals->scopeStale += e.stale;
    }
    listener->file(e);
}

void fixedFile(int disk, const FixedFile& file, const std::uint8_t* data) {
    FileEntry e = {};
    e.name = file.name;
    e.pass = 1;
    e.disk = disk;
    e.fixed = &file;
    e.readGot = lastRead.got;
    e.readLanded = lastRead.landed;
    e.dataStart = file.skip;
    e.length = file.length;
    addFile(e, data);
}

void musicFile(int disk, const MusicFile& music, const std::uint8_t* data) {
    FileEntry e = {};
    e.name = music.name;
    e.pass = 2;
    e.disk = disk;
    e.music = true;
    e.kind = music.kind;
    e.number = music.number;
    e.blockStart = music.blockStart;
    e.dataStart = music.dataStart;
    e.length = music.length;
    addFile(e, data);
}

constexpr CutSink kPlanSink = {bufferRead, identified, fixedFile, musicFile};

}  // namespace

void makePlan(const PlanListener& planListener, PlanTotals& planTotals, bool again) {
    Provenance origins;
    listener = &planListener;
    totals = &planTotals;
    provenance = &origins;
    totals->files = totals->music = totals->stale = 0;
    totals->scopeFiles = totals->scopeMusic = totals->scopeStale = 0;
    totals->recognised.clear();
    totals->anySector17 = false;
    lastRead = {};
    std::memset(diskBuffer, 0, sizeof diskBuffer);
    runPasses(kPlanSink, again);
    listener = nullptr;
    totals = nullptr;
    provenance = nullptr;
}

const char* readName(BufferRead what) {
    switch (what) {
        case BufferRead::kIdentification:
            return "sector 17";
        case BufferRead::kDemoSys:
            return "DEMO.SYS";
        case BufferRead::kFmdrv:
            return "FMDRV";
        case BufferRead::kMainRegion:
            return "sectors 1-16";
        case BufferRead::kExtraRegion:
            return "sectors 17-18";
    }
    return "?";
}

}  // namespace show
