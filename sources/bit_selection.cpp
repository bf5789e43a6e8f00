/*
 * Checks and describes a drop:keep selection, then cuts that field out of each source word and
 * packs the fields into sequence buffers without gaps. begin() zeroes a buffer and replays
 * leftover bits; the caller then asks words_needed() and hands at most that many words to add().
 * Each field passes through append(), which discards and carries, to write(), which places the
 * bits.
 */
#include "sources/bit_selection.h"

#include <algorithm>
#include <cstdio>

namespace zorvalin {
namespace {

// Shifting a 64-bit value by 64 is undefined, hence the separate case; low_mask(4) is 15.
uint64_t low_mask(int bits) { return bits >= 64 ? ~uint64_t{0} : (uint64_t{1} << bits) - 1; }

}  // namespace

std::string selection_problem(const BitSelection& s) {
  if (s.word_bits != 32 && s.word_bits != 64) return "--word-bits expects 32 or 64";
  if (s.keep < 1 || s.drop < 0 || s.drop + s.keep > s.word_bits) {
    char text[160];
    std::snprintf(text, sizeof text, "--take R:S needs S >= 1 and R + S <= %d (the word's bits), got %d:%d",
                  s.word_bits, s.drop, s.keep);
    return text;
  }
  return {};
}

std::string selection_text(const BitSelection& s) {
  if (!s.active()) return {};
  const int high = s.word_bits - 1 - s.drop;
  const int low = s.word_bits - s.drop - s.keep;
  char text[160];
  if (high == low)
    std::snprintf(text, sizeof text, "--take %d:%d of %d-bit words (bit %d of each word)", s.drop, s.keep,
                  s.word_bits, low);
  else
    std::snprintf(text, sizeof text, "--take %d:%d of %d-bit words (bits %d..%d of each word)", s.drop, s.keep,
                  s.word_bits, high, low);
  return text;
}

uint64_t selected_bits_of(const BitSelection& s, uint64_t raw_bits) {
  if (!s.active()) return raw_bits;
  // Dividing first drops a partial last word: 100 raw bits of 32-bit words with keep 4 give 3 * 4
  // = 12.
  return raw_bits / static_cast<uint64_t>(s.word_bits) * static_cast<uint64_t>(s.keep);
}

void BitSelector::begin(uint32_t* words, uint64_t bits) {
  out_ = words;
  bits_ = bits;
  filled_ = 0;
  std::fill(words, words + (bits + 31) / 32, 0u);
  // Taken out before append(), which may store a new carry when this sequence is shorter than the
  // old one.
  const uint64_t carry = carry_;
  const int carry_bits = carry_bits_;
  carry_ = 0;
  carry_bits_ = 0;
  if (carry_bits > 0) append(carry, carry_bits);
}

uint64_t BitSelector::words_needed() const {
  // Bits to discard use up source words too, so they count as missing. With keep 12, 100 missing
  // bits round up to 9 words, and the 8 surplus bits become the carry.
  const uint64_t missing = bits_ - filled_ + discard_;
  const auto keep = static_cast<uint64_t>(selection_.keep);
  return (missing + keep - 1) / keep;
}

void BitSelector::add(const uint32_t* units, std::size_t count) {
  const int shift = selection_.word_bits - selection_.drop - selection_.keep;
  const uint64_t mask = low_mask(selection_.keep);
  if (selection_.word_bits == 32) {
    for (std::size_t i = 0; i < count; ++i) append((units[i] >> shift) & mask, selection_.keep);
  } else {
    for (std::size_t i = 0; i < count; ++i) {
      const uint64_t word = units[2 * i] | static_cast<uint64_t>(units[2 * i + 1]) << 32;
      append((word >> shift) & mask, selection_.keep);
    }
  }
}

// Appends a field's bits (first bit lowest) to the sequence; what goes past its end is carried.
void BitSelector::append(uint64_t field, int bits) {
  if (discard_ > 0) {
    const int dropped = static_cast<int>(std::min<uint64_t>(discard_, static_cast<uint64_t>(bits)));
    discard_ -= static_cast<uint64_t>(dropped);
    if (dropped == bits) return;
    field >>= dropped;
    bits -= dropped;
  }
  const int room = static_cast<int>(std::min<uint64_t>(bits_ - filled_, 64));
  const int now = std::min(bits, room);
  if (now > 0) write(field, now);
  if (now < bits) {
    // Replaces the carry instead of extending it, so one more field after this would lose bits;
    // hence the limit on add().
    carry_ = field >> now;
    carry_bits_ = bits - now;
  }
}

// Writes the low `bits` bits of `field` at the fill position, across word boundaries.
void BitSelector::write(uint64_t field, int bits) {
  while (bits > 0) {
    const int offset = static_cast<int>(filled_ % 32);
    const int chunk = std::min(bits, 32 - offset);
    // The OR relies on the zeroes written by begin().
    out_[filled_ / 32] |= static_cast<uint32_t>((field & low_mask(chunk)) << offset);
    field >>= chunk;
    bits -= chunk;
    filled_ += static_cast<uint64_t>(chunk);
  }
}

}  // namespace zorvalin
