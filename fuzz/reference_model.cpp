/*
 * Reads a disk image held in memory and works out the output and files that one run of the tool
 * should produce. ModelImage needs open first, then selectDisk; a read turns its track into a
 * start position, takes that start's ID walk and copies the sector out through copyOut, which does
 * the bounds checks. ModelTool drives those calls and gathers the results in a ModelRun. The visit
 * and ID budgets are shared by the whole run, and once either is spent the remaining disks are
 * skipped.
 */
#include "fuzz/reference_model.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace trelkfuzz {

namespace {

int le16(const std::uint8_t* p) {
    return p[0] + 256 * p[1];
}

std::int64_t le32(const std::uint8_t* p) {
    // Summed unsigned so that a high top byte can't overflow an int; the cast then gives the sign,
    // so FF FF FF FF becomes -1.
    std::uint32_t v = p[0] + (std::uint32_t{p[1]} << 8) + (std::uint32_t{p[2]} << 16) +
                      (std::uint32_t{p[3]} << 24);
    return static_cast<std::int32_t>(v);
}

bool isByte(int v) {
    return v >= 0 && v <= 255;
}

}  // namespace

std::int64_t ModelImage::copyOut(std::int64_t pos, std::uint8_t* dest, std::int64_t len) const {
    std::int64_t size = static_cast<std::int64_t>(file->size());
    if (pos < 0 || pos >= size || len <= 0) {
        return 0;
    }
    // Comparing with size - pos rather than adding pos and len can't overflow, and a read across
    // the end is cut short: 16 bytes asked for 10 before the end give 10.
    std::int64_t n = len < size - pos ? len : size - pos;
    std::memcpy(dest, file->data() + pos, static_cast<std::size_t>(n));
    return n;
}

namespace {

std::int64_t modelInputs = 0, modelExhausted = 0;

void printModelCounts() {
    std::fprintf(stderr,
                 "trelk fuzz: %lld of %lld inputs went past the model's budget (%lld record "
                 "visits, %lld IDs) and were not compared in full\n",
                 static_cast<long long>(modelExhausted), static_cast<long long>(modelInputs),
                 static_cast<long long>(kModelVisits), static_cast<long long>(kModelIds));
}

}  // namespace

void noteModelInput(bool exhausted) {
    // The first input registers the report, so it prints once however many inputs follow.
    if (modelInputs++ == 0) {
        std::atexit(printModelCounts);
    }
    modelExhausted += exhausted ? 1 : 0;
}

std::int64_t exhaustedInputs() {
    return modelExhausted;
}

bool ModelImage::open(const Bytes* image) {
    file = image;
    walks.clear();  // the budget is the input's, whatever is opened
    numDisks = 0;
    if (image == nullptr) {
        curMediaType = -1;
        return true;
    }
    std::int64_t offset = 0;
    // A size field of 0 finds the same header again and a negative one steps back; the limit of
    // 64, which is also the room in diskOffsets, ends the loop in either case.
    while (numDisks < 64) {
        diskOffsets[numDisks] = offset;
        std::uint8_t header[0x2B0];
        if (copyOut(offset, header, sizeof header) < static_cast<std::int64_t>(sizeof header)) {
            break;
        }
        offset += le32(header + 0x1C);
        ++numDisks;
    }
    return true;
}

bool ModelImage::selectDisk(int index) {
    if (file == nullptr) {
        return false;
    }
    // Cleared before the index is checked, so a failed selection leaves no name, size or media
    // type from the disk before.
    curDiskOffset = -1;
    curDiskSize = 0;
    curMediaType = -1;
    curDiskName.clear();
    if (index < 0 || index >= numDisks) {
        return false;
    }
    curDiskOffset = diskOffsets[index];
    std::uint8_t header[0x2B0] = {};
    copyOut(curDiskOffset, header, sizeof header);
    // The table of 164 four-byte offsets starts at 0x20 and ends exactly at 0x2B0, the header's
    // size.
    for (int t = 0; t < 164; ++t) {
        trackOffsets[t] = le32(header + 0x20 + 4 * t);
    }
    curMediaType = header[0x1B];
    curDiskSize = le32(header + 0x1C);
    for (int i = 0; i < 16 && header[i] != 0; ++i) {
        curDiskName.push_back(static_cast<char>(header[i]));
    }
    return true;
}

