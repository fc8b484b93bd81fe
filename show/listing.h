// The listing: the disk table as the reader counts it, each disk's tracks walked by the
// reader's rules, and what is wrong with them.
#pragma once

#include "show/report.h"

namespace show {

// The most records listed for one track; a walk that goes on is reported, not followed.
constexpr int kMaxListedRecords = 128;

// theImage must be open on report.path; the listing reads the file's bytes itself.
bool makeListing(ImageReport& report);

}  // namespace show
