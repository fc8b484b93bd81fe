// Which sector records trelk's plan reads, and where each file it would cut begins: the
// plan is made once, and each read asks the reader where its sectors lie.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "show/report.h"

namespace show {

struct FileStart {
    std::int64_t pos;  // header position of the record that holds the file's first byte
    int file;          // its place in the plan's order
};

struct PlanMarks {
    std::vector<std::int64_t> read;  // ascending, once each
    std::vector<FileStart> starts;   // by pos, then plan order
    std::vector<std::string> names;  // by plan order
    PlanTotals totals;

    bool isRead(std::int64_t pos) const;
    // The files whose first byte lies in the record at pos: [first, last).
    std::pair<const FileStart*, const FileStart*> startsAt(std::int64_t pos) const;
};

// theImage must be open on the listing's image. A file whose first byte no read of this
// run put into diskBuffer (zeros never written, or padding) begins on no record.
void markPlan(PlanMarks& marks);

}  // namespace show
