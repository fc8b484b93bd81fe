// Disk names as text: Shift_JIS converted to UTF-8, every byte that does not convert
// (and every control character and backslash) written as \xNN or \\.
#pragma once

#include <string>

namespace show {

std::string diskNameText(const std::string& bytes);

}  // namespace show
