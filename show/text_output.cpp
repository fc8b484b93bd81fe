/*
 * Prints the long text report of an image: verdict and digests, disk table, geometry, track
 * listings, anomalies, the plan of what trelk would do, and a summary. The functions are callbacks
 * gathered in kTextWriter, and they pass results on through file-level state. imageStart sets
 * `current` and `digests`, on which the later callbacks rely, and diskStart sets the disk that
 * track() looks up. Refused and headerless tracks, and some notes, are held back in groups, so
 * diskEnd and anomaliesEnd must run to write what is still held. plan() sends the events of
 * makePlan through a second set of callbacks, which keep the state of the pass-2 disk being told.
 */
#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <string>

#include "show/digests.h"
#include "show/disk_facts.h"
#include "show/gzip_content.h"
#include "show/image_digests.h"
#include "show/marks.h"
#include "show/media.h"
#include "show/out.h"
#include "show/output.h"
#include "show/path_text.h"
#include "show/plan.h"
#include "show/verdict.h"
#include "tool/first_disk.h"

namespace show {

namespace {

constexpr int kWidth = 80;
// The sum of the widths before C: 2 spaces, 5 for the track, 2 spaces, 10 for the offset with its
// 0x, 2 spaces, so 2+5+2+10+2 = 21.
constexpr int kSectorIndent = 21;  // where C starts in the track listing
// What disks and files show: CRC32 and SHA-1, or with --all-digests every digest.
unsigned diskDigests = kCrc32 | kSha1;

long long ll(std::int64_t v) {
    return static_cast<long long>(v);
}

// In a wrapped body, a space that never breaks: between a number and its noun.
constexpr char kKeep = '\x1f';

// lead, then body broken after `breakAfter` characters so that no line passes kWidth where
// it can be helped; further lines start with `indent` spaces.
void printWrapped(const std::string& lead, const std::string& body, int indent, char breakAfter) {
    std::string line = lead;
    int column = displayWidth(lead);
    std::size_t at = 0;
    bool first = true;
    bool keeps = body.find(kKeep) != std::string::npos;
    while (at < body.size()) {
        std::size_t end = body.find(breakAfter, at);
        end = end == std::string::npos ? body.size() : end + 1;
        std::string piece = body.substr(at, end - at);
        if (keeps) {
            // The marks become spaces after the piece has been cut out, so the search for a break
            // at a space cannot stop at them.
            std::replace(piece.begin(), piece.end(), kKeep, ' ');
        }
        // A break at a space drops the space.
        std::string shown = piece;
        if (breakAfter == ' ' && !shown.empty() && shown.back() == ' ') {
            shown.pop_back();
        }
        int w = displayWidth(shown);
        // The first piece stays beside the lead even when it is too wide, and a later piece wider
        // than the line goes out whole on a line of its own. The width tested leaves out the space
        // after the piece, so a word may end exactly in column 80.
        if (!first && column + w > kWidth) {
            if (breakAfter == ' ' && !line.empty() && line.back() == ' ') {
                line.pop_back();
            }
            out("%s\n", line.c_str());
            line.assign(static_cast<std::size_t>(indent), ' ');
            column = indent;
        }
        line += piece;
        column += displayWidth(piece);
        first = false;
        at = end;
    }
    out("%s\n", line.c_str());
}

std::string originText(const Origin& o) {
    // Pass 0 marks bytes that no read has filled; the disk and the kind of read are then not
    // looked at.
    if (o.pass == 0) {
        return "never read (zero)";
    }
    char text[64];
    std::snprintf(text, sizeof text, "the %s read of disk %d in pass %d", readName(o.what), o.disk,
                  o.pass);
    return text;
}

// Sector numbers in file order, consecutive ones as a range: "1-16,18,17".
std::string sectorNumbers(const TrackView& t) {
    std::string text;
    const SectorEntry* s = t.sectors;
    for (int i = 0; i < t.listed;) {
        int j = i;
        // A step of exactly one extends the range, so a repeated or falling number starts a new
        // part. After 1 to 16, an 18 stands alone since it is not 17, and the 17 after it is not
        // 19.
        while (j + 1 < t.listed && s[j + 1].r == s[j].r + 1) {
            ++j;
        }
        char part[32];
        if (j > i) {
            std::snprintf(part, sizeof part, "%s%d-%d", text.empty() ? "" : ",", s[i].r, s[j].r);
        } else {
            std::snprintf(part, sizeof part, "%s%d", text.empty() ? "" : ",", s[i].r);
        }
        text += part;
        i = j + 1;
    }
    return text;
}

// A number right-aligned in `width` columns, then `after`.
void appendNumber(std::string& out, std::int64_t v, int width, char after) {
    char digits[24];
    // std::to_chars writes no terminating zero, so the length is taken from the pointer it
    // returns. A number wider than `width` is written in full and pushes the rest of the row to
    // the right.
    int n = static_cast<int>(std::to_chars(digits, digits + sizeof digits, v).ptr - digits);
    if (n < width) {
        out.append(static_cast<std::size_t>(width - n), ' ');
    }
    out.append(digits, static_cast<std::size_t>(n));
    out += after;
}

// Lowercase hexadecimal, zero-padded to `width` digits, then `after`.
void appendHex(std::string& out, std::uint64_t v, int width, const char* after) {
    char digits[17];
    int n = 0;
    // The digits are gathered lowest first, padded with zeros at the high end and then written
    // backwards: 5 in width 2 gathers '5', '0' and gives "05". The loop runs once even for zero,
    // which gives "0". The buffer holds the 16 digits of a 64-bit value, and `width` must not pass
    // its 17 places.
    do {
        digits[n++] = "0123456789abcdef"[v & 0xF];
        v >>= 4;
    } while (v != 0);
    while (n < width) {
        digits[n++] = '0';
    }
    while (n > 0) {
        out += digits[--n];
    }
    out += after;
}

// Whether every listed header of the track agrees in all but R, so that one line shows it.
bool uniform(const TrackView& t) {
    // Needs at least one listed header; track() has dealt with the empty list before it asks. The
    // position of the headers is not compared, as the one-line form does not show it.
    const SectorEntry& a = t.sectors[0];
    for (int i = 1; i < t.listed; ++i) {
        const SectorEntry& b = t.sectors[i];
        if (b.c != a.c || b.h != a.h || b.n != a.n || b.count != a.count ||
            b.density != a.density || b.deleted != a.deleted || b.status != a.status ||
            b.dataSize != a.dataSize) {
            return false;
        }
    }
    return true;
}

// Whether record i starts a run of two or more empty records, and its length.
int emptyRun(const TrackView& t, int i) {
    // A lone empty record gives 0 and so is listed like an ordinary header. Asked in the middle of
    // a run, it counts from there: three empty records give 3 at the first, 2 at the second and 0
    // at the third, so a caller must step over the whole run at once.
    int j = i;
    while (j < t.listed && emptyRecord(t.sectors[j])) {
        ++j;
    }
    return j - i >= 2 ? j - i : 0;
}

bool hasEmptyRun(const TrackView& t) {
    for (int i = 0; i + 1 < t.listed; ++i) {
        if (emptyRun(t, i) > 0) {
            return true;
        }
    }
    return false;
}

// A mark's name in a column: the name, or its hex value and '?' when it has no known
// meaning.
std::string markColumn(int value, const char* name) {
    // The text is copied into the returned string, so the local buffer may go. A one-byte value
    // takes three characters, such as "20?", which fits the narrowest column that uses it.
    char text[8];
    std::snprintf(text, sizeof text, "%02x?", value);
    return name != nullptr ? name : text;
}

std::string densityColumn(int density) {
    return markColumn(density, densityName(density));
}

std::string deletedColumn(int deleted) {
    // 0 gives "-", 0x10 gives "DEL", and another value such as 0x20 gives "20?".
    return markColumn(deleted, deleted == 0 ? "-" : deleted == 0x10 ? "DEL" : nullptr);
}

// A status other than normal is named on a line of its own under its header.
void printStatus(int status) {
    // track() builds the same line by hand in its long listing, so the indent and wording here
    // must change together with those there.
    if (status == 0) {
        return;
    }
    const char* name = statusName(status);
    out("%*sstatus %02x: %s\n", kSectorIndent + 4, "", status,
        name != nullptr ? name : "of no known meaning");
}

std::string plural(std::int64_t n, const char* one, const char* many) {
    // The result holds the kKeep character, so it has to go out through printWrapped, which turns
    // it into a space; given straight to out() it would print a control byte.
    std::string text = std::to_string(n);
    text += kKeep;
    text += n == 1 ? one : many;
    return text;
}

void printGeometry(const ImageListing& r) {
    out("\ngeometry\n");
    for (const DiskEntry& d : r.disks) {
        // With one disk chosen, that disk alone passes, even from the middle of a run of repeats.
        // Otherwise the first of a run stands for it: for disks 3 to 5 with runFirst 3, disk 3
        // passes and 4 and 5 are skipped. The disk table and the disk digests use the same test,
        // so that the three agree.
        if (r.onlyDisk >= 0 ? d.index != r.onlyDisk : d.runFirst != d.index) {
            continue;
        }
        char lead[48];
        if (r.onlyDisk < 0 && d.runLast > d.index) {
            std::snprintf(lead, sizeof lead, "  disks %d-%d: ", d.index, d.runLast);
        } else {
            std::snprintf(lead, sizeof lead, "  disk %d: ", d.index);
        }
        if (d.sameAs >= 0) {
            out("%sthe same bytes as disk %d\n", lead, d.sameAs);
            continue;
        }
        const DiskFacts& f = r.facts[static_cast<std::size_t>(d.index)];
        // Appended piece by piece: g++ 12 warns of a false overlap in string + ", ".
        std::string text = plural(f.sectors, "sector", "sectors");
        text += ", ";
        text += plural(f.crcErrors, "CRC error", "CRC errors");
        text += ", ";
        text += plural(f.missingMarks, "missing mark", "missing marks");
        text += ", ";
        text += plural(f.deleted, "deleted", "deleted");
        if (f.unknownMarks > 0) {
            text += ", ";
            text += plural(f.unknownMarks, "with marks", "with marks");
            text += " of no known meaning";
        }
        printWrapped(lead, text, 4, ' ');
        if (d.tableLength < d88::kTrackCount) {
            out("    track table of %d entries\n", d.tableLength);
        }
        if (f.geometry.empty()) {
            out("    no track read\n");
        }
        for (const GeometryGroup& g : f.geometry) {
            char range[64];
            if (g.firstTrack == g.lastTrack) {
                // The count tells whether the span has gaps: 80 tracks from 0 to 79 print as
                // "tracks 0-79", but 40 tracks over the same span as "tracks 0-79 (40 of them)".
                std::snprintf(range, sizeof range, "track %d", g.firstTrack);
            } else if (g.tracks == g.lastTrack - g.firstTrack + 1) {
                std::snprintf(range, sizeof range, "tracks %d-%d", g.firstTrack, g.lastTrack);
            } else {
                std::snprintf(range, sizeof range, "tracks %d-%d (%d of them)", g.firstTrack,
                              g.lastTrack, g.tracks);
            }
            out("    %s: %s%s%s\n", range, groupLayoutText(g).c_str(), g.sectors > 0 ? ", " : "",
                g.sectors > 0 ? encodingName(g.encoding) : "");
        }
    }
}

// Borrowed from the caller, not owned: the listing given to imageStart must stay alive until the
// last callback for that image has returned.
const ImageListing* current = nullptr;
std::vector<ShownDigests> digests;  // the image's, then each disk's

// Under a disk's CRC32 and SHA-1 line, the others when they are asked for.
void printMoreDigests(const Digests& d, int indent) {
    // An empty string stands for a digest that was not computed, and its line is left out.
    if (!d.md5.empty()) {
        out("%*smd5 %s\n", indent, "", d.md5.c_str());
    }
    if (!d.sha256.empty()) {
        out("%*ssha256 %s\n", indent, "", d.sha256.c_str());
    }
}

void printDiskDigests(const ImageListing& r) {
    out("\ndisk digests\n");
    for (const DiskEntry& d : r.disks) {
        if (r.onlyDisk >= 0 ? d.index != r.onlyDisk : d.runFirst != d.index) {
            continue;
        }
        // Slot 0 belongs to the image, so disk 0 is in slot 1.
        const ShownDigests& x = digests[static_cast<std::size_t>(d.index) + 1];
        if (r.onlyDisk < 0 && d.runLast > d.index) {
            // Here sameAs is printed without a test, so a run longer than one disk must consist of
            // repeats of an earlier disk.
            out("  disks %d-%d: the same bytes as disk %d\n", d.index, d.runLast, d.sameAs);
            continue;  // a run of repeated disks is one line
        }
        if (!x.hashed) {
            out("  disk %d: not hashed: %s\n", d.index, x.note.c_str());
            continue;
        }
        out("  disk %d: crc32 %s sha1 %s\n", d.index, x.digests.crc32.c_str(),
            x.digests.sha1.c_str());
        printMoreDigests(x.digests, 4);
    }
}

// A file that is not a D88 image: its disk table, tracks and notes are left out unless
// --as-d88 asks for them.
bool hidden() {
    // Reads `current`, so it may be called only after imageStart has set it. The plan and the
    // summary do not ask it, and so are printed for such a file too.
    return !current->verdict.d88() && !current->asD88;
}

void imageStart(const ImageListing& r) {
    // Set before anything else, because hidden() is asked further down in this function.
    current = &r;
    digests = digestImageAndDisks(r, diskDigests);
    std::string path = escapedPath(r.path, false) + (r.unpacked ? " (gzip content)" : "");
    out("image %s: %lld byte%s, %d disk%s\n", path.c_str(), ll(r.fileSize),
        r.fileSize == 1 ? "" : "s", r.diskCount, r.diskCount == 1 ? "" : "s");
    std::string reasons;
    for (const VerdictReason& x : r.verdict.reasons) {
        if (!reasons.empty()) {
            reasons += "; ";
        }
        reasons += x.text;
    }
    // One line, however long, so that grep finds the file with its verdict.
    out("verdict %s: %s%s\n", path.c_str(), verdictLead(r.verdict), reasons.c_str());
    const Digests& whole = digests[0].digests;
    out("  size   %lld\n  crc32  %s\n  md5    %s\n  sha1   %s\n  sha256 %s\n", ll(r.fileSize),
        whole.crc32.c_str(), whole.md5.c_str(), whole.sha1.c_str(), whole.sha256.c_str());
    if (hidden()) {
        out("  its disks and tracks are not listed: --as-d88 lists them\n");
        return;
    }
    if (!r.disks.empty()) {
        out("\n  disk  offset      size        protect  media  tracks  name\n");
    }
    for (const DiskEntry& d : r.disks) {
        bool run = r.onlyDisk < 0 && d.runLast > d.index;
        if (r.onlyDisk >= 0 ? d.index != r.onlyDisk : d.runFirst != d.index) {
            continue;  // a run of repeated disks is one row
        }
        char index[24];
        // The last argument is ignored when the format has a single %d, so one call serves both a
        // lone disk and a run.
        std::snprintf(index, sizeof index, run ? "%d-%d" : "%d", d.index, d.runLast);
        const char* media = mediaTypeName(d.mediaType);
        char mediaText[16];
        std::snprintf(mediaText, sizeof mediaText, "0x%02x", d.mediaType);
        char line[96];
        int used = std::snprintf(
            line, sizeof line, "  %4s  0x%08llx  0x%08x  %-7s  %-5s  %6d  ", index, ll(d.offset),
            sizeFieldBits(d),
            d.writeProtect == 0 ? "no" : (d.writeProtect == kWriteProtected ? "yes" : "?"),
            media != nullptr ? media : mediaText, d.tracksPresent);
        // A name of many escaped bytes goes on a line of its own.
        if (used + displayWidth(d.name) + 2 > kWidth) {
            // At their usual widths the columns before the name take 56 characters, so a name of
            // up to 22 columns fits with its two quotes: 56+22+2 = 80. A wider one moves to the
            // next line, and this cuts off the two spaces that would have stood before it.
            line[used - 2] = '\0';
            out("%s\n        \"%s\"\n", line, d.name.c_str());
        } else {
            out("%s\"%s\"\n", line, d.name.c_str());
        }
    }
    if (!r.disks.empty()) {
        printGeometry(r);
        printDiskDigests(r);
    }
}

// Consecutive refused tracks of a disk are one line; in a file that is not a D88 image,
// all of them are, and all tracks without a sector header, at the end of the disk.
struct TrackGroup {
    const char* what;
    // A `count` of 0 means that the group is empty and the other fields are left from before.
    // `offset` is that of the first track, and is printed just when the group holds a single one.
    int first = -1, last = -1, count = 0;
    std::int32_t offset = 0;
};
TrackGroup refused = {"refused: beyond the disk size", -1, -1, 0, 0};
TrackGroup headerless = {"no sector header", -1, -1, 0, 0};

void flushGroup(TrackGroup& g) {
    // A count smaller than the span means gaps: tracks 3, 7 and 9 have count 3 but span 7, and
    // print as "3-9  3 of these tracks". Tracks 3, 4 and 5 have count and span 3, and print as
    // "3-5  3 tracks".
    if (g.count > 1 && g.count != g.last - g.first + 1) {
        char range[32];
        std::snprintf(range, sizeof range, "%d-%d", g.first, g.last);
        out("  %5s  %d of these tracks: %s\n", range, g.count, g.what);
    } else if (g.count > 1) {
        char range[32];
        std::snprintf(range, sizeof range, "%d-%d", g.first, g.last);
        out("  %5s  %d tracks %s\n", range, g.count, g.what);
    } else if (g.count == 1) {
        out("  %5d  0x%08x  %s\n", g.first, static_cast<unsigned>(g.offset), g.what);
    }
    // Emptying the group makes a second flush print nothing, so the callers need not check whether
    // it holds anything.
    g.count = 0;
}

void flushRefused() {
    flushGroup(refused);
    flushGroup(headerless);
}

// Whether a track goes into a group, which it then joins.
bool grouped(TrackGroup& g, const TrackView& t) {
    bool d88 = current->verdict.d88();
    if (&g == &headerless && d88) {
        return false;  // a D88 image lists each such track
    }
    // In a D88 image a gap closes the group: after 10 and 11, track 13 prints them and starts
    // anew, since 11+1 is not 13. In another file the gap is bridged, so the group stays open
    // until the disk ends and prints as "10-13  3 of these tracks".
    if (g.count > 0 && (g.last + 1 == t.index || !d88)) {
        g.last = t.index;
        ++g.count;
    } else {
        flushGroup(g);
        g.first = g.last = t.index;
        g.count = 1;
        g.offset = t.offset;
    }
    return true;
}

int currentDisk = -1;

void diskStart(const DiskEntry& d, bool tracks) {
    // Set before the early returns, as track() uses it to find the disk's entry.
    currentDisk = d.index;
    bool whole = current->onlyDisk < 0;
    if (!tracks || hidden() || (whole && d.runFirst != d.index)) {
        return;  // a run of repeated disks is told on its first
    }
    if (whole && d.runLast > d.index) {
        out("\ndisks %d-%d tracks\n", d.index, d.runLast);
    } else {
        out("\ndisk %d tracks\n", d.index);
    }
    if (d.sameAs >= 0) {
        out("  the same bytes as disk %d\n", d.sameAs);
        return;
    }
    // The widths of these headings are repeated by hand in the lead, the one-line form and the
    // long listing of track(); a change to one column has to be made in all of them.
    out("  %5s  %-10s  %3s %2s %3s %2s %5s %4s %3s %4s %5s  %s\n", "track", "offset", "C", "H", "R",
        "N", "count", "enc", "del", "stat", "size", "sectors");
}

void track(const TrackView& t) {
    if (hidden()) {
        return;
    }
    char lead[64];
    std::snprintf(lead, sizeof lead, "  %5d  0x%08x  ", t.index, static_cast<unsigned>(t.offset));
    bool joins = t.join.disk >= 0;
    if (t.refused) {
        // The result can be ignored: only a headerless track can be turned away from a group. The
        // line is printed later, when the group is flushed.
        grouped(refused, t);
        return;
    }
    // A track that joins another is kept out of the group, since its own line has to say where it
    // joins.
    if (t.listed == 0 && !joins && grouped(headerless, t)) {
        return;
    }
    if (current->verdict.d88()) {
        // What is held back covers earlier tracks, so it must go out before this track's line to
        // keep the listing in track order. In a file that is not a D88 image the groups wait for
        // the end of the disk instead.
        flushRefused();
    }
    if (t.listed == 0) {
        if (joins) {
            out("%sjoins disk %d track %d at its record %lld\n", lead, t.join.disk, t.join.track,
                ll(t.join.record));
        } else {
            out("%sno sector header\n", lead);
        }
        return;
    }
    // A track that joins another closes with a line on where it does so, and so gets no ", ..."
    // mark.
    const char* more = !joins && t.pastCap ? ", ..." : "";
    // From the shortest form to the longest: nothing but empty headers, headers that fit one row,
    // then a row for each. At least one header is listed here, and a lone empty one gives a run of
    // 0, so it falls through to the one-row form.
    if (emptyRun(t, 0) == t.listed) {
        out("%s%d empty headers from 0x%llx%s\n", lead, t.listed, ll(t.sectors[0].pos), more);
    } else if (uniform(t) && !hasEmptyRun(t)) {
        const SectorEntry& s = t.sectors[0];
        char line[128];
        std::snprintf(line, sizeof line, "%s%3d %2d   * %2d %5d %4s %3s   %02x %5d  %d: ", lead,
                      s.c, s.h, s.n, s.count, densityColumn(s.density).c_str(),
                      deletedColumn(s.deleted).c_str(), s.status, s.dataSize, t.listed);
        // Breaking after commas keeps a range such as 1-16 whole, and the further lines start
        // under the C column. `more` begins with a comma, so a break may also fall before the
        // dots.
        printWrapped(line, sectorNumbers(t) + more, kSectorIndent, ',');
        printStatus(s.status);
    } else {
        out("%s%d headers that differ%s:\n", lead, t.listed, more);
        // As printf("%3d %2d %3d %2d %5d %4s %3s   %02x %5d  at 0x%llx") would write
        // them, but without its cost on a listing of a million headers.
        std::string lines;
        // A guess at the space, to spare repeated growth: a row takes 67 characters up to its
        // position, so 80 leaves 12 for the hex digits and one for the line feed. Status lines
        // come on top, and the string then grows by itself.
        lines.reserve(static_cast<std::size_t>(t.listed) * 80);
        for (int i = 0; i < t.listed;) {
            const SectorEntry& s = t.sectors[i];
            lines.append(kSectorIndent, ' ');
            // The whole run becomes one line and is stepped over, so its later records are not
            // tested again as shorter runs.
            if (int run = emptyRun(t, i); run > 0) {
                appendNumber(lines, run, 1, ' ');
                lines += "empty headers from 0x";
                appendHex(lines, static_cast<std::uint64_t>(s.pos), 1, "\n");
                i += run;
                continue;
            }
            appendNumber(lines, s.c, 3, ' ');
            appendNumber(lines, s.h, 2, ' ');
            appendNumber(lines, s.r, 3, ' ');
            appendNumber(lines, s.n, 2, ' ');
            appendNumber(lines, s.count, 5, ' ');
            std::string column = densityColumn(s.density);
            // The subtraction is unsigned, so the density text must not be longer than 4
            // characters, nor the deleted text below longer than 3; a longer one would ask for an
            // enormous padding.
            lines.append(4 - column.size(), ' ');
            lines += column;
            lines += ' ';
            column = deletedColumn(s.deleted);
            lines.append(3 - column.size(), ' ');
            lines += column;
            lines += "   ";
            appendHex(lines, s.status, 2, "");
            // Width 6 takes in the space that stands before %5d in the one-line form, so the sizes
            // line up for up to five digits.
            appendNumber(lines, s.dataSize, 6, ' ');
            lines += " at 0x";
            appendHex(lines, static_cast<std::uint64_t>(s.pos), 1, "\n");
            if (s.status != 0) {
                const char* name = statusName(s.status);
                lines.append(kSectorIndent + 4, ' ');
                lines += "status ";
                appendHex(lines, s.status, 2, ": ");
                lines += name != nullptr ? name : "of no known meaning";
                lines += '\n';
            }
            ++i;
        }
        outBytes(lines.data(), lines.size());
    }
    if (joins) {
        out("%*sat step %lld joins disk %d track %d at its record %lld\n", kSectorIndent, "",
            ll(t.join.step), t.join.disk, t.join.track, ll(t.join.record));
    }
    if (int inside = current->disks[static_cast<std::size_t>(currentDisk)].strayIn[t.index];
        inside >= 0) {
        out("%*sno track: its offset points inside track %d's records\n", kSectorIndent, "",
            inside);
    }
}

void diskEnd(const DiskEntry&, bool) {
    // The groups must be empty before the next disk starts, or its tracks would be counted with
    // those of this disk.
    flushRefused();
}

void anomaliesStart() {
    if (!hidden()) {
        out("\nanomalies\n");
    }
}

void printAnomaly(const Anomaly& a);

// In a file that is not a D88 image, a disk's notes of refused tracks are one, and so are
// its notes of tracks without a header, after its other notes.
struct NoteGroup {
    const char* kind;
    // A copy of the first note of its kind on the disk, whose text speaks for the whole group; its
    // lastTrack is moved on as further notes join.
    Anomaly note;
    int tracks = 0;
};
NoteGroup noteGroups[2] = {{"track-offset", {}, 0}, {"empty-track", {}, 0}};

void flushNoteGroups() {
    for (NoteGroup& g : noteGroups) {
        // Notes on tracks 5-6 and on track 9 give 3 tracks over a span of 5, and print as "tracks
        // 5-9, 3 of them". Without gaps, or with a single track, printAnomaly already has the
        // right lead.
        if (g.tracks > 1 && g.tracks != g.note.lastTrack - g.note.firstTrack + 1) {
            char lead[96];
            std::snprintf(lead, sizeof lead, "  disk %d tracks %d-%d, %d of them: ", g.note.disk,
                          g.note.firstTrack, g.note.lastTrack, g.tracks);
            printWrapped(lead, g.note.text, 4, ' ');
        } else if (g.tracks > 0) {
            printAnomaly(g.note);
        }
        g.tracks = 0;
    }
}

void anomaly(const Anomaly& a) {
    if (hidden()) {
        return;
    }
    for (NoteGroup& g : noteGroups) {
        // The first note of another disk pushes out both groups, which places them after the other
        // notes of their own disk. Both are then empty, so the loop does not flush twice.
        if (g.tracks > 0 && a.disk != g.note.disk) {
            flushNoteGroups();
        }
    }
    if (!current->verdict.d88()) {
        for (NoteGroup& g : noteGroups) {
            if (std::strcmp(a.kind, g.kind) == 0) {
                if (g.tracks == 0) {
                    g.note = a;
                }
                g.note.lastTrack = a.lastTrack;
                g.tracks += a.lastTrack - a.firstTrack + 1;
                return;
            }
        }
    }
    printAnomaly(a);
}

void printAnomaly(const Anomaly& a) {
    char lead[64];
    // The order of the tests matters: a note over several disks is told by its disks even if it
    // has tracks. A negative firstTrack means that no track is meant, and with a negative disk as
    // well the note is about the image.
    if (a.lastDisk > a.disk) {
        std::snprintf(lead, sizeof lead, "  disks %d-%d: ", a.disk, a.lastDisk);
    } else if (std::strcmp(a.kind, "stray-entry") == 0) {
        std::snprintf(lead, sizeof lead, "  disk %d: ", a.disk);  // its text names the track
    } else if (a.firstTrack >= 0 && a.lastTrack > a.firstTrack) {
        std::snprintf(lead, sizeof lead, "  disk %d tracks %d-%d: ", a.disk, a.firstTrack,
                      a.lastTrack);
    } else if (a.firstTrack >= 0) {
        std::snprintf(lead, sizeof lead, "  disk %d track %d: ", a.disk, a.firstTrack);
    } else if (a.disk >= 0) {
        std::snprintf(lead, sizeof lead, "  disk %d: ", a.disk);
    } else {
        std::snprintf(lead, sizeof lead, "  image: ");
    }
    printWrapped(lead, a.text, 4, ' ');
}

void anomaliesEnd(int count) {
    // No further disk follows to push out the groups of the last one, so they are written here.
    flushNoteGroups();
    if (count == 0 && !hidden()) {
        out("  none\n");
    }
}

// What the sector that stopped a short run gave: in the buffer, though not counted.
void printShortSector(int bytes, const char* lead) {
    if (bytes > 0) {
        out("%s+%d byte%s from the sector it stopped at\n", lead, bytes, bytes == 1 ? "" : "s");
    }
}

// The file's line, then its CRC32 and SHA-1 in full, and the others when asked for.
void printDigests(const char* line, const FileEntry& f) {
    Digests d = digestsOf(f.data, static_cast<std::size_t>(f.length), diskDigests);
    out("%s\n        crc32 %s sha1 %s\n", line, d.crc32.c_str(), d.sha1.c_str());
    printMoreDigests(d, 8);
}

void printFile(const FileEntry& f) {
    const char* freshness = f.stale ? "STALE" : "fresh";
    char line[96];
    if (f.music) {
        // The block start tells where the bytes lie: from it, or 6 bytes on when headed.
        std::snprintf(line, sizeof line, "      %-8s adr=%06x %-6s %4d %-5s %s", f.name.c_str(),
                      f.blockStart, f.kind == MusicKind::kWhole ? "whole" : "headed", f.length,
                      f.length == 1 ? "byte" : "bytes", freshness);
        printDigests(line, f);
    } else {
        std::snprintf(line, sizeof line, "      %-8s %4d %-5s from 0x%05x %s", f.name.c_str(),
                      f.length, f.length == 1 ? "byte" : "bytes", f.dataStart, freshness);
        printDigests(line, f);
        // `fixed` is followed without a test, so a file that is not music must carry it.
        const FixedFile& x = *f.fixed;
        out("        run from track %d C%d H%d R%d in sectors %d-%d: %d of %d byte%s read\n",
            x.run.track, x.run.c, x.run.h, x.run.r, x.run.firstSector, x.run.lastSector, f.readGot,
            x.run.length, x.run.length == 1 ? "" : "s");
        // The difference is what landed in the buffer beyond the counted bytes: 300 landed and 256
        // counted give "+44 bytes".
        printShortSector(f.readLanded - f.readGot, "        ");
    }
    if (!f.stale) {
        return;
    }
    for (const Span& s : f.parts) {
        bool fresh = isFresh(s, f.pass, f.disk);
        // Padding is tested first, as such bytes lie past the buffer and have no read to name. The
        // string built for the left-over text lives until out() returns, so its c_str() holds for
        // the call.
        out("        0x%05x+%-4d %s\n", s.offset, s.length,
            s.padding ? "past the buffer: zeros"
            : fresh   ? "read from this disk in this pass"
                      : ("left over from " + originText(s.origin)).c_str());
    }
}

bool pass2Started = false;
// The pass-2 disk being told, and the files cut from it, for its layout note.
const ImageListing* planListing = nullptr;
int pass2Disk = -1, pass2Files = 0;

// Said after a disk's pass-2 files, when no track of it has the layout trelk reads.
void endPass2Disk() {
    // A pass2Disk of -1 means that no disk is open, so the call does nothing before the first disk
    // or when pass 2 read none.
    if (pass2Disk >= 0 && !planListing->facts[static_cast<std::size_t>(pass2Disk)].trelkLayout) {
        printWrapped(
            "      ",
            layoutNote(planListing->facts[static_cast<std::size_t>(pass2Disk)], pass2Files > 0), 8,
            ' ');
    }
    pass2Disk = -1;
    pass2Files = 0;
}

void startPass2() {
    if (!pass2Started) {
        pass2Started = true;
        out("  pass 2\n");
    }
}

void planRead(const ReadEntry& x) {
    if (x.pass != 2) {
        return;  // told with the identification and the fixed files
    }
    startPass2();
    // The main region read opens a disk, so it must come before the disk's other pass-2 reads and
    // files. The disk before it is closed first, while pass2Files still holds its count.
    if (x.what == BufferRead::kMainRegion) {
        endPass2Disk();
        pass2Disk = x.disk;
        out("    disk %d:\n", x.disk);
    }
    out("      %s: %d of %d byte%s read\n", readName(x.what), x.got, x.requested,
        x.requested == 1 ? "" : "s");
    printShortSector(x.landed - x.got, "        ");
}

void planIdentified(const Identification& id) {
    char shown[8] = "";
    // Only a printable ASCII byte is shown as a character too: 0x31 gives "0x31 '1'", while 0x00
    // gives the hex value alone.
    if (id.idByte >= 0x20 && id.idByte < 0x7F) {
        std::snprintf(shown, sizeof shown, " '%c'", id.idByte);
    }
    char what[48];
    if (id.got == 0) {
        std::snprintf(what, sizeof what, "no sector 17 on track 0");
    } else {
        std::snprintf(what, sizeof what, "sector 17 read %d of %d", id.got, kIdReadLength);
    }
    out("    disk %d: %s, byte %d is 0x%02x%s: %s\n", id.disk, what, kIdByte, id.idByte, shown,
        id.recognised ? "recognised" : "not recognised");
    // When this disk's own read in pass 1 did not supply the byte, the answer above rests on what
    // an earlier read left in the buffer, or on its zero, and this line says which.
    if (!readBy(id.idByteOrigin, 1, id.disk)) {
        out("            byte %d left over from %s\n", kIdByte,
            originText(id.idByteOrigin).c_str());
    }
}

void planFile(const FileEntry& f) {
    // Adds one for a pass-2 file; endPass2Disk uses the count to word its layout note.
    pass2Files += f.pass == 2;
    printFile(f);
}

constexpr PlanListener kTextPlan = {planRead, planIdentified, planFile};

void plan(const ImageListing& r, PlanTotals& totals) {
    out("\nplan: what trelk would do\n  pass 1\n");
    // State left from the image before is cleared, or the "pass 2" heading would be missing and an
    // old disk could be closed against this listing.
    pass2Started = false;
    planListing = &r;
    pass2Disk = -1;
    pass2Files = 0;
    makePlan(kTextPlan, totals);
    // The last disk has no successor to close it, so that is done here. The call after it writes
    // the "pass 2" heading if no read has done so.
    endPass2Disk();
    startPass2();
    if (totals.files > 0) {
        return;
    }
    // Nothing is cut only when no disk is recognised and no block is music.
    if (r.diskCount == 0) {
        out("  trelk cuts nothing: the file holds no disk\n");
    } else if (!totals.anySector17) {
        out("  trelk cuts nothing: no disk has a sector 17 on track 0, and no music block\n");
    } else {
        out("  trelk cuts nothing: no sector 17 has '1' at byte 15, and no music block\n");
    }
}

void imageEnd(const ImageListing& r, const PlanTotals& totals, int anomalies) {
    std::string text;
    int files = totals.files, music = totals.music, stale = totals.stale;
    // A scope of 0 or more limits the summary to that disk: the file counts are then the scope's
    // own, and the disk's place in the recognised list is searched for.
    if (totals.scope >= 0) {
        files = totals.scopeFiles;
        music = totals.scopeMusic;
        stale = totals.scopeStale;
        bool recognised = false;
        for (int d : totals.recognised) {
            recognised = recognised || d == totals.scope;
        }
        text = "summary of disk";
        text += kKeep;
        text += std::to_string(totals.scope);
        text += recognised ? ": recognised, " : ": not recognised, ";
    } else {
        text = "summary: ";
        text += plural(r.diskCount, "disk", "disks");
        text += ", ";
        text +=
            plural(static_cast<std::int64_t>(totals.recognised.size()), "recognised", "recognised");
        text += ", ";
    }
    text += plural(files, "file", "files");
    text += " (";
    // What is not music is fixed: 5 files with 2 of music give "3 fixed, 2 music". The word is
    // given twice since it has no plural; plural() is used here to keep the number and word on one
    // line.
    text += plural(files - music, "fixed", "fixed");
    text += ", ";
    text += plural(music, "music", "music");
    text += ", ";
    text += plural(stale, "stale", "stale");
    text += "), ";
    text += plural(anomalies, "anomaly", "anomalies");
    out("\n");
    printWrapped("", text, 2, ' ');
}

}  // namespace

void textAllDigests(bool all) {
    // Has to be called before imageStart, which hashes the disks with this set; printDigests reads
    // it again for the files.
    diskDigests = all ? kAllDigests : kCrc32 | kSha1;
}

void textContentStart(const std::string& path, const GzipContent& content, bool listed) {
    // Uses none of the state that imageStart sets, so it does not need an image to have been
    // started.
    out("\ngzip content of %s: %lld byte%s unpacked\n", escapedPath(path, false).c_str(),
        ll(content.size), content.size == 1 ? "" : "s");
    if (!content.note.empty()) {
        printWrapped("  ", content.note, 2, ' ');
    }
    out("  trelk does not unpack: it needs the unpacked image%s\n", listed ? ", listed here" : "");
    if (listed) {
        out("\n");
    }
}

// The entries are matched by position. diskStart and diskEnd take the same parameters, so swapping
// them would still compile and would print the groups at the wrong end of a disk.
const ShowWriter kTextWriter = {imageStart, diskStart,    track, diskEnd, anomaliesStart,
                                anomaly,    anomaliesEnd, plan,  imageEnd};

}  // namespace show
