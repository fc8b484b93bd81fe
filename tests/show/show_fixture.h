// Running trelk-show beside trelk on the same builder images.
#pragma once

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <sys/wait.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/tool/tool_fixture.h"

namespace d88test {

using nlohmann::json;

inline RunResult runShow(TrelkSandbox& box, const std::vector<std::string>& args,
                         RunOptions options = {}) {
    options.program = TRELK_SHOW_PATH;
    return box.run(args, options);
}

// Standard output and error of a shell command, and its exit status (-1 when it cannot
// be run or does not exit).
inline std::string shell(const std::string& command, int* status = nullptr) {
    std::string out;
    int rc = -1;
    if (FILE* p = popen(("{ " + command + "; } 2>&1").c_str(), "r")) {
        char buffer[4096];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, p)) > 0;) {
            out.append(buffer, n);
        }
        rc = pclose(p);
    }
    if (status != nullptr) {
        *status = rc != -1 && WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    }
    return out;
}

inline bool haveProgram(const std::string& name) {
    int status = -1;
    shell("command -v " + name + " >/dev/null", &status);
    return status == 0;
}

// The output of a run on one image, named after the options; checks on the way that
// the run succeeded without a word on error and wrote no file.
inline std::string showOutput(const Bytes& image, std::vector<std::string> args) {
    TrelkSandbox box;
    args.push_back(box.image(image));
    RunResult r = runShow(box, args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(r.files.empty());
    EXPECT_TRUE(r.others.empty());
    return r.out;
}

// The JSON report of one image.
inline json showJson(const Bytes& image, bool tracks = true) {
    std::vector<std::string> args = {"--json"};
    if (!tracks) {
        args.push_back("--brief");
    }
    std::string out = showOutput(image, args);
    json doc = json::parse(out, nullptr, false);
    EXPECT_FALSE(doc.is_discarded()) << out.substr(0, 200);
    if (doc.is_discarded() || doc["images"].size() != 1) {
        return json::object();
    }
    return doc["images"][0];
}

// Digests of bytes, straight from the libraries, as lowercase hex.
inline std::string hexOf(const unsigned char* bytes, unsigned length) {
    std::string text;
    for (unsigned i = 0; i < length; ++i) {
        char two[3];
        std::snprintf(two, sizeof two, "%02x", bytes[i]);
        text += two;
    }
    return text;
}

inline std::string evpHex(const EVP_MD* md, const Bytes& b) {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned length = 0;
    EVP_Digest(b.data(), b.size(), out, &length, md, nullptr);
    return hexOf(out, length);
}

inline std::string sha256Hex(const Bytes& b) {
    return evpHex(EVP_sha256(), b);
}

inline std::string crc32Hex(const Bytes& b) {
    char text[9];
    std::snprintf(text, sizeof text, "%08lx",
                  ::crc32(::crc32(0L, Z_NULL, 0), b.data(), static_cast<uInt>(b.size())));
    return text;
}

inline std::string hexPath(const std::string& path) {
    return hexOf(reinterpret_cast<const unsigned char*>(path.data()),
                 static_cast<unsigned>(path.size()));
}

// A run's output with the sandbox's folder in place of its own name: IN, and <IN> for
// its bytes in hex; checks on the way that the run succeeded without a word on error.
inline std::string shownOut(TrelkSandbox& box, const std::vector<std::string>& args) {
    RunResult r = runShow(box, args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    std::string out = r.out;
    for (auto [from, to] : {std::pair{box.inputs(), std::string("IN")},
                            std::pair{hexPath(box.inputs()), std::string("<IN>")}}) {
        for (std::size_t at; (at = out.find(from)) != std::string::npos;) {
            out.replace(at, from.size(), to);
        }
    }
    return out;
}

// A labelled disk whose buffer holds a whole music block at 0x4000 + 0x1000 * label and a
// headed one at 0x20000, both seeded by the label so that each disk's files differ;
// `first` marks it as the first disk.
inline Disk musicDisk(int label, bool first) {
    Disk d = labelledDisk(label);
    if (first) {
        markFirstDisk(d);
    }
    putAtBufferOffset(d, 0x4000 + 0x1000 * label,
                      wholeMusicBlock(static_cast<std::uint8_t>(label)));
    putAtBufferOffset(d, 0x20000, headedMusicBlock(700, 700, static_cast<std::uint8_t>(label + 9)));
    return d;
}

// A disk of `tracks` tracks of `sectors` sectors of 128 << n bytes, C = t / 2, H = t % 2,
// as real images of each media are laid out.
inline Disk shapedDisk(std::uint8_t media, int tracks, int sectors, int n, int step = 1) {
    Disk d;
    d.name = "SHAPE";
    d.mediaType = media;
    for (int t = 0; t < tracks; t += step) {
        for (int r = 1; r <= sectors; ++r) {
            d.addSector(t, t / 2, t % 2, r, n, Bytes(static_cast<std::size_t>(128 << n), 0xE5));
        }
    }
    return d;
}

// The anomalies of a report as "kind disk track" strings.
inline std::vector<std::string> anomalyKeys(const json& image) {
    std::vector<std::string> out;
    for (const json& a : image["anomalies"]) {
        // Appended piece by piece: g++ 12 warns of a false overlap in " " + string.
        std::string key = a["kind"].get<std::string>();
        for (const char* field : {"disk", "track"}) {
            key += ' ';
            key += a[field].is_null() ? std::string("-") : std::to_string(a[field].get<int>());
        }
        out.push_back(key);
    }
    return out;
}

// Compares with the golden file of that name; TRELK_UPDATE_GOLDEN=1 in the environment
// writes it instead, to be read over before it is committed.
inline void expectGolden(const std::string& actual, const std::string& name) {
    std::string path = std::string(SHOW_GOLDEN_DIR) + "/" + name;
    if (const char* update = std::getenv("TRELK_UPDATE_GOLDEN");
        update != nullptr && *update == '1') {
        std::ofstream(path, std::ios::binary) << actual;
        return;
    }
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in.good()) << path;
    std::string expected{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    EXPECT_EQ(actual, expected) << name;
}

}  // namespace d88test
