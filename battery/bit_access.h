// Bit access shared by every test of the battery.
//
// The sequence is stored least significant bit first: bit i is bit (i mod 32) of word i / 32.
// Tests read multi-bit numbers most significant bit first: the first bit read becomes the
// highest bit of the number. Two views serve them:
//
//  - BitSpan reads the stored words in place: single bits, 32- and 64-bit windows at any bit
//    position, s-bit numbers read MSB first, popcounts of ranges, pair counts at a distance.
//    It suits tests that read a few numbers per sequence or work on whole words.
//  - MsbFirstView reads a bit-reversed copy (bit i is bit 31 - i mod 32 of word i / 32). An
//    s-bit number at any position is then two loads and two shifts, with no per-number bit
//    reversal; it suits tests that read a number at every position or every block of the
//    sequence. MsbFirstView(sequence) reads the copy the sequence shares among its tests;
//    MsbFirstBits is a test's own copy, for the tests that read it continued cyclically past
//    the end.
//
// Positions are 64-bit so that n + s never wraps for any 32-bit sequence length.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/bit_reverse.h"
#include "core/current_sequence.h"

namespace zorvalin {

// Number of ones in x. Uses the processor's instruction when the build enables it; the
// baseline x86-64 target does not, and there the library call is slower than this SWAR form,
// which the compiler also vectorises in summing loops.
constexpr unsigned popcount64(uint64_t x) {
#if defined(__POPCNT__)
  return static_cast<unsigned>(std::popcount(x));
#else
  x = x - ((x >> 1) & 0x5555555555555555u);
  x = (x & 0x3333333333333333u) + ((x >> 2) & 0x3333333333333333u);
  x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0Fu;
  return static_cast<unsigned>((x * 0x0101010101010101u) >> 56);
#endif
}

// Transposes a 64 x 64 bit matrix in place: bit k of word t becomes bit t of word k.
void transpose64(uint64_t* rows);

// Bit j of the result is set when bits j .. j + k - 1 of x are all ones (1 <= k <= 64), so the
// top k - 1 bits are always clear. Runs of 1, 2, 4, ... ones are found by doubling; a run of k
// is a run of h (the largest power of two <= k) at j and another at j + k - h.
constexpr uint64_t run_starts64(uint64_t x, unsigned k) {
  unsigned have = 1;
  for (; 2 * have <= k; have *= 2) x &= x >> have;
  if (have < k) x &= x >> (k - have);
  return x;
}

// Read-only view of a sequence in its stored order.
//
// Requirements on the words: every bit at position n and beyond is zero, and for every position
// i < n word i / 32 + 1 exists (CurrentSequence has n / 32 + 2 words, which covers it). The
// single-position readers below are valid for any i < n; lsb_window64 and msb64 treat words
// beyond word_count as zero and accept any position.
class BitSpan {
 public:
  BitSpan(const uint32_t* words, std::size_t word_count, uint64_t n)
      : words_(words), word_count_(word_count), n_(n) {}
  explicit BitSpan(const CurrentSequence& seq)
      : BitSpan(seq.words(), seq.word_count(), seq.bits()) {}

  uint64_t size() const { return n_; }
  const uint32_t* words() const { return words_; }
  std::size_t word_count() const { return word_count_; }
  // Words holding bits 0..n-1.
  std::size_t used_words() const { return static_cast<std::size_t>((n_ + 31) / 32); }

  uint32_t bit(uint64_t i) const { return (words_[i >> 5] >> (i & 31)) & 1u; }

  // Bits i..i+31, bit i lowest (the stored order). Reads words i/32 and i/32 + 1.
  uint32_t lsb_word(uint64_t i) const {
    const std::size_t w = static_cast<std::size_t>(i >> 5);
    const uint64_t pair = words_[w] | (uint64_t{words_[w + 1]} << 32);
    return static_cast<uint32_t>(pair >> (i & 31));
  }

