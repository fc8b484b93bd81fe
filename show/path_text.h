// A path as the outputs write it: a line of text must stay one line that can be split,
// and a JSON string must be UTF-8 yet tell every name apart. The byte escape and the
// UTF-8 rule serve the other names the outputs show too.
#pragma once

#include <cstddef>
#include <string>

namespace show {

// A byte as the text \xNN, as every output writes a byte it does not show as it is.
void appendHexEscape(std::string& out, unsigned char b);

// The length of the UTF-8 character at text[i], 0 when the bytes there are none:
// overlong forms, surrogates and values past U+10FFFF are no UTF-8.
std::size_t utf8At(const std::string& text, std::size_t i);

// Backslashes as \\ and control bytes (and with `spaces`, spaces) as \xNN; every other
// byte as it is. Undone by reading \\ as a backslash and \xNN as the byte NN.
std::string escapedPath(const std::string& path, bool spaces);

// The path itself where it is UTF-8; otherwise with each byte that is not part of a
// UTF-8 character as \xNN and each backslash as \\, so that it can be read.
std::string pathForJson(const std::string& path);

// Columns a terminal gives UTF-8 text: two for wide characters such as kana and kanji.
int displayWidth(const std::string& text);

}  // namespace show
