// Running trelk-show beside trelk on the same builder images.
#pragma once

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <zlib.h>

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

// The JSON report of one image; checks on the way that the run wrote no file.
inline json showJson(const Bytes& image, bool tracks = true) {
    TrelkSandbox box;
    std::vector<std::string> args = {"--json"};
    if (!tracks) {
        args.push_back("--brief");
    }
    args.push_back(box.image(image));
    RunResult r = runShow(box, args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(r.files.empty());
    EXPECT_TRUE(r.others.empty());
    json doc = json::parse(r.out, nullptr, false);
    EXPECT_FALSE(doc.is_discarded()) << r.out.substr(0, 200);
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


// The anomalies of a report as "kind disk track" strings.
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
