#include "show/sums.h"

#include <cstdio>
#include <string>
#include <vector>

#include "show/digests.h"
#include "show/media.h"
#include "show/out.h"
#include "show/path_text.h"
#include "show/plan.h"
#include "show/verdict.h"

namespace show {

namespace {

void noImageStart(const ImageListing&) {}
void noDisk(const DiskEntry&, bool) {}
void noTrack(const TrackView&) {}
void noAnomaliesStart() {}
void noAnomaly(const Anomaly&) {}
void noAnomaliesEnd(int) {}
void noRead(const ReadEntry&) {}
void noIdentification(const Identification&) {}
void noFile(const FileEntry&) {}
void noImageEnd(const ImageListing&, const PlanTotals&, int) {}

// Each name once, where trelk first writes it, with what it writes there last: a later
// file of the same name replaces the earlier one.
struct Sum {
    std::string name, sha256;
};
std::vector<Sum> sums;

void keepSum(const FileEntry& f) {
    std::string sha = sha256Of(f.data, static_cast<std::size_t>(f.length));
    for (Sum& s : sums) {
        if (s.name == f.name) {
            s.sha256 = sha;
            return;
        }
    }
    sums.push_back({f.name, sha});
}

constexpr PlanListener kSumsPlan = {noRead, noIdentification, keepSum};

void sumsPlan(const ImageListing&, PlanTotals& totals) {
    sums.clear();
    makePlan(kSumsPlan, totals);
    for (const Sum& s : sums) {
        out("%s  %s\n", s.sha256.c_str(), s.name.c_str());
    }
    sums.clear();
}

constexpr PlanListener kCountPlan = {noRead, noIdentification, noFile};

void countPlan(const ImageListing&, PlanTotals& totals) {
    makePlan(kCountPlan, totals);
}

void onelineEnd(const ImageListing& r, const PlanTotals& totals, int anomalies) {
    std::string media;
    std::vector<int> seen;
    for (const DiskEntry& d : r.disks) {
        bool again = false;
        for (int m : seen) {
            again = again || m == d.mediaType;
        }
        if (again) {
            continue;
        }
        seen.push_back(d.mediaType);
        const char* name = mediaTypeName(d.mediaType);
        char hex[8];
        std::snprintf(hex, sizeof hex, "0x%02x", d.mediaType);
        // Appended piece by piece: g++ 12 warns of a false overlap in "," + string.
        if (!media.empty()) {
            media += ',';
        }
        media += name != nullptr ? name : hex;
    }
    std::string recognised;
    for (int d : totals.recognised) {
        if (!recognised.empty()) {
            recognised += ',';
        }
        recognised += std::to_string(d);
    }
    out("%s d88=%s reason=%s disks=%d media=%s recognised=%s files=%d music=%d stale=%d "
        "anomalies=%d\n",
        escapedPath(r.path, true).c_str(), verdictWord(r.verdict),
        r.verdict.reasons.empty() ? "-" : r.verdict.reasons[0].key, r.diskCount,
        media.empty() ? "-" : media.c_str(), recognised.empty() ? "none" : recognised.c_str(),
        totals.files, totals.music, totals.stale, anomalies);
}

}  // namespace

const ShowWriter kSumsWriter = {noImageStart, noDisk,         noTrack,  noDisk,    noAnomaliesStart,
                                noAnomaly,    noAnomaliesEnd, sumsPlan, noImageEnd};
const ShowWriter kOnelineWriter = {noImageStart,   noDisk,           noTrack,
                                   noDisk,         noAnomaliesStart, noAnomaly,
                                   noAnomaliesEnd, countPlan,        onelineEnd};

}  // namespace show
