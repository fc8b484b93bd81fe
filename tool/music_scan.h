// Pass 2: reading a whole disk into diskBuffer and cutting every music block out of it.
#pragma once

void scanDisk(int disk);
