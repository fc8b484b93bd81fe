// trelk's side of the passes: every file is named on standard output and written.
#pragma once

#include "tool/cut_sink.h"

extern const CutSink kTrelkSink;
