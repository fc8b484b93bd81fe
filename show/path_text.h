// A path as the outputs write it: a line of text must stay one line that can be split,
// and a JSON string must be UTF-8 yet tell every name apart.
#pragma once

#include <string>

namespace show {

// Backslashes as \\ and control bytes (and with `spaces`, spaces) as \xNN; every other
// byte as it is. Undone by reading \\ as a backslash and \xNN as the byte NN.
std::string escapedPath(const std::string& path, bool spaces);

// The path itself where it is UTF-8; otherwise with each byte that is not part of a
// UTF-8 character as \xNN and each backslash as \\, so that it can be read.
std::string pathForJson(const std::string& path);

}  // namespace show
