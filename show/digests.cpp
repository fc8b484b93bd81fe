#include "show/digests.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

#include "image/image_source.h"

namespace show {

namespace {

std::string hex(const unsigned char* bytes, unsigned length) {
    std::string text;
    text.reserve(2 * length);
    for (unsigned i = 0; i < length; ++i) {
        text += "0123456789abcdef"[bytes[i] >> 4];
        text += "0123456789abcdef"[bytes[i] & 0xF];
    }
    return text;
}

// zlib takes at most a uInt at a time.
std::uint32_t crc32Add(std::uint32_t crc, const std::uint8_t* data, std::size_t length) {
    for (std::size_t at = 0; at < length;) {
        std::size_t piece = length - at < (1u << 30) ? length - at : (1u << 30);
        crc = static_cast<std::uint32_t>(::crc32(crc, data + at, static_cast<uInt>(piece)));
        at += piece;
    }
    return crc;
}

std::string crc32Text(std::uint32_t crc) {
    char text[9];
    std::snprintf(text, sizeof text, "%08x", static_cast<unsigned>(crc));
    return text;
}

const EVP_MD* algorithm(int i) {
    return i == 0 ? EVP_md5() : i == 1 ? EVP_sha1() : EVP_sha256();
}

}  // namespace

DigestState::DigestState() : crc(static_cast<std::uint32_t>(::crc32(0L, Z_NULL, 0))) {
    for (int i = 0; i < 3; ++i) {
        EVP_MD_CTX* ctx = EVP_MD_CTX_new();
        // Without memory for a context there is nothing to report; the digest is then
        // empty text rather than a wrong value.
        if (ctx != nullptr && EVP_DigestInit_ex(ctx, algorithm(i), nullptr) != 1) {
            EVP_MD_CTX_free(ctx);
            ctx = nullptr;
        }
        contexts[i] = ctx;
    }
}

DigestState::~DigestState() {
    for (void* ctx : contexts) {
        EVP_MD_CTX_free(static_cast<EVP_MD_CTX*>(ctx));
    }
}

void DigestState::add(const std::uint8_t* data, std::size_t length) {
    crc = crc32Add(crc, data, length);
    for (void*& ctx : contexts) {
        if (ctx != nullptr && EVP_DigestUpdate(static_cast<EVP_MD_CTX*>(ctx), data, length) != 1) {
            EVP_MD_CTX_free(static_cast<EVP_MD_CTX*>(ctx));
            ctx = nullptr;
        }
    }
}

Digests DigestState::finish() {
    Digests d;
    d.crc32 = crc32Text(crc);
    std::string* out[3] = {&d.md5, &d.sha1, &d.sha256};
    for (int i = 0; i < 3; ++i) {
        unsigned char md[EVP_MAX_MD_SIZE];
        unsigned length = 0;
        if (contexts[i] != nullptr &&
            EVP_DigestFinal_ex(static_cast<EVP_MD_CTX*>(contexts[i]), md, &length) == 1) {
            *out[i] = hex(md, length);
        }
    }
    return d;
}

Digests digestsOf(const std::uint8_t* data, std::size_t length) {
    DigestState state;
    state.add(data, length);
    return state.finish();
}

std::string crc32Of(const std::uint8_t* data, std::size_t length) {
    return crc32Text(crc32Add(static_cast<std::uint32_t>(::crc32(0L, Z_NULL, 0)), data, length));
}

std::string sha256Of(const std::uint8_t* data, std::size_t length) {
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned size = 0;
    if (EVP_Digest(data, length, md, &size, EVP_sha256(), nullptr) != 1) {
        return "";
    }
    return hex(md, size);
}

bool digestsOfRanges(const char* path, const DigestRange* ranges, int count, Digests* out) {
    // Each distinct range once, by where it starts; `same[i]` is the range whose state i shares.
    std::vector<int> same(static_cast<std::size_t>(count));
    std::vector<int> distinct;
    for (int i = 0; i < count; ++i) {
        same[static_cast<std::size_t>(i)] = i;
        for (int d : distinct) {
            if (ranges[d].offset == ranges[i].offset && ranges[d].length == ranges[i].length) {
                same[static_cast<std::size_t>(i)] = d;
                break;
            }
        }
        if (same[static_cast<std::size_t>(i)] == i) {
            distinct.push_back(i);
        }
    }
    std::vector<std::unique_ptr<DigestState>> states(static_cast<std::size_t>(count));
    std::int64_t from = INT64_MAX, to = 0;
    for (int d : distinct) {
        states[static_cast<std::size_t>(d)] = std::make_unique<DigestState>();
        if (ranges[d].length > 0 && ranges[d].offset >= 0) {
            from = std::min(from, ranges[d].offset);
            to = std::max(to, ranges[d].offset + ranges[d].length);
        }
    }
    bool ok = true;
    if (from < to) {
        int fd = image_source::open(path);
        if (fd < 0) {
            return false;
        }
        static std::uint8_t buffer[1 << 16];
        for (std::int64_t pos = from; pos < to;) {
            std::size_t want = static_cast<std::size_t>(
                std::min<std::int64_t>(to - pos, static_cast<std::int64_t>(sizeof buffer)));
            ssize_t got = ::pread(fd, buffer, want, static_cast<off_t>(pos));
            if (got < 0 && errno == EINTR) {
                continue;
            }
            if (got <= 0) {
                ok = got == 0;  // the end of the file cuts the ranges off
                break;
            }
            std::int64_t end = pos + got;
            for (int d : distinct) {
                const DigestRange& r = ranges[d];
                std::int64_t a = std::max(pos, r.offset), b = std::min(end, r.offset + r.length);
                if (a < b) {
                    states[static_cast<std::size_t>(d)]->add(buffer + (a - pos),
                                                             static_cast<std::size_t>(b - a));
                }
            }
            pos = end;
        }
        ::close(fd);
    }
    for (int d : distinct) {
        out[d] = states[static_cast<std::size_t>(d)]->finish();
    }
    for (int i = 0; i < count; ++i) {
        out[i] = out[same[static_cast<std::size_t>(i)]];
    }
    return ok;
}

}  // namespace show
