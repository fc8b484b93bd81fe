// The digests collections are catalogued by: CRC32 (zlib), MD5, SHA-1 and SHA-256
// (OpenSSL's libcrypto), each as lowercase hexadecimal.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace show {

struct Digests {
    std::string crc32, md5, sha1, sha256;
};

// Fed piece by piece, so that an image is hashed as it is read, in little memory.
class DigestState {
  public:
    DigestState();
    ~DigestState();
    DigestState(const DigestState&) = delete;
    DigestState& operator=(const DigestState&) = delete;
    void add(const std::uint8_t* data, std::size_t length);
    Digests finish();

  private:
    std::uint32_t crc;
    void* contexts[3];  // EVP_MD_CTX of MD5, SHA-1, SHA-256
};

Digests digestsOf(const std::uint8_t* data, std::size_t length);
// One of them alone, for the text and --sums.
std::string crc32Of(const std::uint8_t* data, std::size_t length);
std::string sha256Of(const std::uint8_t* data, std::size_t length);

// `length` bytes of a file from `offset` on.
struct DigestRange {
    std::int64_t offset, length;
};

// The digests of each range of a file, cut at its end, in one pass over the file: every
// byte is read once, and ranges that are the same (a disk counted again) are hashed once.
// False when the file cannot be read.
bool digestsOfRanges(const char* path, const DigestRange* ranges, int count, Digests* out);

}  // namespace show
