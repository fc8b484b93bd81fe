// Pass 1: recognising the first disk of the set and cutting its two fixed files.
#pragma once

#include "tool/cut_sink.h"

// Where pass 1 looks: the identification sector and the byte that marks the first disk.
constexpr int kIdTrack = 0, kIdC = 0, kIdH = 0, kIdR = 17, kIdN = 1;
constexpr int kIdReadLength = 256;
constexpr int kIdByte = 15;
constexpr std::uint8_t kFirstDiskMark = '1';

extern const FixedFile kDemoSys;
extern const FixedFile kFmdrv;

void recognizeDisk(int disk, const CutSink& sink);
