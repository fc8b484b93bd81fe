// The two short layouts for collections: --sums, the lines `sha256sum -c` checks the files
// trelk writes against, and --oneline, one line per image.
#pragma once

#include "show/output.h"

namespace show {

extern const ShowWriter kSumsWriter;
extern const ShowWriter kOnelineWriter;

}  // namespace show