bool ModelImage::trackStart(int track, std::int64_t& start) const {
    if (file == nullptr || track < 0 || track >= 164) {
        return false;
    }
    std::int64_t offset = trackOffsets[track];
    if (offset == 0 || offset > curDiskSize) {
        return false;
    }
    start = curDiskOffset + offset;  // a negative start only makes the reads fail
    return true;
}

// Answers are kept by absolute start, so tracks that share a start share one walk, also across
// selectDisk calls. The returned reference stays valid as more walks are added, because std::map
// does not move its elements.
const ModelImage::Walk& ModelImage::walkFrom(std::int64_t start) {
    auto found = walks.find(start);
    if (found != walks.end()) {
        return found->second;
    }
    Walk& walk = walks[start];
    std::int64_t pos = start;
    for (std::int64_t i = 0;; ++i) {
        std::uint8_t h[16];
        if (!visit()) {
            break;  // exhausted: nothing it answers is compared
        }
        if (copyOut(pos, h, 16) < 16) {
            break;
        }
        int count = le16(h + 4);
        if (count == 0) {
            break;
        }
        std::uint32_t id = h[0] | (std::uint32_t{h[1]} << 8) | (std::uint32_t{h[2]} << 16) |
                           (std::uint32_t{h[3]} << 24);
        if (walk.emplace(id, pos).second) {  // keeps the first record of an ID
            --idsLeft;
        }
        // Each record's own count is held against its place in the walk, after its ID is stored:
        // the third record (i = 2) is the last if its count is 3. With any other count the walk
        // goes on.
        if (i == count - 1) {
            break;
        }
        pos += 16 + le16(h + 14);
    }
    return walk;
}

int ModelImage::readSector(int track, int c, int h, int r, int n, std::uint8_t* dest, int maxLen) {
    std::int64_t start;
    if (!trackStart(track, start)) {
        return 0;
    }
    if (!isByte(c) || !isByte(h) || !isByte(r) || !isByte(n)) {
        return 0;  // no header byte can match
    }
    // Packed in the order walkFrom reads the header bytes, or no lookup would match: c 1, h 0, r
    // 2, n 1 gives 0x01020001.
    std::uint32_t id = static_cast<std::uint32_t>(c) | (static_cast<std::uint32_t>(h) << 8) |
                       (static_cast<std::uint32_t>(r) << 16) |
                       (static_cast<std::uint32_t>(n) << 24);
    const Walk& walk = walkFrom(start);
    auto hit = walk.find(id);
    if (hit == walk.end()) {
        return 0;
    }
    std::uint8_t header[16];
    copyOut(hit->second, header, 16);
    std::int64_t len = le16(header + 14);
    if (maxLen < len) {
        len = maxLen;
    }
    return static_cast<int>(copyOut(hit->second + 16, dest, len));
}

int ModelImage::readSectors(int track, int c, int h, int r, int n, std::uint8_t* dest, int total) {
    if (!isByte(n)) {
        return 0;  // the first lookup already fails
    }
    // n = 1 gives 256 bytes. The limit on n keeps the shift from overflowing; larger values are
    // cut to what is left of total, which fits an int.
    std::int64_t piece = n < 48 ? std::int64_t{128} << n : INT64_MAX;
    std::int64_t done = 0;
    while (done < total) {
        if (total - done < piece) {
            piece = total - done;
        }
        int got = readSector(track, c, h, r, n, dest + done, static_cast<int>(piece));
        // A short piece ends the read and is not counted, though its bytes are already in dest.
        if (got < piece) {
            return static_cast<int>(done);
        }
        done += piece;
        // Tested for equality, so a read that starts above lastSector doesn't wrap but counts up
        // until a lookup fails.
        if (r == lastSector) {
            ++track;
            if (h == 0) {
                h = 1;
            } else {
                h = 0;
                ++c;
            }
            r = firstSector;
        } else {
            ++r;
        }
    }
    return static_cast<int>(done);
}

// Lists records in file order with repeated IDs kept, and uses no stored walk. Unlike walkFrom it
// goes on past a count of 0, since i is never -1. Only whole IDs are written: room for 10 bytes
// takes two.
int ModelImage::readTrackIds(int track, std::uint8_t* dest, int room) {
    std::int64_t pos;
    if (!trackStart(track, pos)) {
        return 0;
    }
    int written = 0;
    for (std::int64_t i = 0; 4 * i + 4 <= room; ++i) {
        std::uint8_t h[16];
        if (!visit() || copyOut(pos, h, 16) < 16) {
            break;
        }
        std::memcpy(dest + 4 * i, h, 4);
        written += 4;
        pos += 16 + le16(h + 14);
        if (i == le16(h + 4) - 1) {
            break;
        }
    }
    return written;
}

