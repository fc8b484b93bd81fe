// Runs trelk-show on the input as text, --brief, --json, --sums, --oneline, --image-sums,
// --all-digests, --disk, --map and --svg in one process, and checks what it says: the
// JSON parses, every listed track agrees with the reader's own listing of its IDs, the
// plan's files are what the plain model of trelk writes (within the model's budget),
// --sums checks what it leaves, --oneline agrees with the JSON, --image-sums gives the
// image's SHA-256, the text and the map keep to 80 columns, and the SVG document is whole.
#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "fuzz/harness_support.h"
#include "fuzz/reference_model.h"
#include "fuzz/show_report.h"
#include "image/d88_image.h"
#include "show/show.h"

namespace trelkfuzz {
namespace {

constexpr int kCap = 128;  // the most records a walk of its own lists

// One per process, built by sandbox(). stdoutFd and descriptor 1 share one open file, so
// truncating through stdoutFd clears what the tool printed.
struct Sandbox {
    std::string root;
    std::string imagePath;
    std::string stdoutPath;
    int stdoutFd = -1;
};

// The first call makes the scratch files and points the process's standard output at one of them
// for the rest of its life. Later calls return the same box.
Sandbox& sandbox() {
    static Sandbox box = [] {
        Sandbox b;
        b.root = makeScratchRoot("trelk-fuzz-show");
        b.imagePath = b.root + "/image.d88";
        b.stdoutPath = b.root + "/stdout";
        // O_APPEND makes each write start at the file's current end. Without it, output after
        // runOnce's ftruncate would go on from the old offset and leave zero bytes in front.
        b.stdoutFd =
            open(b.stdoutPath.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0644);
        if (b.stdoutFd < 0) {
            fail("open %s: %s", b.stdoutPath.c_str(), std::strerror(errno));
        }
        // Text still buffered must go to the old standard output before descriptor 1 is replaced.
        std::fflush(stdout);
        if (dup2(b.stdoutFd, STDOUT_FILENO) < 0) {
            fail("dup2: %s", std::strerror(errno));
        }
        return b;
    }();
    return box;
}

// One run of trelk-show with these options before the image; its standard output stays
// in box.stdoutPath, to be read as it streams.
void runOnce(Sandbox& box, const std::vector<std::string>& options) {
    std::fflush(stdout);
    if (ftruncate(box.stdoutFd, 0) != 0) {
        fail("ftruncate: %s", std::strerror(errno));
    }
    std::vector<std::vector<char>> storage;
    storage.push_back({'t', 'r', 'e', 'l', 'k', '-', 's', 'h', 'o', 'w', '\0'});
    for (const std::string& o : options) {
        storage.emplace_back(o.begin(), o.end());
        storage.back().push_back('\0');
    }
    storage.emplace_back(box.imagePath.begin(), box.imagePath.end());
    storage.back().push_back('\0');
    std::vector<char*> argv;
    for (std::vector<char>& s : storage) {
        argv.push_back(s.data());
    }
    argv.push_back(nullptr);
    int status = runShow(static_cast<int>(storage.size()), argv.data());
    std::fflush(stdout);
    if (status != 0) {
        fail("trelk-show %s: exit status %d", options.empty() ? "" : options[0].c_str(), status);
    }
}

using TrackKey = std::pair<int, int>;  // disk, track
using TrackIndex = std::map<TrackKey, const ReportTrack*>;

// The IDs of a track's walk as the listing tells them: its own records, then those of the
// walk it joins from the record it joins at.
void expand(const TrackIndex& tracks, TrackKey key, std::size_t from,
            std::vector<std::uint32_t>& ids) {
    auto it = tracks.find(key);
    if (it == tracks.end()) {
        fail("a join names disk %d track %d, which is not listed", key.first, key.second);
    }
    const ReportTrack& t = *it->second;
    if (from > t.ids.size()) {
        fail("a join at record %zu of disk %d track %d, which lists %zu", from, key.first,
             key.second, t.ids.size());
    }
    ids.insert(ids.end(), t.ids.begin() + static_cast<std::ptrdiff_t>(from), t.ids.end());
    // The reader is asked for one record past the cap; more are never compared.
    if (t.joins && ids.size() <= static_cast<std::size_t>(kCap)) {
        TrackKey earlier = {t.joinDisk, t.joinTrack};
        if (earlier >= key) {
            fail("disk %d track %d joins a walk listed after it", key.first, key.second);
        }
        if (t.joinRecord < 0) {
            fail("disk %d track %d joins at record %lld", key.first, key.second,
                 static_cast<long long>(t.joinRecord));
        }
        expand(tracks, earlier, static_cast<std::size_t>(t.joinRecord), ids);
    }
}

void checkTracks(const ShowReport& image, const std::string& path) {
    D88Image reader;
    if (!reader.open(path.c_str())) {
        fail("the reader cannot open the image");
    }
    TrackIndex tracks;
    for (const ReportTrack& t : image.tracks) {
        tracks[{t.disk, t.index}] = &t;
    }
    static std::uint8_t ids[4 * (kCap + 1)];
    for (const ReportDisk& d : image.disks) {
        int disk = d.index;
        if (d.sameAs) {
            if (d.trackCount != 0) {
                fail("disk %d is counted again but has tracks of its own", disk);
            }
            continue;
        }
        reader.selectDisk(disk);
        for (std::size_t k = d.firstTrack; k < d.firstTrack + d.trackCount; ++k) {
            const ReportTrack& t = image.tracks[k];
            int track = t.index;
            int got = reader.readTrackIds(track, ids, sizeof ids) / 4;
            if (t.refused) {
                if (got != 0 || !t.ids.empty() || t.joins) {
                    fail("disk %d track %d: refused, but the reader lists %d", disk, track, got);
                }
                continue;
            }
            std::size_t own = t.joins ? static_cast<std::size_t>(t.joinStep) : t.ids.size();
            if (t.joins && t.joinStep < 0) {
                fail("disk %d track %d: joins at step %lld", disk, track,
                     static_cast<long long>(t.joinStep));
            }
            if (own != t.ids.size()) {
                fail("disk %d track %d: joins at step %zu after %zu records", disk, track, own,
                     t.ids.size());
            }
            if (!t.joins && t.capped != (got > kCap)) {
                fail("disk %d track %d: capped %d, the reader lists %d", disk, track, t.capped,
                     got);
            }
            if (!t.joins && t.ids.size() != static_cast<std::size_t>(got > kCap ? kCap : got)) {
                fail("disk %d track %d: %zu records, the reader lists %d", disk, track,
                     t.ids.size(), got);
            }
            if (t.joins && static_cast<std::size_t>(got) <= own) {
                fail("disk %d track %d: joins at step %zu, the reader lists %d", disk, track, own,
                     got);
            }
            // Past a join the walks take the same records, though they may end apart.
            std::vector<std::uint32_t> told;
            expand(tracks, {disk, track}, 0, told);
            std::size_t n = told.size() < static_cast<std::size_t>(got) ? told.size() : got;
            for (std::size_t i = 0; i < n; ++i) {
                std::uint32_t want = ids[4 * i] | ids[4 * i + 1] << 8 | ids[4 * i + 2] << 16 |
                                     static_cast<std::uint32_t>(ids[4 * i + 3]) << 24;
                if (told[i] != want) {
                    fail("disk %d track %d: record %zu is %08x, the reader lists %08x", disk, track,
                         i, told[i], want);
                }
            }
        }
    }
}

// The files trelk names, in order, from the model's standard output.
std::vector<std::string> cutNames(const std::string& out) {
    std::vector<std::string> names;
    const std::string lead = "cutting ... ";
    std::size_t at = 0;
    while ((at = out.find(lead, at)) != std::string::npos) {
        std::size_t end = out.find('\n', at);
        std::string rest = out.substr(at + lead.size(), end - at - lead.size());
        // The name lies between the lead and "  adr=", perhaps padded on the left: "cutting ...
        // MUS00  adr=" yields MUS00. A name cut twice appears twice in the result.
        std::size_t adr = rest.find("  adr=");
        rest = rest.substr(0, adr);
        names.push_back(rest.substr(rest.find_first_not_of(' ')));
        at = end;
    }
    return names;
}

// Lowercase hex, two digits for each byte, so that it compares directly with the report's digests.
std::string sha256Hex(const Bytes& b) {
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned length = 0;
    EVP_Digest(b.data(), b.size(), md, &length, EVP_sha256(), nullptr);
    std::string text;
    for (unsigned i = 0; i < length; ++i) {
        char two[3];
        std::snprintf(two, sizeof two, "%02x", md[i]);
        text += two;
    }
    return text;
}

void checkPlan(const ShowReport& image, ModelRun& want) {
    if (want.exhausted) {
        return;  // past the model's budget: nothing to hold the plan to
    }
    std::vector<std::string> names = cutNames(want.out);
    const std::vector<ReportFile>& files = image.files;
    if (files.size() != names.size()) {
        fail("the plan has %zu files, trelk cuts %zu", files.size(), names.size());
    }
    std::map<std::string, const ReportFile*> last;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (files[i].name != names[i]) {
            fail("plan file %zu is %s, trelk cuts %s", i, files[i].name.c_str(), names[i].c_str());
        }
        last[names[i]] = &files[i];
    }
    if (last.size() != want.files.size()) {
        fail("the plan names %zu files, trelk leaves %zu", last.size(), want.files.size());
    }
    for (const auto& [name, f] : last) {
        auto it = want.files.find(name);
        if (it == want.files.end()) {
            fail("trelk leaves no %s", name.c_str());
        }
        if (f->length != static_cast<std::int64_t>(it->second.size()) ||
            f->sha256 != sha256Hex(it->second)) {
            fail("%s differs from what trelk writes", name.c_str());
        }
    }
    if (image.summaryFiles != static_cast<std::int64_t>(names.size())) {
        fail("the summary counts %lld files", static_cast<long long>(image.summaryFiles));
    }
}

// --sums names each file trelk leaves once, with the SHA-256 of what it leaves.
void checkSums(const std::string& sums, ModelRun& want) {
    if (want.exhausted) {
        return;
    }
    // The expected text lists names in the order of their first cut, but each digest is of the
    // final contents.
    std::string expected;
    std::vector<std::string> seen;
    for (const std::string& name : cutNames(want.out)) {
        bool again = false;
        for (const std::string& s : seen) {
            again = again || s == name;
        }
        if (!again) {
            seen.push_back(name);
            // The operator[] would add an empty file for an unknown name. checkPlan has already
            // matched these names to the model's files, so it must run before this.
            expected += sha256Hex(want.files[name]) + "  " + name + "\n";
        }
    }
    if (sums != expected) {
        fail("--sums gives %zu bytes, not the %zu of what trelk leaves", sums.size(),
             expected.size());
    }
}

// --oneline: one line that agrees with the JSON report.
void checkOneline(const std::string& line, const ShowReport& image) {
    char tail[256];
    std::snprintf(tail, sizeof tail,
                  " files=%lld music=%lld stale=%lld anomalies=%lld size=%lld crc32=%s sha1=%s\n",
                  static_cast<long long>(image.summaryFiles),
                  static_cast<long long>(image.musicFiles),
                  static_cast<long long>(image.staleFiles), static_cast<long long>(image.anomalies),
                  static_cast<long long>(image.fileSize), image.crc32.c_str(), image.sha1.c_str());
    std::string verdict = " d88=" + image.d88 + " reason=" + image.reason + " ";
    if (std::count(line.begin(), line.end(), '\n') != 1 ||
        line.find(verdict) == std::string::npos || line.size() < std::strlen(tail) ||
        line.compare(line.size() - std::strlen(tail), std::string::npos, tail) != 0) {
        fail("--oneline disagrees with the JSON: %s", line.c_str());
    }
    if ((image.d88 == "yes") != (image.reasons == 0) ||
        (image.reason == "-") != (image.reasons == 0)) {
        fail("a verdict whose reasons do not fit it");
    }
}

// The most bytes --sums and --oneline may give: far more than any image's files or line.
constexpr std::size_t kSmallOutput = std::size_t{1} << 20;

// The SVG document begins and ends as one does, read from its two ends only.
void checkSvgWhole(const std::string& path) {
    static const char kHead[] = "<?xml", kTail[] = "</svg>\n";
    char head[sizeof kHead - 1] = {}, tail[sizeof kTail - 1] = {};
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) {
        fail("cannot read %s", path.c_str());
    }
    bool whole = std::fread(head, 1, sizeof head, f) == sizeof head &&
                 std::fseek(f, -static_cast<long>(sizeof tail), SEEK_END) == 0 &&
                 std::fread(tail, 1, sizeof tail, f) == sizeof tail;
    std::fclose(f);
    if (!whole || std::memcmp(head, kHead, sizeof head) != 0 ||
        std::memcmp(tail, kTail, sizeof tail) != 0) {
        fail("--svg gives no whole document");
    }
}

