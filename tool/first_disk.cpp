#include "tool/first_disk.h"

#include "tool/tool_state.h"

const FixedFile kDemoSys = {"DEMO.SYS", 1, 16, 3, 1, 1, 9, 1, 6, 2610};
const FixedFile kFmdrv = {"FMDRV", 17, 18, 1, 0, 1, 17, 1, 0, 3840};

namespace {

// Reads skip + length bytes of consecutive sectors into the start of diskBuffer; the
// file gets `length` of them from byte `skip` on.
void extractFile(int disk, const FixedFile& f, BufferRead what, const CutSink& sink) {
    // A short read is not checked: the rest of the file is what diskBuffer held.
    SectorRun run = {f.track, f.c, f.h, f.r, f.n, f.firstSector, f.lastSector};
    int got =
        theImage.readSectors(run.track, run.c, run.h, run.r, run.n, diskBuffer, f.skip + f.length);
    reportRead(sink, disk, what, &run, 0, f.skip + f.length, got);
    sink.fixedFile(disk, f, diskBuffer + f.skip);
}

}  // namespace

void recognizeDisk(int disk, const CutSink& sink) {
    theImage.selectDisk(disk);
    // The identification read ignores the range; DEMO.SYS, read next, runs in it.
    theImage.setSectorRange(kDemoSys.firstSector, kDemoSys.lastSector);
    // A missing identification sector leaves the byte tested below as it was.
    int got = theImage.readSector(kIdTrack, kIdC, kIdH, kIdR, kIdN, diskBuffer, kIdReadLength);
    reportRead(sink, disk, BufferRead::kIdentification, nullptr, 0, kIdReadLength, got);
    bool recognised = diskBuffer[kIdByte] == kFirstDiskMark;
    sink.identified(disk, recognised);
    if (!recognised) {
        return;
    }
    extractFile(disk, kDemoSys, BufferRead::kDemoSys, sink);
    theImage.setSectorRange(kFmdrv.firstSector, kFmdrv.lastSector);
    extractFile(disk, kFmdrv, BufferRead::kFmdrv, sink);
}