namespace {

// The main part holds 1280 sectors of 256 bytes, 16 from each of 80 tracks; the 0xA000 bytes after
// it hold two more from each.
constexpr int kBufferSize = 0x5A000;
constexpr int kMainSize = 0x50000;

const char kRecognised[] =
    "\x83\x66\x83\x42\x83\x58\x83\x4e\x31\x82\xf0\x94\x46\x8e\xaf\x82\xb5\x82\xdc\x82\xb5\x82\xbd"
    "\x2e\x0a";

struct ModelTool {
    ModelImage image;
    // Not cleared between reads or disks, so where a read falls short the earlier bytes stay and
    // go into the output.
    Bytes buffer = Bytes(kBufferSize, 0);
    int musIndex = 0;
    ModelRun run;

    void extract(const char* name, int track, int c, int h, int r, int skip, int length) {
        // DEMO.SYS needs 6 + 2610 = 2616 bytes: sectors 9 to 16 of track 3 give 2048, then sectors
        // 1 to 3 of track 4, with c 2 and h 0, give 256, 256 and 56.
        image.readSectors(track, c, h, r, 1, buffer.data(), skip + length);
        run.out += std::string("cutting ... ") + name + "\n";
        run.files[name] = Bytes(buffer.begin() + skip, buffer.begin() + skip + length);
    }

    // blockStart is only printed; the data starts at from, which may lie 6 bytes later. musIndex
    // runs on across disks, so numbering doesn't restart.
    void music(int blockStart, int from, int length) {
        char name[32];
        std::snprintf(name, sizeof name, "MUS%02d", musIndex);
        ++musIndex;
        char line[96];
        std::snprintf(line, sizeof line, "cutting ... %5s  adr=%06x\n", name,
                      static_cast<unsigned>(blockStart));
        run.out += line;
        Bytes data(static_cast<std::size_t>(length), 0);  // zeros past the buffer's end
        // A 4096-byte piece from the last block scanned, 0x59E00, has 512 bytes in the buffer and
        // 3584 zeros.
        for (int i = 0; i < length && from + i < kBufferSize; ++i) {
            data[static_cast<std::size_t>(i)] = buffer[static_cast<std::size_t>(from + i)];
        }
        run.files[name] = data;
    }

    void recognise(int disk) {
        image.selectDisk(disk);
        image.setSectorRange(1, 16);
        image.readSector(0, 0, 0, 17, 1, buffer.data(), 256);
        if (buffer[15] == '1') {
            run.out += kRecognised;
            extract("DEMO.SYS", 3, 1, 1, 9, 6, 2610);
            image.setSectorRange(17, 18);
            extract("FMDRV", 1, 0, 1, 17, 0, 3840);
        }
    }

    void scan(int disk) {
        image.selectDisk(disk);
        image.setSectorRange(1, 16);
        image.readSectors(0, 0, 0, 1, 1, buffer.data(), kMainSize);
        image.setSectorRange(17, 18);
        image.readSectors(0, 0, 0, 17, 1, buffer.data() + kMainSize, kBufferSize - kMainSize);
        for (int b = 0; b < 0x59F00; b += 256) {
            const std::uint8_t* p = buffer.data() + b;
            // This test comes first, so a block that matches both ways is cut once, at the fixed
            // length.
            if (p[0] == 0x12 && p[1] == 0x00) {
                music(b, b, 4096);
            } else if (p[6] == 0x12 && p[7] == 0x00) {
                // High byte first, unlike le16: 01 20 means 288 bytes. Lengths of 0 or above 4095
                // are passed over.
                int length = 256 * p[2] + p[3];
                if (length >= 1 && length <= 4095) {
                    music(b, b + 6, length);
                }
            }
        }
    }
};

}  // namespace

ModelRun runModelTool(const Bytes& image) {
    ModelTool tool;
    tool.image.open(&image);
    int disks = tool.image.getDiskCount();
    // All disks are recognised before any is scanned, which sets the order of the output lines.
    for (int d = 0; d < disks && !tool.image.exhausted(); ++d) {
        tool.recognise(d);
    }
    for (int d = 0; d < disks && !tool.image.exhausted(); ++d) {
        tool.scan(d);
    }
    tool.run.exhausted = tool.image.exhausted();
    // A member is not moved implicitly on return, so without std::move the output and files would
    // be copied.
    return std::move(tool.run);
}

}  // namespace trelkfuzz
