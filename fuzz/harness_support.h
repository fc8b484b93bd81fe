// Pieces shared by the fuzz harnesses: parameters drawn from the input, scratch
// directories, whole-file reads and writes, and a failure that libFuzzer sees.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace trelkfuzz {

using Bytes = std::vector<std::uint8_t>;

// Draws call parameters from the end of the input, so that the image, which starts at
// byte 0, keeps its layout while the fuzzer varies them. Gives 0 once the input is used up.
class InputParams {
  public:
    InputParams(const std::uint8_t* data, std::size_t size) : data(data), left(size) {}

    std::uint8_t byte();
    std::uint16_t u16();
    std::uint32_t u32();
    std::int32_t i32() { return static_cast<std::int32_t>(u32()); }
    // 0 to n - 1; 0 when n is 0.
    std::uint32_t below(std::uint32_t n) { return n == 0 ? 0 : u32() % n; }

  private:
    const std::uint8_t* data;
    std::size_t left;
};

// Set by the replay of inputs too large for fuzzing: the reader target then makes every
// lookup, whatever its walks may cost.
extern bool unboundedLookups;
// Inputs on which the reader target left lookups out for their cost.
extern std::int64_t inputsCut;

// Prints the reason and aborts, which libFuzzer reports as a crash.
[[noreturn]] void fail(const char* format, ...) __attribute__((format(printf, 1, 2)));

// A fresh directory under $TMPDIR (or /tmp), removed with its content at exit.
std::string makeScratchRoot(const char* tag);

void writeWholeFile(const std::string& path, const std::uint8_t* data, std::size_t size);
Bytes readWholeFile(const std::string& path);
// Names in a directory, "." and ".." left out, sorted.
std::vector<std::string> listDirectory(const std::string& path);

}  // namespace trelkfuzz
