// The digests collections are catalogued by: CRC32 (zlib), MD5, SHA-1 and SHA-256
// (OpenSSL's libcrypto), each as lowercase hexadecimal.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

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

// The digests of `length` bytes of a file from `offset` on, cut at its end; false when
// it cannot be read.
bool digestsOfFile(const char* path, std::int64_t offset, std::int64_t length, Digests& out);

}  // namespace show
