/*
 * Runs the plan once with callbacks that collect the positions of sector records. onRead looks up
 * the records behind each buffer read and keeps them by disk and kind of read; onFile then uses
 * them to find the record that holds a file's first byte. The callbacks get no context argument,
 * so they share marks and kept, which are set up only while markPlan runs. markPlan sorts the
 * results afterwards, as the binary searches in isRead and startsAt need.
 */
#include "show/plan_marks.h"

#include <algorithm>

#include "show/plan.h"
#include "tool/tool_state.h"

namespace show {

namespace {

// The last read of each kind on each disk: a file's bytes name the read they came from,
// and each disk makes each kind of read at most once.
constexpr int kReadKinds = 5;
struct KeptRead {
    int offset = 0, pieceSize = 1;
    std::vector<std::int64_t> records;  // of the pieces that landed, in run order
};
std::vector<KeptRead> kept;  // disk * kReadKinds + kind
PlanMarks* marks = nullptr;

KeptRead& keptRead(int disk, BufferRead what) {
    return kept[static_cast<std::size_t>(disk * kReadKinds + static_cast<int>(what))];
}

void onRead(const ReadEntry& x) {
    KeptRead& k = keptRead(x.disk, x.what);
    const SectorRun& run = x.run;
    k.offset = x.offset;
    k.pieceSize = static_cast<int>(d88::nominalLength(run.n));
    // Rounded up, so that a sector that landed only in part counts too: 700 bytes in pieces of 256
    // make 3.
    int pieces = (x.landed + k.pieceSize - 1) / k.pieceSize;
    k.records.resize(static_cast<std::size_t>(pieces));
    int found = theImage.findRunRecords(run.track, run.c, run.h, run.r, run.n, x.requested,
                                        k.records.data(), pieces);
    k.records.resize(static_cast<std::size_t>(found));
    marks->read.insert(marks->read.end(), k.records.begin(), k.records.end());
}

void onIdentified(const Identification&) {}

void onFile(const FileEntry& f) {
    // Taken before the name is added, and for each file, so one that begins on no record still
    // uses up its place in the order.
    int index = static_cast<int>(marks->names.size());
    marks->names.push_back(f.name);
    if (f.parts.empty() || f.parts[0].padding || f.parts[0].origin.pass == 0) {
        return;
    }
    const Origin& o = f.parts[0].origin;
    const KeptRead& k = keptRead(o.disk, o.what);
    int piece = (f.dataStart - k.offset) / k.pieceSize;
    // The start is compared with the offset as well, because the division rounds towards zero: a
    // start 10 bytes before the read would otherwise pass as piece 0.
    if (f.dataStart >= k.offset && piece < static_cast<int>(k.records.size())) {
        marks->starts.push_back({k.records[static_cast<std::size_t>(piece)], index});
    }
}

constexpr PlanListener kMarkPlan = {onRead, onIdentified, onFile};

}  // namespace

void markPlan(PlanMarks& m) {
    marks = &m;
    m.read.clear();
    m.starts.clear();
    m.names.clear();
    // Sized before makePlan, because the callbacks index it without a bounds check.
    kept.assign(static_cast<std::size_t>(theImage.getDiskCount() * kReadKinds), KeptRead{});
    makePlan(kMarkPlan, m.totals);
    std::sort(m.read.begin(), m.read.end());
    m.read.erase(std::unique(m.read.begin(), m.read.end()), m.read.end());
    // Stable, so that files beginning in the same record stay in plan order.
    std::stable_sort(m.starts.begin(), m.starts.end(),
                     [](const FileStart& a, const FileStart& b) { return a.pos < b.pos; });
    kept.clear();
    kept.shrink_to_fit();
    marks = nullptr;
}

bool PlanMarks::isRead(std::int64_t pos) const {
    return std::binary_search(read.begin(), read.end(), pos);
}

std::pair<const FileStart*, const FileStart*> PlanMarks::startsAt(std::int64_t pos) const {
    // Only pos is compared, so the file number 0 in the key has no effect; where no file starts,
    // both pointers are equal.
    auto range =
        std::equal_range(starts.begin(), starts.end(), FileStart{pos, 0},
                         [](const FileStart& a, const FileStart& b) { return a.pos < b.pos; });
    return {starts.data() + (range.first - starts.begin()),
            starts.data() + (range.second - starts.begin())};
}

}  // namespace show
