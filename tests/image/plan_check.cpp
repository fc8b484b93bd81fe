/*
 * Runs the same reads through a D88Image and a PlainWalk and reports the first difference in
 * result or bytes. runLookups splits a run into the single sectors it asks for, and planLookups
 * and wantedIds merge those of several runs without repeats. matchesPlainWalk builds its list of
 * reads from planLookups, selects the same disk on both sides and sends each read through one
 * Checker, which fills both buffers alike before the call.
 */
#include "tests/image/plan_check.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <sstream>
#include <tuple>

namespace d88test {

bool operator<(const Lookup& a, const Lookup& b) {
    return std::tie(a.track, a.c, a.h, a.r, a.n) < std::tie(b.track, b.c, b.h, b.r, b.n);
}

namespace {

std::string show(const Lookup& k) {
    std::ostringstream s;
    s << "track " << k.track << ", C " << k.c << ", H " << k.h << ", R " << k.r << ", N " << k.n
      << ")";
    return s.str();
}

// Both sides of one read, kept from read to read: fresh large buffers cost more than the
// reads. The same pattern before, so that bytes a read leaves alone compare too.
struct Pair {
    Bytes got, want;
    // The seed moves the start within the pattern, so successive calls begin with different fills.
    // len may be at most 0x60000: with seed 255 the copy then ends at 0x600FF, within the
    // pattern's 0x60100 bytes.
    void fill(int len, std::uint8_t seed) {
        static const Bytes pattern = [] {
            Bytes b(0x60000 + 256);
            for (std::size_t i = 0; i < b.size(); ++i) {
                b[i] = static_cast<std::uint8_t>(31 * i + i / 251);
            }
            return b;
        }();
        std::size_t size = len > 0 ? static_cast<std::size_t>(len) : 0;
        got.resize(size);
        want.resize(size);
        std::memcpy(got.data(), pattern.data() + seed, size);
        std::memcpy(want.data(), pattern.data() + seed, size);
    }
};

struct Checker {
    D88Image& image;
    PlainWalk plain;
    const std::string& what;
    int disk = 0;
    int calls = 0;
    Pair p;

    bool same(const char* op, const Lookup& k, int len, int got, int want, const Pair& p) {
        if (got != want) {
            ADD_FAILURE() << what << ", disk " << disk << ": " << op << "(" << show(k)
                          << ", length " << len << ") gave " << got << ", the plain walk " << want;
            return false;
        }
        for (std::size_t i = 0; p.got != p.want && i < p.got.size(); ++i) {
            if (p.got[i] != p.want[i]) {
                ADD_FAILURE() << what << ", disk " << disk << ": " << op << "(" << show(k)
                              << ", length " << len << "): byte " << i << " is " << int{p.got[i]}
                              << ", the plain walk's " << int{p.want[i]};
                return false;
            }
        }
        return true;
    }

    bool sector(const Lookup& k, int maxLen) {
        p.fill(maxLen, static_cast<std::uint8_t>(++calls));
        int got = image.readSector(k.track, k.c, k.h, k.r, k.n, p.got.data(), maxLen);
        int want = plain.readSector(k.track, k.c, k.h, k.r, k.n, p.want.data(), maxLen);
        return same("readSector", k, maxLen, got, want, p);
    }

