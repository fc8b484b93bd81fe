/*
 * Hashes the whole file and its disks' ranges in one call, then pairs each result with the note
 * that explains a missing digest.
 */
#include "show/image_digests.h"

namespace show {

std::vector<ShownDigests> digestImageAndDisks(const ImageListing& r, unsigned which) {
    std::vector<DigestRange> ranges = {{0, r.fileSize}};
    for (const DiskEntry& d : r.disks) {
        // A disk with a reason still gets a range, of length 0, so that range i stays disk i - 1.
        ranges.push_back({d.offset, noDigestReason(d) != nullptr ? 0 : d.size});
    }
    std::vector<RangeDigests> made(ranges.size());
    digestsOfRanges(r.source.c_str(), ranges.data(), static_cast<int>(ranges.size()), which,
                    made.data());
    std::vector<ShownDigests> shown(ranges.size());
    for (std::size_t i = 0; i < ranges.size(); ++i) {
        const char* reason = i > 0 ? noDigestReason(r.disks[i - 1]) : nullptr;
        ShownDigests& s = shown[i];
        s.hashed = made[i].hashed && reason == nullptr;
        s.digests = made[i].digests;
        if (reason != nullptr) {
            s.note = reason;
        } else if (made[i].overlaps > 0) {
            // overlaps counts ranges, the file being range 0: a value of 3 names disk 2.
            s.note = "overlaps disk " + std::to_string(made[i].overlaps - 1);
        } else if (!s.hashed) {
            s.note = "the file could not be read";
        }
    }
    return shown;
}

}  // namespace show
