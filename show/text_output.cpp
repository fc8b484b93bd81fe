#include <charconv>
#include <cinttypes>
#include <cstdio>
#include <string>

#include "show/media.h"
#include "show/out.h"
#include "show/output.h"
#include "show/plan.h"
#include "tool/first_disk.h"

namespace show {

namespace {

constexpr int kWidth = 80;
constexpr int kSectorIndent = 21;  // where C starts in the track listing

long long ll(std::int64_t v) {
    return static_cast<long long>(v);
}

// Columns a terminal gives UTF-8 text: two for wide characters such as kana and kanji.
int displayWidth(const std::string& text) {
    int width = 0;
    for (std::size_t i = 0; i < text.size();) {
        unsigned char b = static_cast<unsigned char>(text[i]);
        std::size_t len = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
        std::uint32_t cp = b;
        if (len > 1 && i + len <= text.size()) {
            cp = b & (0x7F >> len);
            for (std::size_t k = 1; k < len; ++k) {
                cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
            }
        }
        width += cp >= 0x1100 && !(cp >= 0xFF61 && cp <= 0xFF9F) ? 2 : 1;
        i += len;
    }
    return width;
}

// lead, then body broken after `breakAfter` characters so that no line passes kWidth where
// it can be helped; further lines start with `indent` spaces.
void printWrapped(const std::string& lead, const std::string& body, int indent, char breakAfter) {
    std::string line = lead;
    int column = displayWidth(lead);
    std::size_t at = 0;
    bool first = true;
    while (at < body.size()) {
        std::size_t end = body.find(breakAfter, at);
        end = end == std::string::npos ? body.size() : end + 1;
        std::string piece = body.substr(at, end - at);
        // A break at a space drops the space.
        std::string shown = piece;
        if (breakAfter == ' ' && !shown.empty() && shown.back() == ' ') {
            shown.pop_back();
        }
        int w = displayWidth(shown);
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

void imageStart(const ImageListing& r) {
    out("image %s: %lld bytes, %d disk%s\n", r.path.c_str(), ll(r.fileSize), r.diskCount,
        r.diskCount == 1 ? "" : "s");
    if (!r.disks.empty()) {
        out("\n  disk  offset      size        protect  media  tracks  name\n");
    }
    for (const DiskEntry& d : r.disks) {
        const char* media = mediaTypeName(d.mediaType);
        char mediaText[16];
        std::snprintf(mediaText, sizeof mediaText, "0x%02x", d.mediaType);
        char line[96];
        int used = std::snprintf(
            line, sizeof line, "  %4d  0x%08llx  0x%08x  %-7s  %-5s  %6d  ", d.index, ll(d.offset),
            static_cast<unsigned>(d.size),
            d.writeProtect == 0 ? "no" : (d.writeProtect == kWriteProtected ? "yes" : "?"),
            media != nullptr ? media : mediaText, d.tracksPresent);
        // A name of many escaped bytes goes on a line of its own.
        if (used + displayWidth(d.name) + 2 > kWidth) {
            line[used - 2] = '\0';
            out("%s\n        \"%s\"\n", line, d.name.c_str());
        } else {
            out("%s\"%s\"\n", line, d.name.c_str());
        }
    }
}

void diskStart(const DiskEntry& d, bool tracks) {
    if (!tracks) {
        return;
    }
    out("\ndisk %d tracks\n", d.index);
    if (d.sameAs >= 0) {
        out("  the same bytes as disk %d\n", d.sameAs);
        return;
    }
    out("  %5s  %-10s  %3s %2s %3s %2s %5s %4s %3s %4s %5s  %s\n", "track", "offset", "C", "H", "R",
        "N", "count", "dens", "del", "stat", "size", "sectors");
}

void track(const TrackView& t) {
    char lead[64];
    std::snprintf(lead, sizeof lead, "  %5d  0x%08x  ", t.index, static_cast<unsigned>(t.offset));
    bool joins = t.join.disk >= 0;
    if (t.refused) {
        out("%srefused: beyond the disk size\n", lead);
        return;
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
    const char* more = !joins && t.pastCap ? ", ..." : "";
    if (uniform(t)) {
        const SectorEntry& s = t.sectors[0];
        char line[128];
        std::snprintf(line, sizeof line,
                      "%s%3d %2d   * %2d %5d   %02x  %02x   %02x %5d  %d: ", lead, s.c, s.h, s.n,
                      s.count, s.density, s.deleted, s.status, s.dataSize, t.listed);
        printWrapped(line, sectorNumbers(t) + more, kSectorIndent, ',');
    } else {
        out("%s%d headers that differ%s:\n", lead, t.listed, more);
        // As printf("%3d %2d %3d %2d %5d   %02x  %02x   %02x %5d  at 0x%llx") would write
        // them, but without its cost on a listing of a million headers.
        std::string lines;
        lines.reserve(static_cast<std::size_t>(t.listed) * 80);
        for (int i = 0; i < t.listed; ++i) {
            const SectorEntry& s = t.sectors[i];
            lines.append(kSectorIndent, ' ');
            appendNumber(lines, s.c, 3, ' ');
            appendNumber(lines, s.h, 2, ' ');
            appendNumber(lines, s.r, 3, ' ');
            appendNumber(lines, s.n, 2, ' ');
            appendNumber(lines, s.count, 5, ' ');
            lines += "  ";
            appendHex(lines, s.density, 2, "  ");
            appendHex(lines, s.deleted, 2, "   ");
            appendHex(lines, s.status, 2, "");
            appendNumber(lines, s.dataSize, 6, ' ');
            lines += " at 0x";
            appendHex(lines, static_cast<std::uint64_t>(s.pos), 1, "\n");
        }
        outBytes(lines.data(), lines.size());
    }
    if (joins) {
        out("%*sat step %lld joins disk %d track %d at its record %lld\n", kSectorIndent, "",
            ll(t.join.step), t.join.disk, t.join.track, ll(t.join.record));
    }
}

void diskEnd(const DiskEntry&, bool) {}

void anomaliesStart() {
    out("\nanomalies\n");
}

void anomaly(const Anomaly& a) {
    char lead[64];
    if (a.firstTrack >= 0 && a.lastTrack > a.firstTrack) {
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
    if (count == 0) {
        out("  none\n");
    }
}

// What the sector that stopped a short run gave: in the buffer, though not counted.
void printShortSector(int bytes, const char* lead) {
    if (bytes > 0) {
        out("%s+%d bytes from the sector it stopped at\n", lead, bytes);
    }
}

void printFile(const FileEntry& f) {
    char digest[17];
    std::snprintf(digest, sizeof digest, "%016" PRIx64, f.digest);
    const char* freshness = f.stale ? "STALE" : "fresh";
    if (f.music) {
        // The block start tells where the bytes lie: from it, or 6 bytes on when headed.
        out("      %-8s adr=%06x  %-6s %4d bytes  %s  fnv1a64 %s\n", f.name.c_str(), f.blockStart,
            f.kind == MusicKind::kWhole ? "whole" : "headed", f.length, freshness, digest);
    } else {
        out("      %-8s %4d bytes from 0x%05x  %s  fnv1a64 %s\n", f.name.c_str(), f.length,
            f.dataStart, freshness, digest);
        const FixedFile& x = *f.fixed;
        out("        run from track %d C%d H%d R%d in sectors %d-%d: %d of %d bytes read\n",
            x.run.track, x.run.c, x.run.h, x.run.r, x.run.firstSector, x.run.lastSector, f.readGot,
            x.run.length);
        printShortSector(f.readLanded - f.readGot, "        ");
    }
    if (!f.stale) {
        return;
    }
    for (const Span& s : f.parts) {
        bool fresh = isFresh(s, f.pass, f.disk);
        out("        0x%05x+%-4d %s\n", s.offset, s.length,
            s.padding ? "past the buffer: zeros"
            : fresh   ? "read from this disk in this pass"
                      : ("left over from " + originText(s.origin)).c_str());
    }
}

bool pass2Started = false;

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
    if (x.what == BufferRead::kMainRegion) {
        out("    disk %d:\n", x.disk);
    }
    out("      %s: %d of %d bytes read\n", readName(x.what), x.got, x.requested);
    printShortSector(x.landed - x.got, "        ");
}

void planIdentified(const Identification& id) {
    char shown[8] = "";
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
    if (!readBy(id.idByteOrigin, 1, id.disk)) {
        out("            byte %d left over from %s\n", kIdByte,
            originText(id.idByteOrigin).c_str());
    }
}

void planFile(const FileEntry& f) {
    printFile(f);
}

constexpr PlanListener kTextPlan = {planRead, planIdentified, planFile};

void plan(const ImageListing& r, PlanTotals& totals) {
    out("\nplan: what trelk would do\n  pass 1\n");
    pass2Started = false;
    makePlan(kTextPlan, totals);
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
    char text[256];
    std::snprintf(text, sizeof text,
                  "summary: %d disk%s, %zu recognised, %d files (%d fixed, %d music, %d stale), "
                  "%d anomal%s",
                  r.diskCount, r.diskCount == 1 ? "" : "s", totals.recognised.size(), totals.files,
                  totals.files - totals.music, totals.music, totals.stale, anomalies,
                  anomalies == 1 ? "y" : "ies");
    out("\n");
    printWrapped("", text, 2, ' ');
}

}  // namespace

const ShowWriter kTextWriter = {imageStart, diskStart,    track, diskEnd, anomaliesStart,
                                anomaly,    anomaliesEnd, plan,  imageEnd};

}  // namespace show