  // Bits i..i+63, bit i lowest.
  uint64_t lsb_window64(uint64_t i) const {
    const std::size_t w = static_cast<std::size_t>(i >> 5);
    const unsigned t = static_cast<unsigned>(i & 31);
    const uint64_t low = word_or_zero(w) | (uint64_t{word_or_zero(w + 1)} << 32);
    const uint64_t high = word_or_zero(w + 2);
    return t == 0 ? low : (low >> t) | (high << (64 - t));
  }

  // The s-bit number at position i, first bit highest; 1 <= s <= 32.
  uint32_t msb(uint64_t i, unsigned s) const { return reverse_bits32(lsb_word(i)) >> (32 - s); }

  // The s-bit number at position i, first bit highest; 1 <= s <= 64.
  uint64_t msb64(uint64_t i, unsigned s) const {
    const uint64_t x = lsb_window64(i);
    const uint64_t reversed =
        (uint64_t{reverse_bits32(static_cast<uint32_t>(x))} << 32) |
        reverse_bits32(static_cast<uint32_t>(x >> 32));
    return reversed >> (64 - s);
  }

  // Number of ones among bits [begin, end); end <= n.
  uint64_t popcount(uint64_t begin, uint64_t end) const;
  // Number of ones in the whole sequence.
  uint64_t popcount() const { return popcount(0, n_); }

  // Number of positions i with i + d < n where bit i and bit i + d are both one (d >= 1).
  uint64_t count_and_at_distance(uint64_t d) const;
  // Number of positions i with i + d < n where bit i differs from bit i + d (d >= 1).
  uint64_t count_xor_at_distance(uint64_t d) const;

  // Bits 64 L .. 64 L + 63; reads words 2 L and 2 L + 1, both covered for any lane holding a
  // position below n.
  uint64_t lane(std::size_t L) const {
    return words_[2 * L] | (uint64_t{words_[2 * L + 1]} << 32);
  }

 private:
  uint32_t word_or_zero(std::size_t w) const { return w < word_count_ ? words_[w] : 0u; }
  template <typename Combine>
  uint64_t count_at_distance(uint64_t d, Combine combine) const;

  const uint32_t* words_;
  std::size_t word_count_;
  uint64_t n_;
};

// A bit-reversed sequence, for reading MSB-first numbers at many positions: size() bits, bit j
// being bit 31 - j mod 32 of word j / 32, then zeros. Every reader below is valid for any
// position below size(); windows that reach past size() read zeros (the words run to
// size() / 32 + 3).
class MsbFirstView {
 public:
  MsbFirstView() = default;
  MsbFirstView(const uint32_t* words, uint64_t size) : words_(words), size_(size) {}
  // The copy the sequence shares among its tests (made on the first call after it changed).
  explicit MsbFirstView(const CurrentSequence& seq) : MsbFirstView(seq.msb_first_words(), seq.bits()) {}

  uint64_t size() const { return size_; }
  const uint32_t* words() const { return words_; }

  uint32_t bit(uint64_t i) const { return (words_[i >> 5] >> (31 - (i & 31))) & 1u; }

  // The s-bit number at position i, first bit highest; 1 <= s <= 32.
  uint32_t msb(uint64_t i, unsigned s) const {
    return static_cast<uint32_t>((pair_at(i) << (i & 31)) >> (64 - s));
  }

  // Bits i..i+63 with bit i highest.
  uint64_t window64(uint64_t i) const {
    const std::size_t w = static_cast<std::size_t>(i >> 5);
    const unsigned t = static_cast<unsigned>(i & 31);
    const uint64_t pair = (uint64_t{words_[w]} << 32) | words_[w + 1];
    return (pair << t) | ((uint64_t{words_[w + 2]} << t) >> 32);
  }

  // The s-bit number at position i, first bit highest; 1 <= s <= 64.
  uint64_t msb64(uint64_t i, unsigned s) const { return window64(i) >> (64 - s); }

