// Bit selection from words (--take R:S, --word-bits W): the source is read as W-bit words
// (W = 32 or 64); from each word the R most significant bits are dropped and the next S kept,
// and the kept fields, concatenated, are the stream the tests see.
//
// Order: a field is appended least significant bit first, as the program reads every word
// (bit i of a sequence is bit i mod 32 of its word i / 32), so --take 0:32 gives exactly the
// unselected stream. A 64-bit word is two consecutive 32-bit words, the first one its low half:
// two RND_GetUL calls, first call low, or 8 bytes of a file as a little-endian number.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/bit_selection.h"

namespace zorvalin {

// "R:S" with W: an error text when S < 1 or R + S > W; empty when valid.
std::string selection_problem(const BitSelection& selection);

// "--take 28:4 of 32-bit words (bits 3..0 of each word)" — the report's and the verdict's
// wording; empty without a selection.
std::string selection_text(const BitSelection& selection);

// The selected stream's bits that `raw_bits` bits of source give: whole words only.
uint64_t selected_bits_of(const BitSelection& selection, uint64_t raw_bits);

// Packs the kept fields of raw words into sequence buffers, carrying what does not fit into the
// next sequence. Raw words arrive as 32-bit units (a 64-bit word is two, low half first). No
// allocation; each raw word costs a shift, a mask and at most three stores.
class BitSelector {
 public:
  explicit BitSelector(BitSelection selection = {}) : selection_(selection) {}

  const BitSelection& selection() const { return selection_; }

  // Starts filling `words` (which must hold ceil(bits / 32) words; they are zeroed) with the
  // next `bits` bits of the selected stream: the carry of the previous sequence first.
  void begin(uint32_t* words, uint64_t bits);
  bool full() const { return filled_ == bits_; }
  uint64_t filled() const { return filled_; }
  // Source words (W-bit) still needed to fill the sequence.
  uint64_t words_needed() const;
  // Adds `count` W-bit words from `units` (count 32-bit units, or 2·count for W = 64). Must not
  // be more than words_needed().
  void add(const uint32_t* units, std::size_t count);
  // Drops the next `bits` bits of the selected stream (a shard that starts inside a word).
  void discard(uint64_t bits) { discard_ = bits; }

 private:
  void append(uint64_t field, int bits);
  void write(uint64_t field, int bits);

  BitSelection selection_;
  uint32_t* out_ = nullptr;
  uint64_t bits_ = 0, filled_ = 0;
  uint64_t carry_ = 0;   // selected bits beyond the last sequence, first bit lowest
  int carry_bits_ = 0;
  uint64_t discard_ = 0;
};

}  // namespace zorvalin
