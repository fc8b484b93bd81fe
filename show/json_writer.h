// A JSON writer that writes as it goes, laid out as nlohmann-json's dump(2) lays out a
// whole document: two spaces a level, empty arrays and objects as [] and {}.
#pragma once

#include <cstdint>
#include <string>

namespace show::jw {

void reset();
// Hands what is kept back to standard output.
void flush();
void beginObject();
void endObject();
void beginArray();
void endArray();
// The name of the next value inside an object.
void key(const char* name);
void number(std::int64_t v);
void boolean(bool v);
void null();
// Escaped by nlohmann-json; bytes that are not UTF-8 are replaced, not refused.
void string(const std::string& v);

// key and value at once
inline void field(const char* name, std::int64_t v) {
    key(name);
    number(v);
}
inline void fieldBool(const char* name, bool v) {
    key(name);
    boolean(v);
}
inline void fieldString(const char* name, const std::string& v) {
    key(name);
    string(v);
}
// null where the value is not there
inline void fieldOrNull(const char* name, bool present, std::int64_t v) {
    key(name);
    if (present) {
        number(v);
    } else {
        null();
    }
}
inline void fieldOrNull(const char* name, const char* text) {
    key(name);
    if (text != nullptr) {
        string(text);
    } else {
        null();
    }
}

}  // namespace show::jw
