#include "show/json_writer.h"

#include <cinttypes>
#include <cstdio>
#include <nlohmann/json.hpp>

#include "show/out.h"

namespace show::jw {

namespace {

constexpr int kMaxDepth = 16;  // the document is never deeper than 8

struct Level {
    bool object;
    std::int64_t items;
};

Level levels[kMaxDepth];
int depth = 0;
bool afterKey = false;

void indent(int n) {
    static const char spaces[] = "                                ";
    outBytes("\n", 1);
    outBytes(spaces, static_cast<std::size_t>(2 * n));
}

// What goes before a value or a key: nothing after a key, else a comma and a new line.
void place() {
    if (afterKey) {
        afterKey = false;
        return;
    }
    if (depth == 0) {
        return;
    }
    Level& l = levels[depth - 1];
    if (l.items++ > 0) {
        outBytes(",", 1);
    }
    indent(depth);
}

void begin(bool object) {
    place();
    outBytes(object ? "{" : "[", 1);
    if (depth < kMaxDepth) {
        levels[depth++] = {object, 0};
    }
}

void end(bool object) {
    if (depth == 0) {
        return;
    }
    --depth;
    if (levels[depth].items > 0) {
        indent(depth);
    }
    outBytes(object ? "}" : "]", 1);
}

}  // namespace

void reset() {
    depth = 0;
    afterKey = false;
}

void beginObject() {
    begin(true);
}

void endObject() {
    end(true);
}

void beginArray() {
    begin(false);
}

void endArray() {
    end(false);
}

void key(const char* name) {
    place();
    out("\"%s\": ", name);
    afterKey = true;
}

void number(std::int64_t v) {
    place();
    out("%" PRId64, v);
}

void boolean(bool v) {
    place();
    outBytes(v ? "true" : "false", v ? 4 : 5);
}

void null() {
    place();
    outBytes("null", 4);
}

void string(const std::string& v) {
    place();
    std::string text =
        nlohmann::json(v).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    outBytes(text.data(), text.size());
}

}  // namespace show::jw
