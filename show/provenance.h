// Which read last wrote each byte of diskBuffer, kept as runs of bytes of one origin.
#pragma once

#include <vector>

#include "show/report.h"

namespace show {

class Provenance {
  public:
    Provenance();  // all of diskBuffer never written
    // A read counted `length` bytes at `offset`; the rest of the buffer keeps its origin.
    void fill(int offset, int length, Origin origin);
    // The origins of [offset, offset + length); what lies past the buffer is padding.
    std::vector<Span> of(int offset, int length) const;
    Origin at(int offset) const;

  private:
    std::vector<Span> runs;  // ascending, covering the whole buffer
};

}  // namespace show
