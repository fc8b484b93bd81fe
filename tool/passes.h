// The run of both passes over the open image, as trelk makes it: the music numbers start
// at 0, pass 1 visits every disk, then pass 2 visits every disk.
#pragma once

#include "tool/cut_sink.h"

// `planned`: an earlier run over the same open image has planned the lookups, and the
// reader still holds that plan, so this run does not sweep the file again.
void runPasses(const CutSink& sink, bool planned = false);
