// Drives D88Image directly: every operation, on every track and on the sector IDs the
// input's own headers name, with ranges and lengths drawn from the input, after a plan of
// runs drawn from the input too, each result held to the plain model of the reader's
// rules, which knows nothing of plans, until the model's budget runs out. On inputs of
// long walks the lookups stop at a budget of their own (kWalkBudget).
#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <map>
#include <new>
#include <set>
#include <string>
#include <vector>

#include "fuzz/harness_support.h"
#include "fuzz/reference_model.h"
#include "image/d88_image.h"
#include "tool/sector_runs.h"

namespace trelkfuzz {
namespace {

constexpr int kTracks = 164;
constexpr int kMaxIdsPerTrack = 24;  // keeps one input's work bounded
constexpr int kRunsPerTrack = 3;

// The most records that the reader's walks may cross for one input's lookups, each lookup
// counted at the longest walk it can make on its track: the track's listing when that
// ends, otherwise one record per 16 bytes of the file (a walk only moves forward). The
// lookups past it are not made, so that an input of long walks outside the plan costs
// about what the plan costs, not a long walk per lookup; short tracks never come near it.
constexpr std::int64_t kWalkBudget = 32000000;
constexpr int kCostListing = 4096;  // records listed to see whether a track's walk ends

struct Pair {
    D88Image& image;
    ModelImage& model;
    InputParams& params;
    const Bytes& file;
    std::int64_t walksLeft = kWalkBudget;
    std::vector<std::int64_t> walkCost = std::vector<std::int64_t>(kTracks, 1);
    bool cut = false;                    // some lookup was left out
    int rangeFirst = 1, rangeLast = 16;  // the range both were given last
};

void setRanges(Pair& s, int first, int last) {
    s.image.setSectorRange(first, last);
    s.model.setSectorRange(first, last);
    s.rangeFirst = first;
    s.rangeLast = last;
}

std::int64_t costOf(const Pair& s, int track) {
    return track >= 0 && track < kTracks ? s.walkCost[static_cast<std::size_t>(track)] : 1;
}

// The current disk's walk costs, from the reader's own listings of its tracks.
void measureWalks(Pair& s) {
    static std::uint8_t ids[4 * (kCostListing + 1)];
    const std::int64_t unbounded = static_cast<std::int64_t>(s.file.size()) / 16 + 1;
    for (int t = 0; t < kTracks; ++t) {
        std::int64_t listed = s.image.readTrackIds(t, ids, sizeof ids) / 4;
        s.walkCost[static_cast<std::size_t>(t)] = listed > kCostListing ? unbounded : listed + 1;
    }
}

// False, taking nothing, when the budget has no room for these lookups.
bool spend(Pair& s, std::int64_t cost) {
    if (unboundedLookups) {
        return true;
    }
    if (cost > s.walksLeft) {
        s.cut = true;
        return false;
    }
    s.walksLeft -= cost;
    return true;
}

// A length that is usually near what a caller would ask for, now and then anything up
// to cap (rarely, as large buffers cost every input time).
int drawLength(InputParams& p, int usual, int cap) {
    switch (p.below(16)) {
        case 0:
            return 0;
        case 1:
            return -static_cast<int>(p.below(1000)) - 1;
        case 2:
        case 3:
            return static_cast<int>(p.below(2 * static_cast<std::uint32_t>(usual) + 2));
        case 4:
            return static_cast<int>(p.below(static_cast<std::uint32_t>(cap) + 1));
        case 5:
            return usual + 1;
        case 6:
            return usual > 0 ? usual - 1 : 0;
        default:
            return usual;
    }
}

void compareDiskState(Pair& s, const char* after) {
    const char* name = s.image.getDiskName();
    std::size_t len = strnlen(name, 17);
    if (len > 16) {
        fail("%s: disk name not terminated within 17 characters", after);
    }
    if (std::string(name, len) != s.model.getDiskName()) {
        fail("%s: disk name \"%s\", expected \"%s\"", after, name, s.model.getDiskName().c_str());
    }
    int media = s.image.getMediaType();
    if (media < -1 || media > 255 || media != s.model.getMediaType()) {
        fail("%s: media type %d, expected %d", after, media, s.model.getMediaType());
    }
    int count = s.image.getDiskCount();
    if (count < 0 || count > 64 || count != s.model.getDiskCount()) {
        fail("%s: disk count %d, expected %d", after, count, s.model.getDiskCount());
    }
}

// The two buffers start alike, so bytes a read leaves alone must also stay alike.
void compareBuffers(const Bytes& got, const Bytes& want, const char* what, int track) {
    if (got != want) {
        std::size_t i = 0;
        while (got[i] == want[i]) {
            ++i;
        }
        fail("%s on track %d: byte %zu is %02x, expected %02x", what, track, i, got[i], want[i]);
    }
}

// A destination and the model's copy of it, both exactly `size` bytes long, so that a
// write past the end is an overflow the sanitizer sees. Buffers of one size are kept for
// the whole input: fresh large allocations would cost each input more than its reads.
struct Buffers {
    Bytes got;
    Bytes want;
};

std::map<std::size_t, Buffers> buffersBySize;

// The long listings of one input's file, by the track start they were listed from.
std::map<std::int64_t, Bytes> longListings;

Buffers& buffers(int length, std::uint8_t seed) {
    std::size_t size = length > 0 ? static_cast<std::size_t>(length) : 0;
    Buffers& b = buffersBySize[size];
    b.got.assign(size, seed);
    b.want.assign(size, seed);
    return b;
}

void compareSector(Pair& s, int track, int c, int h, int r, int n, int maxLen) {
    if (!spend(s, costOf(s, track))) {
        return;
    }
    Buffers& b = buffers(maxLen, 0x5A);
    Bytes& got = b.got;
    Bytes& want = b.want;
    int g = s.image.readSector(track, c, h, r, n, got.data(), maxLen);
    int w = s.model.readSector(track, c, h, r, n, want.data(), maxLen);
    if (s.model.exhausted()) {
        return;
    }
    if (g < 0 || (g > 0 && g > maxLen) || g != w) {
        fail("readSector(%d, %d, %d, %d, %d, maxLen %d) gave %d, expected %d", track, c, h, r, n,
             maxLen, g, w);
    }
    compareBuffers(got, want, "readSector", track);
}

void compareRun(Pair& s, int track, int c, int h, int r, int n, int total) {
    // Its lookups' tracks, as readSectors moves on through them.
    std::int64_t pieces = n >= 0 && n < 24 && total > 0 ? (total + (127 << n)) / (128 << n) : 1;
    std::int64_t cost = 0;
    for (int t = track, sr = r; pieces-- > 0 && cost <= s.walksLeft;) {
        cost += costOf(s, t);
        if (sr != s.rangeLast) {
            ++sr;
        } else {
            ++t;
            sr = s.rangeFirst;
        }
    }
    if (!spend(s, cost)) {
        return;
    }
    Buffers& b = buffers(total, 0xC3);
    Bytes& got = b.got;
    Bytes& want = b.want;
    int g = s.image.readSectors(track, c, h, r, n, got.data(), total);
    int w = s.model.readSectors(track, c, h, r, n, want.data(), total);
    if (s.model.exhausted()) {
        return;
    }
    if (g < 0 || (g > 0 && g > total) || g != w) {
        fail("readSectors(%d, %d, %d, %d, %d, total %d) gave %d, expected %d", track, c, h, r, n,
             total, g, w);
    }
    compareBuffers(got, want, "readSectors", track);
}

// Returns the IDs listed, in file order, as a full listing gives them.
Bytes compareTrackIds(Pair& s, int track, int room) {
    Buffers& b = buffers(room, 0x3C);
    Bytes& got = b.got;
    Bytes& want = b.want;
    int g = s.image.readTrackIds(track, got.data(), room);
    int w = s.model.readTrackIds(track, want.data(), room);
    if (s.model.exhausted()) {
        return Bytes(got.begin(), got.begin() + std::max(0, std::min(g, room)));
    }
    if (g < 0 || g % 4 != 0 || (g > 0 && g > room) || g != w) {
        fail("readTrackIds(%d, room %d) gave %d, expected %d", track, room, g, w);
    }
    compareBuffers(got, want, "readTrackIds", track);
    return Bytes(got.begin(), got.begin() + g);
}

void setRange(Pair& s) {
    int first = 1;
    int last = 16;
    switch (s.params.below(4)) {
        case 0:
            break;
        case 1:
            first = 17;
            last = 18;
            break;
        case 2:
            first = s.params.byte();
            last = s.params.byte();
            break;
        default:
            first = s.params.i32();
            last = s.params.i32();
            break;
    }
    setRanges(s, first, last);
}

// Mostly small values near the tool's, now and then anything.
int drawIdValue(InputParams& p, int usual) {
    switch (p.below(8)) {
        case 0:
            return p.byte();
        case 1:
            return p.i32();
        case 2:
            return usual + static_cast<int>(p.below(4)) - 1;
        default:
            return usual;
    }
}

// The plan handed to the reader: the tool's own runs (what an input without parameters
// gets), some of them, or runs drawn from the input. The model needs none.
void planRuns(Pair& s) {
    SectorRun runs[8];
    int count = 0;
    std::uint32_t kind = s.params.below(4);
    if (kind == 0) {
        count = static_cast<int>(std::size(kPlannedRuns));
        std::copy(std::begin(kPlannedRuns), std::end(kPlannedRuns), runs);
    } else if (kind == 1) {
        count = static_cast<int>(s.params.below(std::size(runs) + 1));
        for (int i = 0; i < count; ++i) {
            runs[i] = kPlannedRuns[s.params.below(std::size(kPlannedRuns))];
        }
    } else {
        count = 1 + static_cast<int>(s.params.below(std::size(runs)));
        for (int i = 0; i < count; ++i) {
            SectorRun& r = runs[i];
            r = kPlannedRuns[s.params.below(std::size(kPlannedRuns))];
            r.track = drawIdValue(s.params, r.track);
            r.c = drawIdValue(s.params, r.c);
            r.h = drawIdValue(s.params, r.h);
            r.r = drawIdValue(s.params, r.r);
            r.n = drawIdValue(s.params, r.n);
            r.firstSector = drawIdValue(s.params, r.firstSector);
            r.lastSector = drawIdValue(s.params, r.lastSector);
            r.length = drawLength(s.params, r.length, 0x50000);
        }
    }
    s.image.planRuns(runs, count);
}

void exerciseDisk(Pair& s) {
    // The runs the tool itself makes, whatever else follows.
    setRanges(s, 1, 16);
    compareRun(s, 0, 0, 0, 1, 1, 0x50000);
    compareRun(s, 3, 1, 1, 9, 1, 2616);
    setRanges(s, 17, 18);
    compareRun(s, 0, 0, 0, 17, 1, 0xA000);
    compareRun(s, 1, 0, 1, 17, 1, 3840);

    setRange(s);
    // Room for every record the file could hold, so that a long listing ends by its own
    // rules, up to 4,096 records; most tracks are short, so a small room is tried first.
    // A long listing is compared once per start: each costs its room twice over, and the
    // tracks of disks counted again share their starts.
    int fullRoom = static_cast<int>(4 * std::min<std::size_t>(s.file.size() / 16 + 2, 4096));
    constexpr int kShortRoom = 4 * 64;
    std::vector<Bytes> listed;  // track t's IDs at listed[t + 1]
    for (int t = -1; t <= kTracks; ++t) {
        Bytes ids = compareTrackIds(s, t, kShortRoom);
        if (ids.size() == kShortRoom) {
            std::int64_t start = s.image.getTrackStart(t);
            auto known = longListings.find(start);
            if (known != longListings.end()) {
                ids = known->second;
            } else {
                ids = compareTrackIds(s, t, fullRoom);
                longListings[start] = ids;
            }
        }
        if (s.params.below(4) == 0) {
            compareTrackIds(s, t, static_cast<int>(s.params.below(64)) - 4);
        }
        listed.push_back(ids);
    }
    // Most inputs plan the lookups below, beside the tool's runs, so that one sweep answers
    // them; the rest, and what runs go on to, walk their tracks one by one.
    if (s.params.below(4) != 0) {
        std::vector<SectorRun> runs(std::begin(kPlannedRuns), std::end(kPlannedRuns));
        for (int t = -1; t <= kTracks; ++t) {
            const Bytes& ids = listed[static_cast<std::size_t>(t + 1)];
            for (std::size_t i = 0; i + 4 <= ids.size() && i < 4 * kMaxIdsPerTrack; i += 4) {
                runs.push_back({t, ids[i], ids[i + 1], ids[i + 2], ids[i + 3], 1, 16, 1});
            }
        }
        s.image.planRuns(runs.data(), static_cast<int>(runs.size()));
    }
    for (int t = -1; t <= kTracks; ++t) {
        const Bytes& ids = listed[static_cast<std::size_t>(t + 1)];
        std::set<std::uint32_t> seen;
        int runs = 0;
        for (std::size_t i = 0; i + 4 <= ids.size() && seen.size() < kMaxIdsPerTrack; i += 4) {
            std::uint32_t key = ids[i] | (std::uint32_t{ids[i + 1]} << 8) |
                                (std::uint32_t{ids[i + 2]} << 16) |
                                (std::uint32_t{ids[i + 3]} << 24);
            if (!seen.insert(key).second) {
                continue;
            }
            int c = ids[i];
            int h = ids[i + 1];
            int r = ids[i + 2];
            int n = ids[i + 3];
            int nominal = n < 9 ? 128 << n : 0x10000;  // no data size field goes past 0xFFFF
            compareSector(s, t, c, h, r, n, drawLength(s.params, nominal, 0x10100));
            if (runs < kRunsPerTrack && s.params.below(2) == 0) {
                ++runs;
                // Long enough to cross a few tracks; the whole-disk runs are made above.
                int usual = nominal < 0x1000 ? 16 * nominal : 0x10000;
                compareRun(s, t, c, h, r, n, drawLength(s.params, usual, 0x20000));
            }
            if (s.params.below(8) == 0) {
                // The same ID with N off by one, and IDs no header byte can hold.
                compareSector(s, t, c, h, r, (n + 1) & 0xFF, 256);
                compareSector(s, t, c, h, r, n + 256, 256);
                compareSector(s, t, -1, h, r, n, 256);
                compareRun(s, t, c, h, r, -1, 256);
                compareRun(s, t, c, h, r, 256, 256);
            }
        }
    }
}

void compareSelect(Pair& s, int index) {
    bool g = s.image.selectDisk(index);
    bool w = s.model.selectDisk(index);
    if (g != w) {
        fail("selectDisk(%d) gave %d, expected %d", index, g, w);
    }
    compareDiskState(s, "selectDisk");
    measureWalks(s);
}

void compareOpen(Pair& s, const char* path) {
    bool g = s.image.open(path);
    bool w = s.model.open(path != nullptr ? &s.file : nullptr);
    if (g != w) {
        fail("open(%s) gave %d, expected %d", path != nullptr ? "path" : "nullptr", g, w);
    }
    compareDiskState(s, "open");
}

void runInput(const std::uint8_t* data, std::size_t size, const std::string& path) {
    // D88Image holds large fixed tables; one static home avoids a big allocation per input.
    alignas(D88Image) static unsigned char storage[sizeof(D88Image)];
    D88Image* image = new (storage) D88Image();
    ModelImage model;
    InputParams params(data, size);
    Bytes file(data, data + size);
    Pair s{*image, model, params, file};
    longListings.clear();

    compareDiskState(s, "construction");
    compareSector(s, 0, 0, 0, 1, 1, 256);  // nothing is open yet
    compareSelect(s, 0);

    image->planRuns(kPlannedRuns, static_cast<int>(std::size(kPlannedRuns)));  // nothing open
    compareSector(s, 0, 0, 0, 1, 1, 256);
    compareOpen(s, path.c_str());
    planRuns(s);
    int count = image->getDiskCount();
    std::set<int> disks;
    for (int d = 0; d < count && d < 3; ++d) {
        disks.insert(d);
    }
    if (count > 0) {
        disks.insert(count - 1);
        disks.insert(static_cast<int>(params.below(static_cast<std::uint32_t>(count))));
    }
    for (int d : disks) {
        compareSelect(s, d);
        exerciseDisk(s);
        if (s.params.below(4) == 0) {
            planRuns(s);  // replaces the plan
        }
    }
    // A refused selection leaves the track table but no disk to read it on.
    for (int d : {-1, count, 64, INT_MIN, INT_MAX}) {
        compareSelect(s, d);
        compareSector(s, 0, 0, 0, 1, 1, 256);
        compareTrackIds(s, 0, 64);
    }

    compareOpen(s, nullptr);
    planRuns(s);
    compareSelect(s, 0);
    compareSector(s, 0, 0, 0, 1, 1, 256);
    compareRun(s, 0, 0, 0, 1, 1, 512);
    compareTrackIds(s, 0, 64);
    compareOpen(s, nullptr);  // closing twice closes nothing

    // Opened again, the earlier disk stays current until a new selection; a plan made
    // before an open is gone after it.
    compareOpen(s, path.c_str());
    compareSector(s, 0, 0, 0, 1, 1, 256);
    planRuns(s);
    compareOpen(s, path.c_str());  // a second open while one is open
    if (params.below(2) == 0) {
        planRuns(s);
    }
    if (count > 0) {
        compareSelect(s, static_cast<int>(params.below(static_cast<std::uint32_t>(count))));
        compareRun(s, 0, 0, 0, 1, 1, 0x50000);
        s.image.setSectorRange(17, 18);
        s.model.setSectorRange(17, 18);
        compareRun(s, 0, 0, 0, 17, 1, 0xA000);
    }

    noteModelInput(model.exhausted());
    inputsCut += s.cut ? 1 : 0;
    image->~D88Image();
    buffersBySize.clear();
}

}  // namespace
}  // namespace trelkfuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::string path = trelkfuzz::makeScratchRoot("trelk-fuzz-reader") + "/image.d88";
    trelkfuzz::writeWholeFile(path, data, size);
    trelkfuzz::runInput(data, size, path);
    return 0;
}
