// Pass 1: recognising the first disk of the set and cutting its two fixed files.
#pragma once

// Reads skip + length bytes of consecutive sectors into the start of diskBuffer and
// writes `length` of them, from byte `skip` on, to the file `name`.
void extractFile(const char* name, int track, int c, int h, int r, int n, int skip, int length);

void recognizeDisk(int disk);
