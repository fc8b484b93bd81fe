#include "show/verdict.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "show/file_kind.h"
#include "show/listing.h"
#include "show/media.h"

namespace show {

namespace {

long long ll(std::int64_t v) {
    return static_cast<long long>(v);
}

std::string bytesText(std::int64_t n) {
    return std::to_string(n) + (n == 1 ? " byte" : " bytes");
}

void add(Verdict& v, const char* key, const std::string& text) {
    v.reasons.push_back({key, text});
}

// One reason for each rule, naming the first disk that breaks it and how many more do.
void addRule(Verdict& v, const char* key, const char* what, int first, int count) {
    char text[160];
    if (count == 1) {
        std::snprintf(text, sizeof text, "disk %d %s", first, what);
    } else {
        std::snprintf(text, sizeof text, "disk %d %s, and %d more disks", first, what, count - 1);
    }
    add(v, key, text);
}

struct Rule {
    int first = -1, count = 0;
    // Only the first call stores its disk; later ones just count.
    void broken(int disk) { first = count++ == 0 ? disk : first; }
};

bool knownMedia(const DiskEntry& d) {
    return mediaTypeName(d.mediaType) != nullptr;
}

// A disk header at pos of the bytes at p (a header and a sector header more): a known
// media type, a first track entry inside the header's end (on an entry of a table of 80
// entries or more), and a plausible first sector header there in the file; with `sized`,
// also a size field that holds a header and ends in the file.
bool looksLikeHeader(const std::uint8_t* p, std::int64_t pos, std::int64_t fileSize, bool sized) {
    if (mediaTypeName(p[d88::kMediaTypeOffset]) == nullptr) {
        return false;
    }
    std::int64_t size =
        static_cast<std::int32_t>(static_cast<std::uint32_t>(readLe32(p + d88::kDiskSizeOffset)));
    if (sized && (size < d88::kDiskHeaderSize || pos + size > fileSize)) {
        return false;
    }
    int first = readLe32(p + d88::kTrackTableOffset);
    if (first < d88::kTrackTableOffset + 4 * 80 || first > d88::kDiskHeaderSize || first % 4 != 0 ||
        pos + first + d88::kSectorHeaderSize > fileSize) {
        return false;
    }
    const std::uint8_t* s = p + first;
    int count = readLe16(s + d88::kSectorCountOffset), n = s[d88::kSectorIdN];
    return count >= 1 && count <= 255 && n <= 7 && readLe16(s + d88::kDataSizeOffset) == (128 << n);
}

// A disk of the image: a size field that holds a header, and a track that walks to a
// plausible sector header, or a known media type on the first disk or on a disk without
// tracks. A size field below a header makes the reader refuse every track: such a disk
// is one where its header looks like one. Bytes after the last disk that the reader
// still took for a disk are none.
bool diskOfImage(const ImageListing& listing, const DiskEntry& d) {
    if (d.size < d88::kDiskHeaderSize) {
        std::uint8_t bytes[d88::kDiskHeaderSize + d88::kSectorHeaderSize] = {};
        std::size_t got = readImageBytes(d.offset, bytes, sizeof bytes);
        return got == sizeof bytes && looksLikeHeader(bytes, d.offset, listing.fileSize, false);
    }
    return listing.facts[static_cast<std::size_t>(d.index)].plausible ||
           (knownMedia(d) && (d.index == 0 || d.tracksPresent == 0));
}

// The first position from `from` on where a further disk header starts, or -1. Reads the
// rest of the file once, in pieces that overlap by a header and its first record.
std::int64_t findFurtherHeader(std::int64_t from, std::int64_t fileSize) {
    constexpr std::size_t kPiece = 1 << 16;
    constexpr std::size_t kReach = d88::kDiskHeaderSize + d88::kSectorHeaderSize;
    static std::uint8_t bytes[kPiece + kReach];
    for (std::int64_t at = from; at + d88::kDiskHeaderSize <= fileSize; at += kPiece) {
        std::size_t got = readImageBytes(at, bytes, sizeof bytes);
        for (std::size_t i = 0; i < kPiece && i + kReach <= got; ++i) {
            if (looksLikeHeader(bytes + i, at + static_cast<std::int64_t>(i), fileSize, true)) {
                return at + static_cast<std::int64_t>(i);
            }
        }
        if (got < sizeof bytes) {
            break;
        }
    }
    return -1;
}

// What is wrong with an image whose first `disks` disks are its own.
void judgeDamage(const ImageListing& listing, int disks, Verdict& v) {
    Rule media;
    for (int i = 0; i < disks; ++i) {
        if (!knownMedia(listing.disks[static_cast<std::size_t>(i)])) {
            media.broken(i);
        }
    }
    if (media.count > 0) {
        addRule(v, "media-type", "has a media type byte that is none of 2D, 2DD, 2HD, 1D, 1DD",
                media.first, media.count);
    }
    for (int i = 0; i < disks; ++i) {
        const DiskEntry& d = listing.disks[static_cast<std::size_t>(i)];
        char text[112];
        if (d.size == 0) {
            std::snprintf(text, sizeof text,
                          "a chain of %d disks at 0x%llx (disk %d's size field is 0)",
                          listing.diskCount - i, ll(d.offset), i);
            add(v, "chain", text);
            return;
        }
        if (d.size < d88::kDiskHeaderSize) {
            std::snprintf(text, sizeof text,
                          "disk %d's size field 0x%08x is smaller than a disk header", i,
                          static_cast<unsigned>(d.size));
            add(v, "size-field", text);
            return;
        }
    }
    const DiskEntry& last = listing.disks[static_cast<std::size_t>(disks - 1)];
    std::int64_t end = last.offset + last.size;
    std::int64_t fileSize = listing.fileSize;
    if (end > fileSize) {
        if (listing.facts[static_cast<std::size_t>(last.index)].reachesEnd) {
            add(v, "truncated", "truncated by " + bytesText(end - fileSize));
        } else {
            char text[96];
            std::snprintf(text, sizeof text,
                          "disk %d's size field runs %s past the end of the file", last.index,
                          bytesText(end - fileSize).c_str());
            add(v, "size-past-end", text);
        }
        return;
    }
    if (end == fileSize) {
        return;
    }
    char text[128];
    if (disks == d88::kMaxDisks && end + d88::kDiskHeaderSize <= fileSize) {
        std::snprintf(text, sizeof text, "more than %d disks: %s from 0x%llx are not read",
                      d88::kMaxDisks, bytesText(fileSize - end).c_str(), ll(end));
        add(v, "too-many-disks", text);
    } else if (std::int64_t further = findFurtherHeader(end + 1, fileSize); further >= 0) {
        std::snprintf(text, sizeof text,
                      "a gap of %s after the last disk before a further D88 header at 0x%llx",
                      bytesText(further - end).c_str(), ll(further));
        add(v, "gap", text);
    } else {
        add(v, "trailing-bytes", bytesText(fileSize - end) + " after the last disk");
    }
}

// Why a file that no rule above names is not a D88 image.
void judgeForeign(const ImageListing& listing, Verdict& v) {
    if (listing.diskCount == 0) {
        add(v, "no-header", "no disk header fits in the file");
    }
    Rule small, past, media;
    bool plausible = false;
    for (const DiskEntry& d : listing.disks) {
        if (d.size < d88::kDiskHeaderSize) {
            small.broken(d.index);
        } else if (d.offset + d.size > listing.fileSize) {
            past.broken(d.index);
        }
        if (!knownMedia(d)) {
            media.broken(d.index);
        }
        plausible = plausible || listing.facts[static_cast<std::size_t>(d.index)].plausible;
    }
    if (small.count > 0) {
        addRule(v, "size-field", "has a size field smaller than a disk header", small.first,
                small.count);
    }
    if (past.count > 0) {
        addRule(v, "size-field", "has a size field beyond the end of the file", past.first,
                past.count);
    }
    if (media.count > 0) {
        addRule(v, "media-type", "has a media type byte that is none of 2D, 2DD, 2HD, 1D, 1DD",
                media.first, media.count);
    }
    if (listing.diskCount > 0 && !plausible) {
        add(v, "no-track", "no track walks to a plausible sector header");
    }
}

}  // namespace

Verdict judgeImage(const ImageListing& listing) {
    Verdict v;
    std::uint8_t head[kHeadBytes];
    std::size_t got = readImageBytes(
        0, head, static_cast<std::size_t>(std::min<std::int64_t>(listing.fileSize, sizeof head)));
    FileKind kind;
    v.kind = VerdictKind::kForeign;
    if (listing.fileSize == 0) {
        add(v, "empty", "an empty file");
        return v;
    }
    if (strongKind(head, got, kind)) {
        add(v, kind.key, kind.text);
        return v;
    }
    int disks = 0;
    bool plausible = false;
    while (disks < listing.diskCount &&
           diskOfImage(listing, listing.disks[static_cast<std::size_t>(disks)])) {
        // A header below its size field was judged by its own first record.
        plausible = plausible ||
                    listing.disks[static_cast<std::size_t>(disks)].size < d88::kDiskHeaderSize ||
                    listing.facts[static_cast<std::size_t>(disks)].plausible;
        ++disks;
    }
    if (disks > 0 && plausible) {
        judgeDamage(listing, disks, v);
        v.kind = v.reasons.empty() ? VerdictKind::kSound : VerdictKind::kDamaged;
        return v;
    }
    if (otherKind(head, got, listing.fileSize, kind)) {
        add(v, kind.key, kind.text);
        return v;
    }
    judgeForeign(listing, v);
    if (v.reasons.empty()) {
        add(v, "no-track", "no disk of it walks to a plausible sector header");
    }
    return v;
}

const char* verdictLead(const Verdict& v) {
    return v.kind == VerdictKind::kSound     ? "D88"
           : v.kind == VerdictKind::kDamaged ? "D88, damaged: "
                                             : "not a D88 image: ";
}

const char* verdictWord(const Verdict& v) {
    return v.kind == VerdictKind::kSound     ? "yes"
           : v.kind == VerdictKind::kDamaged ? "damaged"
                                             : "no";
}

}  // namespace show
