#include "show/json_writer.h"

#include <charconv>
#include <cstring>
#include <nlohmann/json.hpp>

#include "show/out.h"

namespace show::jw {

namespace {

constexpr int kMaxDepth = 16;  // the document is never deeper than 8

struct Level {
    std::int64_t items;
};

Level levels[kMaxDepth];
int depth = 0;
bool afterKey = false;

// Output goes out in large pieces: a listing is many short values.
char buffer[1 << 16];
std::size_t used = 0;

void flushBuffer() {
    outBytes(buffer, used);
    used = 0;
}

// Room for `n` more bytes; n is at most a quarter of the buffer.
char* room(std::size_t n) {
    if (used + n > sizeof buffer) {
        flushBuffer();
    }
    return buffer + used;
}

void put(const char* text, std::size_t n) {
    if (n > sizeof buffer / 2) {
        flushBuffer();
        outBytes(text, n);
        return;
    }
    std::memcpy(room(n), text, n);
    used += n;
}

void indent(int n) {
    char* p = room(1 + 2 * static_cast<std::size_t>(n));
    *p = '\n';
    std::memset(p + 1, ' ', 2 * static_cast<std::size_t>(n));
    used += 1 + 2 * static_cast<std::size_t>(n);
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
    if (levels[depth - 1].items++ > 0) {
        put(",", 1);
    }
    indent(depth);
}

void begin(char open) {
    place();
    put(&open, 1);
    if (depth < kMaxDepth) {
        levels[depth++] = {0};
    }
}

void end(char close) {
    if (depth == 0) {
        return;
    }
    --depth;
    if (levels[depth].items > 0) {
        indent(depth);
    }
    put(&close, 1);
}

}  // namespace

void reset() {
    depth = 0;
    afterKey = false;
    used = 0;
}

void flush() {
    flushBuffer();
}

void beginObject() {
    begin('{');
}

void endObject() {
    end('}');
}

void beginArray() {
    begin('[');
}

void endArray() {
    end(']');
}

void key(const char* name) {
    place();
    std::size_t n = std::strlen(name);
    char* p = room(n + 4);
    p[0] = '"';
    std::memcpy(p + 1, name, n);
    std::memcpy(p + 1 + n, "\": ", 3);
    used += n + 4;
    afterKey = true;
}

void number(std::int64_t v) {
    place();
    char* p = room(24);
    used += static_cast<std::size_t>(std::to_chars(p, p + 24, v).ptr - p);
}

void boolean(bool v) {
    place();
    put(v ? "true" : "false", v ? 4 : 5);
}

void null() {
    place();
    put("null", 4);
}

void string(const std::string& v) {
    place();
    // Most strings are plain ASCII that needs no escape; the library takes the rest.
    bool plain = v.size() <= sizeof buffer / 4;
    for (unsigned char c : v) {
        plain = plain && c >= 0x20 && c < 0x7F && c != '"' && c != '\\';
    }
    if (plain) {
        char* p = room(v.size() + 2);
        p[0] = '"';
        std::memcpy(p + 1, v.data(), v.size());
        p[v.size() + 1] = '"';
        used += v.size() + 2;
        return;
    }
    std::string text =
        nlohmann::json(v).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    put(text.data(), text.size());
}

}  // namespace show::jw
