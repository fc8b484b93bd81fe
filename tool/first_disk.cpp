#include "tool/first_disk.h"

#include "tool/tool_state.h"

const FixedFile kDemoSys = {"DEMO.SYS", kDemoSysRun, 6, 2610};
const FixedFile kFmdrv = {"FMDRV", kFmdrvRun, 0, 3840};
static_assert(kDemoSysRun.length == 6 + 2610 && kFmdrvRun.length == 0 + 3840);

namespace {

// Reads the file's run into the start of diskBuffer; the file gets `length` bytes of it
// from byte `skip` on.
void extractFile(int disk, const FixedFile& f, BufferRead what, const CutSink& sink) {
    // A short read is not checked: the rest of the file is what diskBuffer held.
    const SectorRun& run = f.run;
    int got = theImage.readSectors(run.track, run.c, run.h, run.r, run.n, diskBuffer, run.length);
    reportRead(sink, disk, what, &run, 0, run.length, got);
    sink.fixedFile(disk, f, diskBuffer + f.skip);
}

}  // namespace

void recognizeDisk(int disk, const CutSink& sink) {
    theImage.selectDisk(disk);
    // The identification read ignores the range; DEMO.SYS, read next, runs in it.
    theImage.setSectorRange(kDemoSysRun.firstSector, kDemoSysRun.lastSector);
    // A missing identification sector leaves the byte tested below as it was.
    const SectorRun& id = kIdentificationRun;
    int got = theImage.readSector(id.track, id.c, id.h, id.r, id.n, diskBuffer, id.length);
    reportRead(sink, disk, BufferRead::kIdentification, nullptr, 0, id.length, got);
    bool recognised = diskBuffer[kIdByte] == kFirstDiskMark;
    sink.identified(disk, recognised);
    if (!recognised) {
        return;
    }
    extractFile(disk, kDemoSys, BufferRead::kDemoSys, sink);
    theImage.setSectorRange(kFmdrvRun.firstSector, kFmdrvRun.lastSector);
    extractFile(disk, kFmdrv, BufferRead::kFmdrv, sink);
}
