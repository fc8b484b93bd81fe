#include "show/digests.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cstdio>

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
    // zlib takes at most a uInt at a time.
    for (std::size_t at = 0; at < length;) {
        std::size_t piece = length - at < (1u << 30) ? length - at : (1u << 30);
        crc = static_cast<std::uint32_t>(::crc32(crc, data + at, static_cast<uInt>(piece)));
        at += piece;
    }
    for (void*& ctx : contexts) {
        if (ctx != nullptr && EVP_DigestUpdate(static_cast<EVP_MD_CTX*>(ctx), data, length) != 1) {
            EVP_MD_CTX_free(static_cast<EVP_MD_CTX*>(ctx));
            ctx = nullptr;
        }
    }
}

Digests DigestState::finish() {
    Digests d;
    char text[9];
    std::snprintf(text, sizeof text, "%08x", static_cast<unsigned>(crc));
    d.crc32 = text;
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
    std::uint32_t crc = static_cast<std::uint32_t>(::crc32(0L, Z_NULL, 0));
    for (std::size_t at = 0; at < length;) {
        std::size_t piece = length - at < (1u << 30) ? length - at : (1u << 30);
        crc = static_cast<std::uint32_t>(::crc32(crc, data + at, static_cast<uInt>(piece)));
        at += piece;
    }
    char text[9];
    std::snprintf(text, sizeof text, "%08x", static_cast<unsigned>(crc));
    return text;
}

std::string sha256Of(const std::uint8_t* data, std::size_t length) {
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned size = 0;
    if (EVP_Digest(data, length, md, &size, EVP_sha256(), nullptr) != 1) {
        return "";
    }
    return hex(md, size);
}

bool digestsOfFile(const char* path, std::int64_t offset, std::int64_t length, Digests& out) {
    int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    DigestState state;
    static std::uint8_t buffer[1 << 16];
    bool ok = true;
    while (length > 0) {
        std::size_t want = length < static_cast<std::int64_t>(sizeof buffer)
                               ? static_cast<std::size_t>(length)
                               : sizeof buffer;
        ssize_t got = ::pread(fd, buffer, want, static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            ok = got == 0;  // the end of the file cuts the bytes off
            break;
        }
        state.add(buffer, static_cast<std::size_t>(got));
        offset += got;
        length -= got;
    }
    ::close(fd);
    out = state.finish();
    return ok;
}

}  // namespace show
