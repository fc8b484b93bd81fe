// A run of consecutive sectors as readSectors takes it.
#pragma once

struct SectorRun {
    int track, c, h, r, n;  // where the run starts
    int firstSector,
        lastSector;  // the range in force: after lastSector, firstSector of the next track
    int length;      // bytes the run reads
};
