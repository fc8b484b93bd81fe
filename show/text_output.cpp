#include <cinttypes>
#include <cstdio>
#include <string>

#include "show/media.h"
#include "show/output.h"
#include "tool/first_disk.h"

namespace show {

namespace {

long long ll(std::int64_t v) {
    return static_cast<long long>(v);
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
std::string sectorNumbers(const TrackEntry& t) {
    std::string out;
    const auto& s = t.sectors;
    for (std::size_t i = 0; i < s.size();) {
        std::size_t j = i;
        while (j + 1 < s.size() && s[j + 1].r == s[j].r + 1) {
            ++j;
        }
        char part[32];
        if (j > i) {
            std::snprintf(part, sizeof part, "%s%d-%d", out.empty() ? "" : ",", s[i].r, s[j].r);
        } else {
            std::snprintf(part, sizeof part, "%s%d", out.empty() ? "" : ",", s[i].r);
        }
        out += part;
        i = j + 1;
    }
    return out;
}

// Whether every header of the track agrees in all but R, so that one line shows it.
bool uniform(const TrackEntry& t) {
    const SectorEntry& a = t.sectors[0];
    for (const SectorEntry& b : t.sectors) {
        if (b.c != a.c || b.h != a.h || b.n != a.n || b.count != a.count ||
            b.density != a.density || b.deleted != a.deleted || b.status != a.status ||
            b.dataSize != a.dataSize) {
            return false;
        }
    }
    return true;
}

void printSectorLine(const char* lead, const SectorEntry& s) {
    std::printf("%s%3d %2d %3d %2d %5d   %02x  %02x   %02x %5d  ", lead, s.c, s.h, s.r, s.n,
                s.count, s.density, s.deleted, s.status, s.dataSize);
}

void printTracks(const DiskEntry& d) {
    std::printf("\ndisk %d tracks\n", d.index);
    if (d.sameAs >= 0) {
        std::printf("  the same bytes as disk %d\n", d.sameAs);
        return;
    }
    std::printf("  %5s  %-10s  %3s %2s %3s %2s %5s %4s %3s %4s %5s  %s\n", "track", "offset", "C",
                "H", "R", "N", "count", "dens", "del", "stat", "size", "sectors");
    for (const TrackEntry& t : d.tracks) {
        std::printf("  %5d  0x%08x  ", t.index, static_cast<unsigned>(t.offset));
        if (t.refused) {
            std::printf("refused: beyond the disk size\n");
            continue;
        }
        if (t.sectors.empty()) {
            std::printf("no sector header\n");
            continue;
        }
        const char* more = t.capped ? ", ..." : "";
        if (uniform(t)) {
            SectorEntry s = t.sectors[0];
            std::printf("%3d %2d   * %2d %5d   %02x  %02x   %02x %5d  %zu: %s%s\n", s.c, s.h, s.n,
                        s.count, s.density, s.deleted, s.status, s.dataSize, t.sectors.size(),
                        sectorNumbers(t).c_str(), more);
            continue;
        }
        std::printf("%zu headers that differ%s:\n", t.sectors.size(), more);
        for (const SectorEntry& s : t.sectors) {
            printSectorLine("                     ", s);
            std::printf("at 0x%llx\n", ll(s.pos));
        }
    }
}

// What the sector that stopped a short run gave: in the buffer, though not counted.
void printShortSector(int bytes, const char* lead) {
    if (bytes > 0) {
        std::printf("%s+%d bytes from the sector it stopped at\n", lead, bytes);
    }
}

void printFile(const FileEntry& f) {
    if (f.music) {
        std::printf("      %-8s adr=%06x  %-6s %4d bytes from 0x%05x", f.name.c_str(), f.blockStart,
                    f.kind == MusicKind::kWhole ? "whole" : "headed", f.length, f.dataStart);
    } else {
        std::printf("      %-8s %4d bytes from 0x%05x", f.name.c_str(), f.length, f.dataStart);
    }
    std::printf("  %s  fnv1a64 %016" PRIx64 "\n", f.stale ? "STALE" : "fresh", f.digest);
    if (!f.music) {
        const FixedFile& x = *f.fixed;
        std::printf(
            "               run from track %d C%d H%d R%d in sectors %d-%d: %d of %d bytes read\n",
            x.run.track, x.run.c, x.run.h, x.run.r, x.run.firstSector, x.run.lastSector, f.readGot,
            x.run.length);
        printShortSector(f.readLanded - f.readGot, "               ");
    }
    if (!f.stale) {
        return;
    }
    for (const Span& s : f.parts) {
        bool fresh = isFresh(s, f.pass, f.disk);
        std::printf("        0x%05x+%-5d %s\n", s.offset, s.length,
                    s.padding ? "past the buffer: zeros"
                    : fresh   ? "read from this disk in this pass"
                              : ("left over from " + originText(s.origin)).c_str());
    }
}

void printPlan(const ImageReport& r) {
    std::printf("\nplan: what trelk would do\n  pass 1\n");
    std::size_t next = 0;
    for (const Identification& id : r.identifications) {
        char shown[8] = "";
        if (id.idByte >= 0x20 && id.idByte < 0x7F) {
            std::snprintf(shown, sizeof shown, " '%c'", id.idByte);
        }
        std::printf("    disk %d: identification sector read %d of %d, byte %d is 0x%02x%s",
                    id.disk, id.got, kIdReadLength, kIdByte, id.idByte, shown);
        std::printf(": %s\n", id.recognised ? "first disk of the set" : "not recognised");
        if (!readBy(id.idByteOrigin, 1, id.disk)) {
            std::printf("            byte %d left over from %s\n", kIdByte,
                        originText(id.idByteOrigin).c_str());
        }
        while (next < r.files.size() && !r.files[next].music && r.files[next].disk == id.disk) {
            printFile(r.files[next++]);
        }
    }
    std::printf("  pass 2\n");
    for (const ReadEntry& rd : r.reads) {
        if (rd.pass != 2 || rd.what != BufferRead::kMainRegion) {
            continue;
        }
        std::printf("    disk %d:\n", rd.disk);
        for (const ReadEntry& x : r.reads) {
            if (x.pass == 2 && x.disk == rd.disk) {
                std::printf("      %s: %d of %d bytes read\n", readName(x.what), x.got,
                            x.requested);
                printShortSector(x.landed - x.got, "        ");
            }
        }
        while (next < r.files.size() && r.files[next].disk == rd.disk) {
            printFile(r.files[next++]);
        }
    }
}

}  // namespace

void printText(const ImageReport& r, bool tracks) {
    std::printf("image %s: %lld bytes, %d disk%s\n", r.path.c_str(), ll(r.fileSize), r.diskCount,
                r.diskCount == 1 ? "" : "s");
    if (!r.disks.empty()) {
        std::printf("\n  disk  offset      size        protect  media  tracks  name\n");
    }
    for (const DiskEntry& d : r.disks) {
        const char* media = mediaTypeName(d.mediaType);
        char mediaText[16];
        std::snprintf(mediaText, sizeof mediaText, "0x%02x", d.mediaType);
        std::printf("  %4d  0x%08llx  0x%08x  %-7s  %-5s  %6d  \"%s\"\n", d.index, ll(d.offset),
                    static_cast<unsigned>(d.size),
                    d.writeProtect == 0 ? "no" : (d.writeProtect == kWriteProtected ? "yes" : "?"),
                    media != nullptr ? media : mediaText, d.tracksPresent, d.name.c_str());
    }
    if (tracks) {
        for (const DiskEntry& d : r.disks) {
            printTracks(d);
        }
    }
    std::printf("\nanomalies\n");
    if (r.anomalies.empty()) {
        std::printf("  none\n");
    }
    for (const Anomaly& a : r.anomalies) {
        if (a.track >= 0) {
            std::printf("  disk %d track %d: %s\n", a.disk, a.track, a.text.c_str());
        } else if (a.disk >= 0) {
            std::printf("  disk %d: %s\n", a.disk, a.text.c_str());
        } else {
            std::printf("  image: %s\n", a.text.c_str());
        }
    }
    printPlan(r);
    int music = 0, stale = 0;
    for (const FileEntry& f : r.files) {
        music += f.music;
        stale += f.stale;
    }
    std::printf(
        "\nsummary: %d disk%s, %d recognised, %zu files (%zu fixed, %d music, %d stale), "
        "%zu anomal%s\n",
        r.diskCount, r.diskCount == 1 ? "" : "s", r.recognisedDisks, r.files.size(),
        r.files.size() - static_cast<std::size_t>(music), music, stale, r.anomalies.size(),
        r.anomalies.size() == 1 ? "y" : "ies");
}

}  // namespace show