    bool run(const SectorRun& r) {
        // Set for each run on both sides, since the range decides where readSectors moves on to
        // the next track.
        image.setSectorRange(r.firstSector, r.lastSector);
        plain.setSectorRange(r.firstSector, r.lastSector);
        p.fill(r.length, static_cast<std::uint8_t>(++calls));
        int got = image.readSectors(r.track, r.c, r.h, r.r, r.n, p.got.data(), r.length);
        int want = plain.readSectors(r.track, r.c, r.h, r.r, r.n, p.want.data(), r.length);
        return same("readSectors", Lookup{r.track, r.c, r.h, r.r, r.n}, r.length, got, want, p);
    }
};

// Lengths a caller may ask of one sector: whole, cut, none, more than any record holds.
constexpr int kMaxLens[] = {256, 56, 0, 17,  2048, -3,  256, 128, 512, 1000, 256, 65535,
                            256, 40, 1, 256, 16,   256, 3,   256, 64,  256,  300};

}  // namespace

std::vector<Lookup> runLookups(const SectorRun& run) {
    std::vector<Lookup> out;
    // PlainWalk::readSectors gives up on such an N before it looks for a sector, so there is
    // nothing to list.
    if (run.n < 0 || run.n > 255) {
        return out;
    }
    std::int64_t piece = std::int64_t{128} << (run.n < 40 ? run.n : 40);
    Lookup k{run.track, run.c, run.h, run.r, run.n};
    // Rounds up: 600 bytes at N 1 leave 600, 344 and 88, so three lookups. They are listed as if
    // no read came up short.
    for (std::int64_t left = run.length; left > 0; left -= piece) {
        out.push_back(k);
        // Has to step just as PlainWalk::readSectors does, or the lists would name sectors that a
        // run does not read.
        if (k.r == run.lastSector) {
            ++k.track;
            k.h = k.h == 0 ? 1 : 0;
            k.c += k.h == 0 ? 1 : 0;
            k.r = run.firstSector;
        } else {
            ++k.r;
        }
    }
    return out;
}

std::vector<Lookup> planLookups(const Runs& runs) {
    std::vector<Lookup> out;
    std::set<Lookup> seen;
    for (const SectorRun& run : runs) {
        for (const Lookup& k : runLookups(run)) {
            if (seen.insert(k).second) {
                out.push_back(k);
            }
        }
    }
    return out;
}

WantedIds wantedIds(const std::vector<Runs>& runSets) {
    WantedIds w;
    std::set<Lookup> seen;
    for (const Runs& runs : runSets) {
        for (const Lookup& k : planLookups(runs)) {
            // A header holds C, H and R as one byte each and the track table has 164 entries, so
            // no record can match the rest. N needs no test, as runLookups lets only 0 to 255
            // through.
            bool storable = k.track >= 0 && k.track < 164 && k.c >= 0 && k.c < 256 && k.h >= 0 &&
                            k.h < 256 && k.r >= 0 && k.r < 256;
            if (storable && seen.insert(k).second) {
                w.byTrack[k.track].push_back(SectorId{k.c, k.h, k.r, k.n});
            }
        }
    }
    return w;
}

bool matchesPlainWalk(D88Image& image, const Bytes& file, const Runs& planned, const Runs& others,
                      const std::string& what) {
    Checker ch{image, PlainWalk(file), what, 0, 0, {}};
    // Checked first, because the loops below use one count to select disks on both sides.
    if (image.getDiskCount() != ch.plain.diskCount()) {
        ADD_FAILURE() << what << ": " << image.getDiskCount() << " disks, the plain walk "
                      << ch.plain.diskCount();
        return false;
    }
    std::vector<Lookup> covered = planLookups(planned);
    std::set<Lookup> inPlan(covered.begin(), covered.end());
    // Next to the plan: the other runs' lookups, IDs one byte off and other tracks' IDs,
    // most of which stand on the walks too.
    std::vector<Lookup> outside;
    for (const Lookup& k : planLookups(others)) {
        if (inPlan.count(k) == 0) {
            outside.push_back(k);
        }
    }
    // Taking one lookup in seven keeps the list short: 21 covered ones give 3 x 5 = 15 neighbours.
    // Some fall out of range, such as track 0 - 2 = -2, where both sides must still give the same
    // result.
    for (std::size_t i = 0; i < covered.size(); i += 7) {
        Lookup k = covered[i];
        outside.push_back({k.track, k.c, k.h, k.r, k.n + 1});
        outside.push_back({k.track + 1, k.c, k.h, k.r, k.n});
        outside.push_back({k.track - 2, k.c, k.h, k.r, k.n});
        outside.push_back({k.track, k.c, k.h, k.r + 20, k.n});
        outside.push_back({k.track, k.c & 0xFF, 2 + (k.track & 7), 0xF0, 9});  // filler IDs
    }
    int disks = image.getDiskCount();
    // Every disk in order, as the passes go, then some of them back again; single sectors
    // and the unplanned runs on the first disks and every fourth.
    for (int pass = 0; pass < 2; ++pass) {
        for (int i = 0; i < disks; ++i) {
            bool full = i < 4 || i % 4 == 0;
            if (pass == 1 && !full) {
                continue;
            }
            // The second pass counts back from the last disk, while full still goes by i: with 10
            // disks it visits 9, 8, 7, 6, 5 and 1.
            ch.disk = pass == 0 ? i : disks - 1 - i;
            bool selected = image.selectDisk(ch.disk);
            if (selected != ch.plain.selectDisk(ch.disk)) {
                ADD_FAILURE() << what << ": selectDisk(" << ch.disk << ") gave " << selected;
                return false;
            }
            for (const SectorRun& r : planned) {
                if (!ch.run(r)) {
                    return false;
                }
            }
            if (!full) {
                continue;
            }
            for (const SectorRun& r : others) {
                if (!ch.run(r)) {
                    return false;
                }
            }
            int j = 0;
            for (const Lookup& k : covered) {
                // N 1 asks for 256 bytes; from N 9 on, 65536 is more than the 16-bit size field of
                // a record can hold.
                int whole = k.n >= 0 && k.n < 9 ? 128 << k.n : 0x10000;
                // j runs on through both loops, which spreads the lengths over the sectors: after
                // its whole read the first lookup gets 256, the second 56, the third 0.
                if (!ch.sector(k, whole) || !ch.sector(k, kMaxLens[j++ % std::size(kMaxLens)])) {
                    return false;
                }
            }
            for (const Lookup& k : outside) {
                if (!ch.sector(k, kMaxLens[j++ % std::size(kMaxLens)])) {
                    return false;
                }
            }
        }
    }
    return true;
}

}  // namespace d88test
