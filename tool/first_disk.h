// Pass 1: recognising the first disk of the set and cutting its two fixed files.
#pragma once

#include "tool/cut_sink.h"
#include "tool/sector_runs.h"

constexpr int kIdReadLength = kIdentificationRun.length;
// The byte of the identification sector that marks the first disk.
constexpr int kIdByte = 15;
constexpr std::uint8_t kFirstDiskMark = '1';

extern const FixedFile kDemoSys;
extern const FixedFile kFmdrv;

void recognizeDisk(int disk, const CutSink& sink);
