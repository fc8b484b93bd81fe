// The run of both passes over the open image, as trelk makes it: the music numbers start
// at 0, pass 1 visits every disk, then pass 2 visits every disk.
#pragma once

#include "tool/cut_sink.h"

void runPasses(const CutSink& sink);
