// Runs trelk-show on the input as text, --brief, --json, --sums, --oneline, --disk, --map
// and --svg in one process, and checks what it says: the JSON parses, every listed track
// agrees with the reader's own listing of its IDs, the plan's files are what the plain
// model of trelk writes (within the model's budget), --sums checks what it leaves,
// --oneline agrees with the JSON, the text and the map keep to 80 columns, and the SVG
// document is whole.
#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "fuzz/harness_support.h"
#include "fuzz/reference_model.h"
#include "image/d88_image.h"
#include "show/show.h"

namespace trelkfuzz {
namespace {

using json = nlohmann::json;

constexpr int kCap = 128;  // the most records a walk of its own lists

struct Sandbox {
    std::string root;
    std::string imagePath;
    std::string stdoutPath;
    int stdoutFd = -1;
};

Sandbox& sandbox() {
    static Sandbox box = [] {
        Sandbox b;
        b.root = makeScratchRoot("trelk-fuzz-show");
        b.imagePath = b.root + "/image.d88";
        b.stdoutPath = b.root + "/stdout";
        b.stdoutFd =
            open(b.stdoutPath.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0644);
        if (b.stdoutFd < 0) {
            fail("open %s: %s", b.stdoutPath.c_str(), std::strerror(errno));
        }
        std::fflush(stdout);
        if (dup2(b.stdoutFd, STDOUT_FILENO) < 0) {
            fail("dup2: %s", std::strerror(errno));
        }
        return b;
    }();
    return box;
}

// One run of trelk-show with these options before the image; its standard output.
std::string runOnce(Sandbox& box, const std::vector<std::string>& options) {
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
    Bytes out = readWholeFile(box.stdoutPath);
    return std::string(out.begin(), out.end());
}

// Columns of UTF-8 text: two for wide characters (from U+1100 on), one for the rest and
// for the halfwidth forms U+FF61 to U+FF9F.
int columns(const std::string& line) {
    int width = 0;
    for (std::size_t i = 0; i < line.size();) {
        unsigned char b = static_cast<unsigned char>(line[i]);
        std::size_t len = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
        std::uint32_t cp = b;
        if (len > 1 && i + len <= line.size()) {
            cp = b & (0x7Fu >> len);
            for (std::size_t k = 1; k < len; ++k) {
                cp = (cp << 6) | (static_cast<unsigned char>(line[i + k]) & 0x3Fu);
            }
        }
        width += cp >= 0x1100 && !(cp >= 0xFF61 && cp <= 0xFF9F) ? 2 : 1;
        i += len;
    }
    return width;
}

// Every line but the one that names the image (whose path is the caller's).
void checkWidth(const std::string& text, const char* mode) {
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos) {
            end = text.size();
        }
        std::string line = text.substr(at, end - at);
        if (line.rfind("image ", 0) != 0 && columns(line) > 80) {
            fail("%s: a line of %d columns: %s", mode, columns(line), line.c_str());
        }
        at = end + 1;
    }
}

std::uint32_t idOf(const json& s) {
    return s["c"].get<std::uint32_t>() | s["h"].get<std::uint32_t>() << 8 |
           s["r"].get<std::uint32_t>() << 16 | s["n"].get<std::uint32_t>() << 24;
}

using TrackKey = std::pair<int, int>;  // disk, track

// The IDs of a track's walk as the listing tells them: its own records, then those of the
// walk it joins from the record it joins at.
void expand(const std::map<TrackKey, const json*>& tracks, TrackKey key, std::size_t from,
            std::vector<std::uint32_t>& ids) {
    auto it = tracks.find(key);
    if (it == tracks.end()) {
        fail("a join names disk %d track %d, which is not listed", key.first, key.second);
    }
    const json& t = *it->second;
    const json& secs = t["sectors"];
    if (from > secs.size()) {
        fail("a join at record %zu of disk %d track %d, which lists %zu", from, key.first,
             key.second, secs.size());
    }
    for (std::size_t i = from; i < secs.size(); ++i) {
        ids.push_back(idOf(secs[i]));
    }
    // The reader is asked for one record past the cap; more are never compared.
    if (!t["joins"].is_null() && ids.size() <= static_cast<std::size_t>(kCap)) {
        const json& j = t["joins"];
        TrackKey earlier = {j["disk"].get<int>(), j["track"].get<int>()};
        if (earlier >= key) {
            fail("disk %d track %d joins a walk listed after it", key.first, key.second);
        }
        expand(tracks, earlier, j["record"].get<std::size_t>(), ids);
    }
}

