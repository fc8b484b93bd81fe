/*
 * Computes CRC-32, MD5, SHA-1 and SHA-256 over memory and over many ranges of one file, reading
 * the file forward once. DigestState carries the running digests, and can be copied midway so that
 * one pass of hashing serves several ends. digestsOfRanges cuts and sorts the ranges, gathers
 * those with the same start into passes, chooses the passes to hash within a budget, and feeds
 * every buffer it reads to the chosen ones. Results then go from each distinct range to its
 * duplicates. Range 0 stands for the whole file: its length sets the file size, and its pass is
 * outside the budget.
 */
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
        // 2^30 fits a uInt; a block of 2.5 GiB goes in as 1, 1 and 0.5 GiB, the CRC of one piece
        // being the start value of the next.
        std::size_t piece = length - at < (1u << 30) ? length - at : (1u << 30);
        crc = static_cast<std::uint32_t>(::crc32(crc, data + at, static_cast<uInt>(piece)));
        at += piece;
    }
    return crc;
}

// Eight digits and the closing null; leading zeros are kept, so 0x1a2b gives "00001a2b".
std::string crc32Text(std::uint32_t crc) {
    char text[9];
    std::snprintf(text, sizeof text, "%08x", static_cast<unsigned>(crc));
    return text;
}

// This order must match the flag bits from kMd5 upwards, the slots of contexts and the output list
// in finish().
const EVP_MD* algorithm(int i) {
    return i == 0 ? EVP_md5() : i == 1 ? EVP_sha1() : EVP_sha256();
}

}  // namespace

DigestState::DigestState(unsigned digests)
    : which(digests), crc(static_cast<std::uint32_t>(::crc32(0L, Z_NULL, 0))) {
    for (int i = 0; i < 3; ++i) {
        EVP_MD_CTX* ctx = nullptr;
        if ((which & (kMd5 << i)) != 0) {
            ctx = EVP_MD_CTX_new();
            // Without memory for a context there is nothing to report; the digest is then
            // empty text rather than a wrong value.
            if (ctx != nullptr && EVP_DigestInit_ex(ctx, algorithm(i), nullptr) != 1) {
                EVP_MD_CTX_free(ctx);
                ctx = nullptr;
            }
        }
        contexts[i] = ctx;
    }
}

