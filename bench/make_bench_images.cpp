// Writes the benchmark's images with the project's image builder:
//   realistic: many well-formed disks, the first one recognised, music blocks on each;
//   realistic-sparse, realistic-one: the same with five or six music blocks a disk, on 64
//   disks or on one 2D-like disk;
//   hostile, staggered, interleaved: small files, legal for the reader, in which every
//   lookup has as far to walk as the walk's rules allow; they differ in where the tracks
//   start, which is what decides whether one walk's index can serve another.
//   merge, shared, woven, many-chains, long-walk, miss, large-merge, entry-steps,
//   many-counts, dense-woven, exit-steps, ladder, join-past, overlap-4, all-counts: crafted
//   images of any size (crafted_images.cpp, sweep_families.cpp); realistic-damaged: realistic
//   disks with damaged counts; shifted-164: realistic disks of 164 tracks, some track
//   entries pointing into sector data.
// The content is made here and is the same on every run.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "bench/bench_content.h"
#include "bench/crafted_images.h"
#include "tests/builder/d88_builder.h"

using namespace d88test;
using bench::fillSector;
using bench::headedBlock;
using bench::kSectorSize;
using bench::kWholeBlocks;
using bench::Rng;
using bench::wholeBlock;

namespace {

constexpr int kHeaderSize = 0x2B0;
constexpr int kTrackTableSize = 164;
constexpr int kRecordHeader = 16;
constexpr int kToolTracks = 80;  // the tracks the tool reads, sectors 1 to 18
constexpr int kSectorsPerTrack = 18;
constexpr int kIdTrack = 0, kIdSector = 17, kIdByte = 15;
constexpr int kBufferBlocks = 1439;  // block starts the tool examines
constexpr int kExtraRegionStart = 0x50000;

void setIdByte(Disk& disk, bool first) {
    Sector* s = disk.sector(kIdTrack, kIdSector);
    s->data[kIdByte] = first ? '1' : '2';
}

// With `twoD`, tracks 9 on have sectors 1 to 16 only, as on a 2D disk; the tracks the
// first pass reads keep 17 and 18, and the blocks stay out of the buffer's sectors 17-18.
Disk realisticDisk(int index, int tracks, int blocks, bool twoD = false) {
    Disk d = standardDisk(tracks, 1, kSectorsPerTrack);
    constexpr int kLastFirstPassTrack = 8, kMainSectors = 16;
    for (auto& [t, track] : d.tracks) {
        if (twoD && t > kLastFirstPassTrack) {
            track.sectors.resize(kMainSectors);
        }
    }
    d.name = "BENCH DISK " + std::to_string(index + 1);
    d.mediaType = 0x10;  // 2DD
    Rng rng{0x5EED0000ull + static_cast<std::uint64_t>(index)};
    for (auto& [t, track] : d.tracks) {
        for (Sector& s : track.sectors) {
            fillSector(s.data, rng);
        }
    }
    // Blocks at distinct starts 16 blocks apart, so that no block overwrites another;
    // the slot of the identification sector is left free.
    std::vector<int> slots;
    const int lastBlock = twoD ? kExtraRegionStart / kSectorSize : kBufferBlocks;
    for (int b = 0; b + kWholeBlocks <= lastBlock; b += kWholeBlocks) {
        if (b * kSectorSize != kExtraRegionStart) {
            slots.push_back(b);
        }
    }
    for (std::size_t i = slots.size() - 1; i > 0; --i) {
        std::swap(slots[i], slots[static_cast<std::size_t>(rng.below(static_cast<int>(i + 1)))]);
    }
    for (int i = 0; i < blocks && i < static_cast<int>(slots.size()); ++i) {
        Bytes block = rng.below(2) == 0 ? wholeBlock(rng) : headedBlock(rng);
        putAtBufferOffset(d, slots[static_cast<std::size_t>(i)] * kSectorSize, block);
    }
    setIdByte(d, index == 0);
    return d;
}

// The count field of record j of the walk. A walk that starts s records in ends at j when
// j - s == count - 1; for every start of a track (s up to 163) that never holds, and the
// count is never 0.
int recordCount(std::int64_t j) {
    return j >= 0xFFFE && j <= 0xFFFE + kTrackTableSize ? 1 : 0xFFFF;
}

enum class Starts {
    shared,       // every track starts at the first record
    staggered,    // track t starts t records in: no two tracks share a start
    interleaved,  // track t follows chain t % chains, see below
};

// The filler ID of record k of chain i: H of 2 or more is never asked for, and N takes
// every value from 0 to 3, 1 included.
void putFillerId(std::uint8_t* at, std::int64_t k, int i, int chains) {
    at[0] = static_cast<std::uint8_t>(k & 0xFF);
    at[1] = static_cast<std::uint8_t>(2 + i + chains * (k >> 16));
    at[2] = static_cast<std::uint8_t>((k >> 8) & 0xFF);
    at[3] = static_cast<std::uint8_t>(k % 4);
}

// Chains 1 to chains - 1 live in bytes that chain 0 never reads. A walk reads only bytes
// +0x00 to +0x05 and +0x0E, +0x0F of a header, so with records 8 * chains bytes apart,
// chain i's headers lie 8 * i bytes after chain 0's, each one's size field in the unread
// +0x06, +0x07 of the next. Their last filler record is longer, so that it ends where
// chain 0's fillers end, at the first sector the tool asks for: until then the walks of
// two chains share no record.
void interleave(Bytes& image, std::int64_t fillers, int chains) {
    const int stride = 8 * chains;
    for (int i = 1; i < chains; ++i) {
        for (std::int64_t k = 0; k + 1 < fillers; ++k) {
            std::size_t at = static_cast<std::size_t>(kHeaderSize + k * stride + 8 * i);
            putFillerId(&image.at(at), k, i, chains);
            putLe16(image, at + 4, recordCount(k));
            bool last = k + 2 == fillers;
            putLe16(image, at + 14,
                    last ? 2 * stride - 8 * i - kRecordHeader : stride - kRecordHeader);
        }
    }
}

// Disk 0 holds the walk: filler records with IDs the tool never asks for, and after all
// of them the sectors it does ask for. Disk 1 is a bare header of size 0, so the disk
// table counts it 63 times; its track entries are negative (they pass the range check
// against its size of 0) and lead back into disk 0's records.
Bytes hostileImage(std::int64_t maxBytes, Starts starts, int chains) {
    const int stride = starts == Starts::interleaved ? 8 * chains : kRecordHeader;
    const std::int64_t targets = std::int64_t{kToolTracks} * kSectorsPerTrack;
    const std::int64_t fixed = 2 * kHeaderSize + targets * (kRecordHeader + kSectorSize);
    std::int64_t fillers = (maxBytes - fixed) / stride;
    if (fillers < kTrackTableSize) {
        return {};
    }

    Disk walk;
    walk.name = "HOSTILE";
    Track& t0 = walk.track(0);
    t0.sectors.reserve(static_cast<std::size_t>(fillers + targets));
    for (std::int64_t k = 0; k < fillers; ++k) {
        std::uint8_t id[4];
        putFillerId(id, k, 0, chains);
        Sector s;
        s.c = id[0];
        s.h = id[1];
        s.r = id[2];
        s.n = id[3];
        s.data = Bytes(static_cast<std::size_t>(stride - kRecordHeader));
        s.count = recordCount(k);
        t0.sectors.push_back(std::move(s));
    }
    Rng rng{0xB0D1E5ull};
    for (int t = 0; t < kToolTracks; ++t) {
        for (int r = 1; r <= kSectorsPerTrack; ++r) {
            Sector s;
            s.c = static_cast<std::uint8_t>(t / 2);
            s.h = static_cast<std::uint8_t>(t % 2);
            s.r = static_cast<std::uint8_t>(r);
            s.n = 1;
            s.data = Bytes(kSectorSize);
            fillSector(s.data, rng);
            // Chains other than 0 reach these one step earlier; recordCount allows that.
            s.count = recordCount(static_cast<std::int64_t>(t0.sectors.size()));
            t0.sectors.push_back(std::move(s));
        }
    }
    Disk again;  // its name stays empty: the walk runs into this header and ends there
    again.sizeField = 0;

    // A few music blocks, so that the output shows whether the disk was read.
    auto sectorOf = [&](int t, int r) -> Bytes& {
        return t0.sectors[static_cast<std::size_t>(fillers + t * kSectorsPerTrack + r - 1)].data;
    };
    Bytes whole = wholeBlock(rng);
    for (int k = 0; k < kWholeBlocks; ++k) {
        // Buffer offset 0x8000: track 8, sectors 1 to 16.
        std::copy(whole.begin() + k * kSectorSize, whole.begin() + (k + 1) * kSectorSize,
                  sectorOf(8, k + 1).begin());
    }
    sectorOf(kIdTrack, kIdSector)[kIdByte] = '1';

    std::int64_t walkBytes = 0;
    for (const Sector& s : t0.sectors) {
        walkBytes += kRecordHeader + static_cast<std::int64_t>(s.data.size());
    }
    const std::int64_t walkSize = kHeaderSize + walkBytes;
    for (int t = 0; t < kTrackTableSize; ++t) {
        std::int64_t skip = 0;
        if (starts == Starts::staggered) {
            skip = std::int64_t{t} * kRecordHeader;
        } else if (starts == Starts::interleaved) {
            skip = 8 * (t % chains);
        }
        walk.trackOffsetField[t] = static_cast<std::int32_t>(kHeaderSize + skip);
        again.trackOffsetField[t] = static_cast<std::int32_t>(kHeaderSize + skip - walkSize);
    }
    Bytes image = buildImage({walk, again});
    if (starts == Starts::interleaved) {
        interleave(image, fillers, chains);
    }
    return image;
}

// realistic-damaged: realistic disks whose every sector header has a count of 0xFFFF, so
// no lookup ends at the end of its track. Disks, then tracks (up to 164), then sectors
// per track (19 on are never asked for) grow until the image is about `maxBytes`.
Bytes damagedImage(std::int64_t maxBytes) {
    constexpr int kDisks = 64, kDefaultTracks = 82, kBlocks = 36;
    auto diskBytes = [](std::int64_t tracks, std::int64_t sectors) {
        return kHeaderSize + tracks * sectors * (kRecordHeader + kSectorSize);
    };
    std::int64_t disks = maxBytes / diskBytes(kDefaultTracks, kSectorsPerTrack);
    std::int64_t tracks = kDefaultTracks, sectors = kSectorsPerTrack;
    if (disks < 1) {
        return {};
    }
    if (disks >= kDisks) {
        disks = kDisks;
        std::int64_t perDisk = maxBytes / kDisks - kHeaderSize;
        tracks = std::min<std::int64_t>(
            kTrackTableSize, perDisk / (kSectorsPerTrack * (kRecordHeader + kSectorSize)));
        if (tracks == kTrackTableSize) {
            sectors =
                std::min<std::int64_t>(255, perDisk / (tracks * (kRecordHeader + kSectorSize)));
        }
    }
    Bytes image;
    image.reserve(static_cast<std::size_t>(disks * diskBytes(tracks, sectors)));
    for (int i = 0; i < disks; ++i) {
        Disk d = realisticDisk(i, static_cast<int>(tracks), kBlocks);
        Rng rng{0xDA3A6E00ull + static_cast<std::uint64_t>(i)};
        for (auto& [t, track] : d.tracks) {
            for (int r = kSectorsPerTrack + 1; r <= sectors; ++r) {
                Sector& s = d.addSector(t, t / 2, t % 2, r, 1, Bytes(kSectorSize));
                fillSector(s.data, rng);
            }
            for (Sector& s : track.sectors) {
                s.count = 0xFFFF;
            }
        }
        Bytes one = buildImage({d});
        image.insert(image.end(), one.begin(), one.end());
    }
    return image;
}

// shifted-164: up to 64 realistic disks of 164 tracks whose track table entries, on tracks
// 40 on with (t + d) % 3 = 0, point 16 to 255 bytes into the data of the track's first
// sector, so that those walks read sector contents as headers and wander through the file.
Bytes shiftedImage(std::int64_t maxBytes) {
    constexpr int kDisks = 64, kBlocks = 36, kFirstShifted = 40;
    constexpr std::int64_t kTrackBytes = kSectorsPerTrack * (kRecordHeader + kSectorSize);
    const std::int64_t disks =
        std::min<std::int64_t>(kDisks, maxBytes / (kHeaderSize + kTrackTableSize * kTrackBytes));
    std::vector<Disk> all;
    for (int d = 0; d < disks; ++d) {
        Disk disk = realisticDisk(d, kTrackTableSize, kBlocks);
        for (int t = kFirstShifted; t < kTrackTableSize; ++t) {
            if ((t + d) % 3 == 0) {
                disk.trackOffsetField[t] = static_cast<std::int32_t>(
                    kHeaderSize + t * kTrackBytes + kRecordHeader + (t * 37 + d * 11) % 240);
            }
        }
        all.push_back(std::move(disk));
    }
    return all.empty() ? Bytes{} : buildImage(all);
}

// realistic-sparse: 64 disks of 82 tracks with 344 music blocks spread over them, five or
// six a disk: 346 files, so that the reader's share of a run shows beside the files'.
// realistic-one: one 2D-like disk of 80 tracks (18 sectors on tracks 0 to 8, 16 on the
// others) with five music blocks, about 345 KiB.
Bytes sparseImage(bool one) {
    constexpr int kSparseDisks = 64, kSparseTracks = 82, kSparseBlocks = 344;
    std::vector<Disk> all;
    if (one) {
        all.push_back(realisticDisk(0, kToolTracks, 5, true));
    } else {
        for (int i = 0; i < kSparseDisks; ++i) {
            int blocks = kSparseBlocks * (i + 1) / kSparseDisks - kSparseBlocks * i / kSparseDisks;
            all.push_back(realisticDisk(i, kSparseTracks, blocks));
        }
    }
    return buildImage(all);
}

// planted: disks of 80 tracks of sectors 1 to 16, every sector starting with the music
// signature, so that every 256-byte block of the main region is a whole music block:
// 1,280 files a disk, 81,920 at 64 disks, each a name of its own.
Bytes plantedImage(int disks) {
    std::vector<Disk> all;
    Rng rng{0x91A47ED0ull};
    for (int i = 0; i < disks; ++i) {
        Disk d = standardDisk(kToolTracks, 1, 16);
        d.name = "PLANTED " + std::to_string(i);
        for (auto& [t, track] : d.tracks) {
            for (Sector& s : track.sectors) {
                fillSector(s.data, rng);
                s.data[0] = 0x12;
                s.data[1] = 0x00;
            }
        }
        all.push_back(d);
    }
    return buildImage(all);
}

// many-files: one disk of 80 tracks of 18 sectors whose every block is a music block, and
// a second header of size field 0 (counted again as disks 1 to 63) whose track entries
// point back into the first disk's tracks: 64 x 1,439 = 92,096 files from 393,056 bytes.
Bytes manyFilesImage() {
    Disk first = standardDisk(kToolTracks, 1, kSectorsPerTrack);
    first.name = "MANY FILES";
    Rng rng{0x3A11F11Eull};
    for (auto& [t, track] : first.tracks) {
        for (Sector& s : track.sectors) {
            fillSector(s.data, rng);
            s.data[0] = 0x12;
            s.data[1] = 0x00;
        }
    }
    constexpr int kRecord = kRecordHeader + kSectorSize;
    const std::int32_t firstSize = kHeaderSize + kToolTracks * kSectorsPerTrack * kRecord;
    Disk again;
    again.name = "AGAIN";
    again.sizeField = 0;
    for (int t = 0; t < kToolTracks; ++t) {
        again.trackOffsetField[t] = kHeaderSize + t * kSectorsPerTrack * kRecord - firstSize;
    }
    return buildImage({first, again});
}

// overlapping-disks: 16 disk headers near the start of the file and 16 near its end, in
// turn, so that each header at the start has a size field that reaches over nearly the
// whole file, and each at the end one that goes back to the next at the start: 16 disks
// whose bytes overlap, each starting elsewhere, and 16 whose size fields are negative.
Bytes overlappingImage(std::int64_t maxBytes) {
    constexpr int kPairs = 16;
    std::int64_t size = std::max<std::int64_t>(maxBytes, 4 * kPairs * kHeaderSize);
    Bytes image(static_cast<std::size_t>(size));
    Rng rng{0x0FE4AB00ull};
    for (std::size_t i = 0; i + 8 <= image.size(); i += 8) {
        std::uint64_t v = rng.next();
        for (int k = 0; k < 8; ++k) {
            image[i + static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(v >> (8 * k));
        }
    }
    auto low = [&](int i) { return std::int64_t{i} * kHeaderSize; };
    auto high = [&](int i) { return size - std::int64_t{i + 1} * kHeaderSize; };
    auto header = [&](std::int64_t at, std::int64_t next, int n) {
        std::fill(image.begin() + at, image.begin() + at + kHeaderSize, std::uint8_t{0});
        std::string name = "OVERLAP " + std::to_string(n);
        std::copy(name.begin(), name.end(), image.begin() + at);
        putLe32(image, static_cast<std::size_t>(at + 0x1C), next - at);
    };
    for (int i = 0; i < kPairs; ++i) {
        header(low(i), high(i), 2 * i);
        header(high(i), i + 1 < kPairs ? low(i + 1) : size, 2 * i + 1);
    }
    return image;
}

int usage() {
    std::fprintf(stderr,
                 "usage: make-bench-images realistic OUT.d88 [DISKS [TRACKS [BLOCKS]]]\n"
                 "       make-bench-images realistic-sparse OUT.d88\n"
                 "       make-bench-images realistic-one OUT.d88\n"
                 "       make-bench-images planted OUT.d88 [DISKS]\n"
                 "       make-bench-images many-files OUT.d88\n"
                 "       make-bench-images hostile OUT.d88 [MAX_BYTES]\n"
                 "       make-bench-images staggered OUT.d88 [MAX_BYTES]\n"
                 "       make-bench-images interleaved OUT.d88 [MAX_BYTES [CHAINS]]\n"
                 "       make-bench-images FAMILY OUT.d88 BYTES [CHAINS]\n"
                 "  FAMILY: merge shared woven many-chains long-walk miss large-merge\n"
                 "          entry-steps many-counts dense-woven realistic-damaged\n"
                 "          exit-steps exit-steps-full ladder join-past overlap-4 all-counts\n"
                 "          shifted-164 clustered-origins clustered-starts scattered-reads\n"
                 "          short-walks overlapping-disks\n"
                 "          (CHAINS: woven only, default 2)\n");
    return 2;
}

bool parse(const char* text, std::int64_t low, std::int64_t high, std::int64_t& value) {
    char* end = nullptr;
    long long v = std::strtoll(text, &end, 10);
    if (end == text || *end != '\0' || v < low || v > high) {
        return false;
    }
    value = v;
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        return usage();
    }
    const std::string kind = argv[1];
    const char* out = argv[2];
    Bytes image;
    if (kind == "realistic" && argc <= 6) {
        std::int64_t disks = 64, tracks = 82, blocks = 36;
        if ((argc > 3 && !parse(argv[3], 1, 64, disks)) ||
            (argc > 4 && !parse(argv[4], kToolTracks, 164, tracks)) ||
            (argc > 5 && !parse(argv[5], 0, 80, blocks))) {
            return usage();
        }
        std::vector<Disk> all;
        for (int i = 0; i < disks; ++i) {
            all.push_back(realisticDisk(i, static_cast<int>(tracks), static_cast<int>(blocks)));
        }
        image = buildImage(all);
    } else if (kind == "planted" && argc <= 4) {
        std::int64_t disks = 64;
        if (argc > 3 && !parse(argv[3], 1, 64, disks)) {
            return usage();
        }
        image = plantedImage(static_cast<int>(disks));
    } else if (kind == "many-files" && argc == 3) {
        image = manyFilesImage();
    } else if (kind == "overlapping-disks" && argc == 4) {
        std::int64_t bytes = 0;
        if (!parse(argv[3], 0, std::int64_t{1} << 30, bytes)) {
            return usage();
        }
        image = overlappingImage(bytes);
    } else if ((kind == "realistic-sparse" || kind == "realistic-one") && argc == 3) {
        image = sparseImage(kind == "realistic-one");
    } else if ((kind == "hostile" || kind == "staggered" || kind == "interleaved") &&
               argc <= (kind == "interleaved" ? 5 : 4)) {
        std::int64_t maxBytes = 2000000, chains = kind == "interleaved" ? 2 : 1;
        // Small enough that the filler IDs of all chains stay distinct.
        if ((argc > 3 && !parse(argv[3], 0, 16000000, maxBytes)) ||
            (argc > 4 && !parse(argv[4], 2, 8, chains))) {
            return usage();
        }
        Starts starts = kind == "hostile"     ? Starts::shared
                        : kind == "staggered" ? Starts::staggered
                                              : Starts::interleaved;
        image = hostileImage(maxBytes, starts, static_cast<int>(chains));
        if (image.empty()) {
            std::fprintf(stderr, "make-bench-images: %lld bytes leave no room for the walk\n",
                         static_cast<long long>(maxBytes));
            return 2;
        }
    } else if ((bench::isCraftedFamily(kind) || kind == "realistic-damaged" ||
                kind == "shifted-164") &&
               argc >= 4 && argc <= (kind == "woven" ? 5 : 4)) {
        std::int64_t bytes = 0, chains = 2;
        if (!parse(argv[3], 0, std::int64_t{1} << 30, bytes) ||
            (argc > 4 && !parse(argv[4], 2, 64, chains))) {
            return usage();
        }
        bool ok = kind == "realistic-damaged" ? !(image = damagedImage(bytes)).empty()
                  : kind == "shifted-164"
                      ? !(image = shiftedImage(bytes)).empty()
                      : bench::craftedImage(kind, bytes, static_cast<int>(chains), image);
        if (!ok) {
            std::fprintf(stderr, "make-bench-images: %lld bytes are too few for %s\n",
                         static_cast<long long>(bytes), kind.c_str());
            return 2;
        }
    } else {
        return usage();
    }
    if (!writeFile(out, image)) {
        std::perror(out);
        return 1;
    }
    std::printf("%s: %zu bytes\n", out, image.size());
    return 0;
}