void checkTracks(const json& image, const std::string& path) {
    D88Image reader;
    if (!reader.open(path.c_str())) {
        fail("the reader cannot open the image");
    }
    std::map<TrackKey, const json*> tracks;
    for (const json& d : image["disks"]) {
        for (const json& t : d["tracks"]) {
            tracks[{d["index"].get<int>(), t["index"].get<int>()}] = &t;
        }
    }
    static std::uint8_t ids[4 * (kCap + 1)];
    for (const json& d : image["disks"]) {
        int disk = d["index"].get<int>();
        if (!d["sameAs"].is_null()) {
            if (!d["tracks"].empty()) {
                fail("disk %d is counted again but has tracks of its own", disk);
            }
            continue;
        }
        reader.selectDisk(disk);
        for (const json& t : d["tracks"]) {
            int track = t["index"].get<int>();
            int got = reader.readTrackIds(track, ids, sizeof ids) / 4;
            const json& secs = t["sectors"];
            bool joins = !t["joins"].is_null();
            if (t["refused"].get<bool>()) {
                if (got != 0 || !secs.empty() || joins) {
                    fail("disk %d track %d: refused, but the reader lists %d", disk, track, got);
                }
                continue;
            }
            std::size_t own = joins ? t["joins"]["step"].get<std::size_t>() : secs.size();
            if (own != secs.size()) {
                fail("disk %d track %d: joins at step %zu after %zu records", disk, track, own,
                     secs.size());
            }
            bool capped = t["capped"].get<bool>();
            if (!joins && capped != (got > kCap)) {
                fail("disk %d track %d: capped %d, the reader lists %d", disk, track, capped, got);
            }
            if (!joins && secs.size() != static_cast<std::size_t>(got > kCap ? kCap : got)) {
                fail("disk %d track %d: %zu records, the reader lists %d", disk, track, secs.size(),
                     got);
            }
            if (joins && static_cast<std::size_t>(got) <= own) {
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
        std::size_t adr = rest.find("  adr=");
        rest = rest.substr(0, adr);
        names.push_back(rest.substr(rest.find_first_not_of(' ')));
        at = end;
    }
    return names;
}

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

void checkPlan(const json& image, ModelRun& want) {
    if (want.exhausted) {
        return;  // past the model's budget: nothing to hold the plan to
    }
    std::vector<std::string> names = cutNames(want.out);
    const json& files = image["plan"]["files"];
    if (files.size() != names.size()) {
        fail("the plan has %zu files, trelk cuts %zu", files.size(), names.size());
    }
    std::map<std::string, const json*> last;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (files[i]["name"].get<std::string>() != names[i]) {
            fail("plan file %zu is %s, trelk cuts %s", i,
                 files[i]["name"].get<std::string>().c_str(), names[i].c_str());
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
        if ((*f)["length"].get<std::size_t>() != it->second.size() ||
            (*f)["digests"]["sha256"].get<std::string>() != sha256Hex(it->second)) {
            fail("%s differs from what trelk writes", name.c_str());
        }
    }
    if (image["summary"]["files"].get<std::size_t>() != names.size()) {
        fail("the summary counts %zu files", image["summary"]["files"].get<std::size_t>());
    }
}

// --sums names each file trelk leaves once, with the SHA-256 of what it leaves.
void checkSums(const std::string& sums, ModelRun& want) {
    if (want.exhausted) {
        return;
    }
    std::string expected;
    std::vector<std::string> seen;
    for (const std::string& name : cutNames(want.out)) {
        bool again = false;
        for (const std::string& s : seen) {
            again = again || s == name;
        }
        if (!again) {
            seen.push_back(name);
            expected += sha256Hex(want.files[name]) + "  " + name + "\n";
        }
    }
    if (sums != expected) {
        fail("--sums gives %zu bytes, not the %zu of what trelk leaves", sums.size(),
             expected.size());
    }
}

// --oneline: one line that agrees with the JSON report.
void checkOneline(const std::string& line, const json& image) {
    const json& s = image["summary"];
    char tail[256];
    std::snprintf(tail, sizeof tail,
                  " files=%d music=%d stale=%d anomalies=%d size=%lld crc32=%s sha1=%s\n",
                  s["files"].get<int>(), s["musicFiles"].get<int>(), s["staleFiles"].get<int>(),
                  s["anomalies"].get<int>(), image["fileSize"].get<long long>(),
                  image["digests"]["crc32"].get<std::string>().c_str(),
                  image["digests"]["sha1"].get<std::string>().c_str());
    std::string verdict = image["verdict"]["d88"].get<bool>() ? " d88=yes " : " d88=no ";
    if (std::count(line.begin(), line.end(), '\n') != 1 ||
        line.find(verdict) == std::string::npos || line.size() < std::strlen(tail) ||
        line.compare(line.size() - std::strlen(tail), std::string::npos, tail) != 0) {
        fail("--oneline disagrees with the JSON: %s", line.c_str());
    }
    if (image["verdict"]["d88"].get<bool>() != image["verdict"]["reasons"].empty()) {
        fail("a verdict whose reasons do not fit it");
    }
}

void runInput(const std::uint8_t* data, std::size_t size) {
    Sandbox& box = sandbox();
    writeWholeFile(box.imagePath, data, size);
    Bytes image(data, data + size);

    std::string text = runOnce(box, {});
    checkWidth(text, "text");
    std::string brief = runOnce(box, {"--brief"});
    checkWidth(brief, "--brief");
    std::string out = runOnce(box, {"--json"});
    json doc = json::parse(out, nullptr, false);
    if (doc.is_discarded() || !doc.contains("images") || doc["images"].size() != 1) {
        fail("--json gives no document of one image (%zu bytes)", out.size());
    }
    const json& one = doc["images"][0];
    checkTracks(one, box.imagePath);
    // The model runs once for both checks of what trelk leaves.
    ModelRun want = runModelTool(image);
    noteModelInput(want.exhausted);
    checkPlan(one, want);
    if (one["digests"]["sha256"].get<std::string>() != sha256Hex(image)) {
        fail("the image's SHA-256 differs");
    }
    checkSums(runOnce(box, {"--sums"}), want);
    checkOneline(runOnce(box, {"--oneline"}), one);
    checkWidth(runOnce(box, {"--map"}), "--map");
    std::string svg = runOnce(box, {"--svg"});
    if (svg.rfind("<?xml", 0) != 0 || svg.size() < 7 ||
        svg.compare(svg.size() - 7, 7, "</svg>\n") != 0) {
        fail("--svg gives no whole document (%zu bytes)", svg.size());
    }
    if (one["diskCount"].get<int>() > 0) {
        int last = one["diskCount"].get<int>() - 1;
        std::string disk = runOnce(box, {"--disk", std::to_string(last)});
        checkWidth(disk, "--disk");
    }
}

}  // namespace
}  // namespace trelkfuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    trelkfuzz::runInput(data, size);
    return 0;
}
