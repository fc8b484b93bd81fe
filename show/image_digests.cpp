#include "show/image_digests.h"

namespace show {

std::vector<RangeDigests> digestImageAndDisks(const ImageListing& r, unsigned which) {
    std::vector<DigestRange> ranges = {{0, r.fileSize}};
    for (const DiskEntry& d : r.disks) {
        ranges.push_back({d.offset, d.size < 0 ? 0 : d.size});
    }
    std::vector<RangeDigests> digests(ranges.size());
    digestsOfRanges(r.path.c_str(), ranges.data(), static_cast<int>(ranges.size()), which,
                    digests.data());
    return digests;
}

std::string digestsNote(const RangeDigests& digests) {
    if (digests.overlaps > 0) {
        return "overlaps disk " + std::to_string(digests.overlaps - 1);
    }
    return "the file could not be read";
}

}  // namespace show
