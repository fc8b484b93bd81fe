// Pass 2: reading a whole disk into diskBuffer and cutting every music block out of it.
#pragma once

#include "tool/cut_sink.h"

constexpr int kScanBlockSize = 256;
// The last block of the buffer is never examined.
constexpr int kScanEnd = 0x59F00;
constexpr int kWholeBlockLength = 4096;
constexpr int kHeadedDataOffset = 6;
constexpr int kMaxHeadedLength = 4095;

void scanDisk(int disk, const CutSink& sink);
