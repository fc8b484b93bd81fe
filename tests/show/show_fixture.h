// Running trelk-show beside trelk on the same builder images.
#pragma once

#include <gtest/gtest.h>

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

inline std::uint64_t fnv1a64(const Bytes& b) {
    std::uint64_t h = 0xcbf29ce484222325ull;
    for (std::uint8_t x : b) {
        h = (h ^ x) * 0x100000001b3ull;
    }
    return h;
}

inline std::string hex64(std::uint64_t v) {
    char s[17];
    std::snprintf(s, sizeof s, "%016llx", static_cast<unsigned long long>(v));
    return s;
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

}  // namespace d88test
