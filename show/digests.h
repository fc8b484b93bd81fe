// The digests collections are catalogued by: CRC32 (zlib), MD5, SHA-1 and SHA-256
// (OpenSSL's libcrypto), each as lowercase hexadecimal.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace show {

// Which digests to make, as bits.
enum : unsigned {
    kCrc32 = 1,
    kMd5 = 2,
    kSha1 = 4,
    kSha256 = 8,
    kAllDigests = kCrc32 | kMd5 | kSha1 | kSha256,
};

// Those not asked for are empty text.
struct Digests {
    std::string crc32, md5, sha1, sha256;
};

// Fed piece by piece, so that an image is hashed as it is read, in little memory. A copy
// goes on from where the original stands, so that ranges of a file that start together
// are hashed in one pass.
class DigestState {
  public:
    explicit DigestState(unsigned which = kAllDigests);
    DigestState(const DigestState& other);
    ~DigestState();
    DigestState& operator=(const DigestState&) = delete;
    void add(const std::uint8_t* data, std::size_t length);
    Digests finish();

  private:
    unsigned which;
    std::uint32_t crc;
    void* contexts[3];  // EVP_MD_CTX of MD5, SHA-1, SHA-256
};

Digests digestsOf(const std::uint8_t* data, std::size_t length, unsigned which = kAllDigests);

// `length` bytes of a file from `offset` on.
struct DigestRange {
    std::int64_t offset, length;
};

// What digestsOfRanges made of one range.
struct RangeDigests {
    bool hashed = false;
    Digests digests;
    int overlaps = -1;  // when not hashed: a range it overlaps
};

// The digests of each range of a file, cut at its end, in one pass over the file. Range 0
// is the whole file; ranges that are the same are hashed once, and ranges that start
// together share one pass (its state copied at each end). A range that overlaps another
// in any other way (only crafted images do this) is hashed only while the bytes hashed
// for ranges 1 on stay within twice the file's size; past that it is left unhashed, with
// a range it overlaps. Ranges 1 on get the digests `which` asks for, range 0 all of them.
// False when the file cannot be read; `bytesHashed`, when given, counts the bytes fed to
// the ranges 1 on that did not share range 0's pass.
bool digestsOfRanges(const char* path, const DigestRange* ranges, int count, unsigned which,
                     RangeDigests* out, std::int64_t* bytesHashed = nullptr);

}  // namespace show
