/*
 * Judges an image by collecting one reason for each rule that its disks break; with no reason left
 * standing against it, the file counts as D88. One pass over the disks counts the breaches, and
 * the texts are then written in a fixed order. The facts of each disk must be there beforehand.
 */
#include "show/verdict.h"

#include <cstdio>

#include "show/media.h"

namespace show {

namespace {

// One reason for each rule, naming the first disk that breaks it and how many more do.
void addReason(Verdict& v, const char* what, int first, int count) {
    char text[160];
    // Disks 1, 4 and 6 give "disk 1 ..., and 2 more disks".
    if (count == 1) {
        std::snprintf(text, sizeof text, "disk %d %s", first, what);
    } else {
        std::snprintf(text, sizeof text, "disk %d %s, and %d more disks", first, what, count - 1);
    }
    v.reasons.push_back(text);
}

struct Rule {
    int first = -1, count = 0;
    // Only the first call stores its disk; later ones just count.
    void broken(int disk) { first = count++ == 0 ? disk : first; }
};

}  // namespace

Verdict judgeImage(const ImageListing& listing) {
    Verdict v;
    if (listing.diskCount == 0) {
        v.reasons.push_back("no disk header fits in the file");
    }
    Rule small, past, media;
    bool plausible = false;
    for (const DiskEntry& d : listing.disks) {
        // A size too small is not also tested against the end of the file, so a disk gives one
        // size reason at most.
        if (d.size < d88::kDiskHeaderSize) {
            small.broken(d.index);
        } else if (d.offset + d.size > listing.fileSize) {
            past.broken(d.index);
        }
        if (mediaTypeName(d.mediaType) == nullptr) {
            media.broken(d.index);
        }
        // One plausible disk is enough for the whole image.
        plausible = plausible || listing.facts[static_cast<std::size_t>(d.index)].plausible;
    }
    if (small.count > 0) {
        addReason(v, "has a size field smaller than a disk header", small.first, small.count);
    }
    if (past.count > 0) {
        addReason(v, "has a size field beyond the end of the file", past.first, past.count);
    }
    if (media.count > 0) {
        addReason(v, "has a media type byte that is none of 2D, 2DD, 2HD, 1D, 1DD", media.first,
                  media.count);
    }
    // An image without disks already has its own reason.
    if (listing.diskCount > 0 && !plausible) {
        v.reasons.push_back("no track walks to a plausible sector header");
    }
    v.d88 = v.reasons.empty();
    return v;
}

}  // namespace show
