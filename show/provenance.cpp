/*
 * Keeps the origin of each byte of diskBuffer as ascending runs that cover the buffer without
 * gaps, starting as one run that nothing has written. Each fill builds a new list with its range
 * laid over the old runs, and lookups scan the list from the front. Pass 0 with disk -1 stands for
 * bytes no read has written.
 */
#include "show/provenance.h"

#include "tool/tool_state.h"

namespace show {

namespace {

bool sameOrigin(const Origin& a, const Origin& b) {
    return a.pass == b.pass && a.disk == b.disk && a.what == b.what;
}

}  // namespace

Provenance::Provenance() {
    runs.push_back({0, kDiskBufferSize, false, {0, -1, BufferRead::kIdentification}});
}

void Provenance::fill(int offset, int length, Origin origin) {
    if (length <= 0) {
        return;
    }
    int end = offset + length;
    std::vector<Span> next;
    next.reserve(runs.size() + 2);
    // Joins neighbours of one origin and drops empty pieces. The loop below relies on this: a run
    // starting inside the filled range gives a "part before" of zero or negative length.
    auto push = [&next](Span s) {
        if (s.length <= 0) {
            return;
        }
        if (!next.empty() && sameOrigin(next.back().origin, s.origin)) {
            next.back().length += s.length;
            return;
        }
        next.push_back(s);
    };
    bool placed = false;
    // A fill of 20 bytes at 40 over a single run of 100 leaves three: 0-39 old, 40-59 new, 60-99
    // old.
    for (const Span& s : runs) {
        int sEnd = s.offset + s.length;
        if (sEnd <= offset || s.offset >= end) {
            if (s.offset >= end && !placed) {
                push({offset, length, false, origin});
                placed = true;
            }
            push(s);
            continue;
        }
        push({s.offset, offset - s.offset, false, s.origin});  // the part before
        if (!placed) {
            push({offset, length, false, origin});
            placed = true;
        }
        push({end, sEnd - end, false, s.origin});  // the part after
    }
    if (!placed) {
        push({offset, length, false, origin});
    }
    runs.swap(next);
}

std::vector<Span> Provenance::of(int offset, int length) const {
    std::vector<Span> out;
    int end = offset + length;
    for (const Span& s : runs) {
        int from = s.offset > offset ? s.offset : offset;
        int to = s.offset + s.length < end ? s.offset + s.length : end;
        if (from < to) {
            out.push_back({from, to - from, false, s.origin});
        }
    }
    // One padding span makes up the rest, so the lengths still add up to the length asked for.
    if (end > kDiskBufferSize) {
        int from = offset > kDiskBufferSize ? offset : kDiskBufferSize;
        out.push_back({from, end - from, true, {0, -1, BufferRead::kIdentification}});
    }
    return out;
}

Origin Provenance::at(int offset) const {
    for (const Span& s : runs) {
        if (offset >= s.offset && offset < s.offset + s.length) {
            return s.origin;
        }
    }
    return {0, -1, BufferRead::kIdentification};
}

}  // namespace show