  // Calls f(msb(i, s)) for i = begin, begin + 1, ..., end - 1 (overlapping numbers),
  // with one two-word load per 32 positions; 1 <= s <= 32.
  template <typename F>
  void for_each_overlapping(uint64_t begin, uint64_t end, unsigned s, F&& f) const {
    uint64_t i = begin;
    for (; i < end && (i & 31) != 0; ++i) f(msb(i, s));
    const unsigned drop = 64 - s;
    for (; i + 32 <= end; i += 32) {
      const uint64_t pair = pair_at(i);
      for (unsigned t = 0; t < 32; ++t) f(static_cast<uint32_t>((pair << t) >> drop));
    }
    for (; i < end; ++i) f(msb(i, s));
  }

  // Calls f(msb(start + j s, s)) for j = 0 .. count - 1 (consecutive non-overlapping blocks);
  // 1 <= s <= 32.
  template <typename F>
  void for_each_block(uint64_t start, unsigned s, uint64_t count, F&& f) const {
    uint64_t i = start;
    for (uint64_t j = 0; j < count; ++j, i += s) f(msb(i, s));
  }

 protected:
  // Room for size bits plus the two words a window at the last position reads.
  static std::size_t words_needed(uint64_t size) { return static_cast<std::size_t>(size / 32 + 3); }
  uint64_t pair_at(uint64_t i) const {
    const std::size_t w = static_cast<std::size_t>(i >> 5);
    return (uint64_t{words_[w]} << 32) | words_[w + 1];
  }

  const uint32_t* words_ = nullptr;
  uint64_t size_ = 0;
};

// A test's own bit-reversed copy of a sequence, continued cyclically past its end.
//
// After assign(seq, wrap) the copy holds size() = n + wrap bits, bit j being bit j mod n of seq:
// the sequence followed by its cyclic continuation, which patterns with wrap-around read; then
// zeros. The buffer grows only when a longer sequence is assigned: reserve() it once when the
// object is set up and assign() never allocates.
class MsbFirstBits : public MsbFirstView {
 public:
  MsbFirstBits() = default;
  MsbFirstBits(const MsbFirstBits&) = delete;
  MsbFirstBits& operator=(const MsbFirstBits&) = delete;

  void reserve(uint64_t n, uint64_t wrap = 0) { storage_.reserve(words_needed(n + wrap)); }
  void assign(const BitSpan& seq, uint64_t wrap = 0);

 private:
  std::vector<uint32_t> storage_;
};

// Consecutive s-bit numbers of a bit-reversed sequence from its first bit on, first bit
// highest: number j is bits.msb(j s, s). A left-aligned 64-bit buffer is refilled one word at a
// time, so a number costs two shifts and a predictable branch. 1 <= s <= 32; reading stops being
// valid after the numbers that fit in bits.size() plus the two spare words.
class MsbNumberReader {
 public:
  MsbNumberReader(const MsbFirstView& bits, unsigned s)
      : next_(bits.words()), drop_(64 - s), s_(s) {}

  uint32_t next() {
    if (held_ < s_) {
      buffer_ |= uint64_t{*next_++} << (32 - held_);
      held_ += 32;
    }
    const auto v = static_cast<uint32_t>(buffer_ >> drop_);
    buffer_ <<= s_;
    held_ -= s_;
    return v;
  }

 private:
  const uint32_t* next_;
  uint64_t buffer_ = 0;
  unsigned held_ = 0;   // valid bits at the top of buffer_
  unsigned drop_;
  unsigned s_;
};

// Bits of up to 64 lanes side by side: lane k (k < lanes) is the 64 bits of seq from
// start + k * stride, the lanes from `lanes` on are zero, and after the call bit k of rows[t] is
// bit t of lane k. rows holds 64 words.
void transposed_lanes(const BitSpan& seq, uint64_t start, uint64_t stride, int lanes,
                      uint64_t* rows);

}  // namespace zorvalin
