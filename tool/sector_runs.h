// Every run of sectors that the passes read, declared once: the passes read them, and
// before pass 1 the reader is handed all of them so that one sweep of the image answers
// every lookup they can make on any disk.
#pragma once

#include "image/sector_run.h"

// Pass 1. The identification sector is one sector read on its own; the range does not
// matter to it. DEMO.SYS runs in sectors 1-16, FMDRV in 17-18.
constexpr SectorRun kIdentificationRun = {0, 0, 0, 17, 1, 1, 16, 256};
constexpr SectorRun kDemoSysRun = {3, 1, 1, 9, 1, 1, 16, 2616};
constexpr SectorRun kFmdrvRun = {1, 0, 1, 17, 1, 17, 18, 3840};

// Pass 2: 80 tracks of sectors 1-16 into mainRegion, then of sectors 17-18 into extraRegion.
constexpr SectorRun kMainRegionRun = {0, 0, 0, 1, 1, 1, 16, 0x50000};
constexpr SectorRun kExtraRegionRun = {0, 0, 0, 17, 1, 17, 18, 0xA000};

constexpr SectorRun kPlannedRuns[] = {kIdentificationRun, kDemoSysRun, kFmdrvRun, kMainRegionRun,
                                      kExtraRegionRun};