void runInput(const std::uint8_t* data, std::size_t size) {
    Sandbox& box = sandbox();
    writeWholeFile(box.imagePath, data, size);
    Bytes image(data, data + size);

    runOnce(box, {});
    checkTextWidth(box.stdoutPath, "text");
    runOnce(box, {"--brief"});
    checkTextWidth(box.stdoutPath, "--brief");
    runOnce(box, {"--json"});
    static ShowReport one;  // kept between inputs, so that its vectors keep their room
    if (!readShowReport(box.stdoutPath, one) || one.images != 1) {
        fail("--json gives no document of one image");
    }
    checkTracks(one, box.imagePath);
    // The model runs once for both checks of what trelk leaves.
    ModelRun want = runModelTool(image);
    noteModelInput(want.exhausted);
    checkPlan(one, want);
    if (one.sha256 != sha256Hex(image)) {
        fail("the image's SHA-256 differs");
    }
    runOnce(box, {"--sums"});
    if (!want.exhausted) {
        checkSums(readSmallFile(box.stdoutPath, kSmallOutput, "--sums"), want);
    }
    runOnce(box, {"--oneline"});
    checkOneline(readSmallFile(box.stdoutPath, kSmallOutput, "--oneline"), one);
    runOnce(box, {"--image-sums"});
    if (readSmallFile(box.stdoutPath, kSmallOutput, "--image-sums") !=
        sha256Hex(image) + "  " + box.imagePath + "\n") {
        fail("--image-sums differs from the image's SHA-256 line");
    }
    runOnce(box, {"--brief", "--all-digests"});
    checkTextWidth(box.stdoutPath, "--all-digests");
    runOnce(box, {"--map"});
    checkTextWidth(box.stdoutPath, "--map");
    runOnce(box, {"--svg"});
    checkSvgWhole(box.stdoutPath);
    if (one.diskCount > 0) {
        runOnce(box, {"--disk", std::to_string(one.diskCount - 1)});
        checkTextWidth(box.stdoutPath, "--disk");
    }
}

}  // namespace
}  // namespace trelkfuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    trelkfuzz::runInput(data, size);
    return 0;
}
