// A run's selection of bits from the source's words (--take R:S, --word-bits W): from each W-bit
// word the R most significant bits are dropped and the next S kept. sources/bit_selection.h
// does the extraction.
#pragma once

namespace zorvalin {

struct BitSelection {
  int word_bits = 32;   // W: 32 or 64
  int drop = 0;         // R
  int keep = 0;         // S; 0: no selection, the source's bits as they come
  bool active() const { return keep > 0; }
  bool operator==(const BitSelection&) const = default;
};

}  // namespace zorvalin
