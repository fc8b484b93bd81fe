// Output files in the current directory.
#pragma once

#include <cstddef>
#include <cstdint>

// Writes len bytes as the file `name`, replacing a file of that name only once the new
// content is complete. On failure says why on standard error and marks the run failed.
void writeOutputFile(const char* name, const std::uint8_t* data, std::size_t len);