// Copies each context's inner state, so that the copy can be finished while the original takes
// more data. A digest that is missing in the original, or that cannot be copied, is null here and
// ends as empty text.
DigestState::DigestState(const DigestState& other) : which(other.which), crc(other.crc) {
    for (int i = 0; i < 3; ++i) {
        EVP_MD_CTX* ctx = nullptr;
        if (other.contexts[i] != nullptr) {
            ctx = EVP_MD_CTX_new();
            if (ctx != nullptr &&
                EVP_MD_CTX_copy_ex(ctx, static_cast<EVP_MD_CTX*>(other.contexts[i])) != 1) {
                EVP_MD_CTX_free(ctx);
                ctx = nullptr;
            }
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
    if ((which & kCrc32) != 0) {
        crc = crc32Add(crc, data, length);
    }
    for (void*& ctx : contexts) {
        // A context that fails is dropped for good, so its digest ends as empty text; the other
        // digests go on.
        if (ctx != nullptr && EVP_DigestUpdate(static_cast<EVP_MD_CTX*>(ctx), data, length) != 1) {
            EVP_MD_CTX_free(static_cast<EVP_MD_CTX*>(ctx));
            ctx = nullptr;
        }
    }
}

Digests DigestState::finish() {
    Digests d;
    if ((which & kCrc32) != 0) {
        d.crc32 = crc32Text(crc);
    }
    std::string* out[3] = {&d.md5, &d.sha1, &d.sha256};
    for (int i = 0; i < 3; ++i) {
        unsigned char md[EVP_MAX_MD_SIZE];
        unsigned length = 0;
        // Finalizing ends the context: nothing may be added to this state afterwards. Whoever
        // needs to go on must finish a copy.
        if (contexts[i] != nullptr &&
            EVP_DigestFinal_ex(static_cast<EVP_MD_CTX*>(contexts[i]), md, &length) == 1) {
            *out[i] = hex(md, length);
        }
    }
    return d;
}

Digests digestsOf(const std::uint8_t* data, std::size_t length, unsigned which) {
    DigestState state(which);
    state.add(data, length);
    return state.finish();
}

namespace {

// Distinct ranges that start at one offset: one pass from there, its state copied at each
// end but the last.
struct Pass {
    std::int64_t start = 0;
    std::vector<int> ranges;   // distinct ones, by length
    std::int64_t end = 0;      // of the longest
    std::int64_t diskEnd = 0;  // of the longest but range 0, for telling overlaps
    int firstDisk = -1;        // its first range but range 0
    bool hasImage = false;     // range 0 is one of them
    int partner = -1;          // the first range of a pass it overlaps
    // Set when the pass is chosen; a pass left out has no state, and its ranges report `partner`
    // instead of digests.
    bool hashed = false;
    std::unique_ptr<DigestState> state;
    std::size_t next = 0;  // the first of `ranges` not yet finished
};

}  // namespace

bool digestsOfRanges(const char* path, const DigestRange* ranges, int count, unsigned which,
                     RangeDigests* out, std::int64_t* bytesHashed) {
    if (bytesHashed != nullptr) {
        *bytesHashed = 0;
    }
    // Nothing is written to `out` here, and the file is not opened.
    if (count <= 0) {
        return true;
    }
    std::int64_t fileSize = std::max<std::int64_t>(ranges[0].length, 0);
    // Cut at the end of the file; what starts outside it is empty.
    std::vector<DigestRange> cut(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        DigestRange r = ranges[i];
        // Every empty range becomes {0, 0}, so they all compare equal below and share one result.
        if (r.offset < 0 || r.offset >= fileSize || r.length <= 0) {
            r = {0, 0};
        }
        // With a file of 1000 bytes, offset 900 and length 300 become length 100. Subtracting from
        // the file size avoids the sum of offset and length, which could overflow.
        r.length = std::min(r.length, fileSize - r.offset);
        cut[static_cast<std::size_t>(i)] = r;
        out[i] = RangeDigests{};
    }
    // By start, then length: equal ranges side by side, and each pass's ranges together.
    std::vector<int> order(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        order[static_cast<std::size_t>(i)] = i;
    }
    auto at = [&](int i) -> const DigestRange& { return cut[static_cast<std::size_t>(i)]; };
    std::sort(order.begin(), order.end(), [&](int a, int b) {
        if (at(a).offset != at(b).offset) {
            return at(a).offset < at(b).offset;
        }
        if (at(a).length != at(b).length) {
            return at(a).length < at(b).length;
        }
        // The lowest index comes first among equal ranges and so represents them; range 0 is
        // therefore never a duplicate of another.
        return a < b;
    });
    std::vector<int> same(static_cast<std::size_t>(count));  // the distinct range it is
    std::vector<int> passOf(static_cast<std::size_t>(count), -1);
    std::vector<Pass> passes;
    std::vector<int> empty;
    for (std::size_t k = 0; k < order.size(); ++k) {
        int i = order[k];
        const DigestRange& r = at(i);
        if (k > 0 && at(order[k - 1]).offset == r.offset && at(order[k - 1]).length == r.length) {
            int s = same[static_cast<std::size_t>(order[k - 1])];
            same[static_cast<std::size_t>(i)] = s;
            passOf[static_cast<std::size_t>(i)] = passOf[static_cast<std::size_t>(s)];
            continue;
        }
        same[static_cast<std::size_t>(i)] = i;
        // passOf stays -1 for an empty range, which keeps it out of the passes and the file
        // reading.
        if (r.length == 0) {
            empty.push_back(i);
            continue;
        }
        if (passes.empty() || passes.back().start != r.offset) {
            passes.emplace_back();
            passes.back().start = r.offset;
        }
        passes.back().ranges.push_back(i);
        // Lengths ascend within a start, so the last range pushed is the longest and leaves the
        // right end.
        passes.back().end = r.offset + r.length;
        passOf[static_cast<std::size_t>(i)] = static_cast<int>(passes.size()) - 1;
    }
    // Goes over duplicates too: a disk equal to range 0 must still count as a disk of that pass.
    // Going by index makes firstDisk the lowest one.
    for (int i = 0; i < count; ++i) {
        int g = passOf[static_cast<std::size_t>(i)];
        if (g < 0) {
            continue;
        }
        Pass& p = passes[static_cast<std::size_t>(g)];
        if (i == 0) {
            p.hasImage = true;
        } else {
            p.diskEnd = std::max(p.diskEnd, at(i).offset + at(i).length);
            p.firstDisk = p.firstDisk < 0 ? i : p.firstDisk;
        }
    }
    // A pass overlaps another exactly when it overlaps the one before it that ends last,
    // or the next one; range 0 is no disk and overlaps nothing.
    std::size_t latest = passes.size();  // the pass before that ends last
    // For passes 0-100, 50-80 and 90-120, the second partners with the first, which stays `latest`
    // because it ends later; the third then starts before 100 and partners with the first too.
    // Passes that only touch do not overlap.
    for (std::size_t g = 0; g < passes.size(); ++g) {
        Pass& p = passes[g];
        if (p.firstDisk < 0) {
            continue;
        }
        if (latest < passes.size() && passes[latest].diskEnd > p.start) {
            Pass& q = passes[latest];
            p.partner = p.partner < 0 ? q.firstDisk : p.partner;
            q.partner = q.partner < 0 ? p.firstDisk : q.partner;
        }
        if (latest == passes.size() || p.diskEnd > passes[latest].diskEnd) {
            latest = g;
        }
    }
    // Range 0's pass costs nothing more; passes that overlap none cost at most the file
    // together; the others are taken, by their first range, while the budget holds.
    std::int64_t budget = 2 * fileSize, spent = 0;
    std::vector<std::size_t> overlapping;
    for (std::size_t g = 0; g < passes.size(); ++g) {
        Pass& p = passes[g];
        if (p.hasImage) {
            p.hashed = true;
        } else if (p.partner < 0) {
            p.hashed = true;
            spent += p.end - p.start;
        } else {
            overlapping.push_back(g);
        }
    }
    std::sort(overlapping.begin(), overlapping.end(), [&](std::size_t a, std::size_t b) {
        return passes[a].firstDisk < passes[b].firstDisk;
    });
    // A pass that does not fit is skipped, but later, shorter ones may still fit. With a file of
    // 100 bytes and 20 spent, passes of 80 and 75 bring it to 175, one of 70 is left out, and one
    // of 25 reaches the limit of 200 exactly.
    for (std::size_t g : overlapping) {
        Pass& p = passes[g];
        if (spent + (p.end - p.start) <= budget) {
            p.hashed = true;
            spent += p.end - p.start;
        }
    }
    // The span of all chosen passes; if none is chosen, `from` stays above `to` and the file is
    // not opened.
    std::int64_t from = INT64_MAX, to = 0;
    for (Pass& p : passes) {
        if (p.hashed) {
            // Range 0 gets all four digests whatever was asked for; disks that share its pass are
            // trimmed at the end.
            p.state = std::make_unique<DigestState>(p.hasImage ? (which | kAllDigests) : which);
            from = std::min(from, p.start);
            to = std::max(to, p.end);
        }
    }
    bool ok = true;
    auto finishRange = [&](Pass& p, bool last) {
        int i = p.ranges[p.next++];
        RangeDigests& d = out[i];
        d.hashed = true;
        // Only the last, longest range may use up the pass's own state; a shorter one finishes a
        // copy, as the pass still has bytes to take.
        d.digests = last ? p.state->finish() : DigestState(*p.state).finish();
    };
    if (from < to) {
        int fd = image_source::open(path);
        if (fd < 0) {
            return false;
        }
        // Shared by all calls, so two must not run at the same time.
        static std::uint8_t buffer[1 << 16];
        for (std::int64_t pos = from; pos < to;) {
            std::size_t want = static_cast<std::size_t>(
                std::min<std::int64_t>(to - pos, static_cast<std::int64_t>(sizeof buffer)));
            ssize_t got = ::pread(fd, buffer, want, static_cast<off_t>(pos));
            if (got < 0 && errno == EINTR) {
                continue;
            }
            if (got <= 0) {
                ok = false;  // the file is shorter than when it was measured
                break;
            }
            // A short read is no error: the next one starts where it stopped.
            std::int64_t end = pos + got;
            for (Pass& p : passes) {
                if (!p.hashed || p.next == p.ranges.size()) {
                    continue;
                }
                // The first byte of this buffer that the pass has not taken. For a pass that
                // starts beyond the buffer nothing is added, and the loop breaks at its first
                // range.
                std::int64_t a = std::max(pos, p.start);
                // A pass from 100 with lengths 50 and 200 takes bytes 100-150, finishes the first
                // range, then takes 150-300 and finishes the second: 200 bytes hashed, not 250.
                while (p.next < p.ranges.size()) {
                    const DigestRange& r = at(p.ranges[p.next]);
                    std::int64_t b = std::min(end, r.offset + r.length);
                    if (a < b) {
                        p.state->add(buffer + (a - pos), static_cast<std::size_t>(b - a));
                        if (bytesHashed != nullptr && !p.hasImage) {
                            *bytesHashed += b - a;
                        }
                        a = b;
                    }
                    // The range goes on past this buffer; the next buffer continues it from its
                    // first byte.
                    if (b < r.offset + r.length) {
                        break;
                    }
                    finishRange(p, p.next + 1 == p.ranges.size());
                }
            }
            pos = end;
        }
        ::close(fd);
    }
    // A pass left out for the budget is not a failure: its ranges name the overlapping disk and
    // `ok` is unchanged.
    for (Pass& p : passes) {
        for (int i : p.ranges) {
            if (!p.hashed) {
                out[i].overlaps = p.partner;
            } else if (!out[i].hashed) {
                ok = false;  // cut off by a failed read: left unhashed
            }
        }
    }
    // An empty range gets the digests of zero bytes, which are real values, not empty text.
    for (int i : empty) {
        out[i].hashed = true;
        static const std::uint8_t none = 0;
        out[i].digests = digestsOf(&none, 0, i == 0 ? (which | kAllDigests) : which);
    }
    for (int i = 0; i < count; ++i) {
        // The representative has a lower index, so its result is already complete when it is
        // copied.
        int s = same[static_cast<std::size_t>(i)];
        if (s != i) {
            out[i] = out[s];
        }
        if (i != 0) {  // a disk of range 0's pass: only what was asked for
            Digests& x = out[i].digests;
            x.crc32 = (which & kCrc32) != 0 ? x.crc32 : "";
            x.md5 = (which & kMd5) != 0 ? x.md5 : "";
            x.sha1 = (which & kSha1) != 0 ? x.sha1 : "";
            x.sha256 = (which & kSha256) != 0 ? x.sha256 : "";
        }
    }
    return ok;
}

}  // namespace show
