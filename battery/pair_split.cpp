#include "battery/pair_split.h"

#include <array>
#include <bit>

#include "battery/bit_access.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define ZORVALIN_BMI2_SPLIT 1
#endif

namespace zorvalin {

namespace {

// The bits of w at even positions (0, 2, ..., 62), packed into the low 32 bits in order.
constexpr uint64_t even_bits(uint64_t w) {
  w &= 0x5555555555555555u;
  w = (w | (w >> 1)) & 0x3333333333333333u;
  w = (w | (w >> 2)) & 0x0F0F0F0F0F0F0F0Fu;
  w = (w | (w >> 4)) & 0x00FF00FF00FF00FFu;
  w = (w | (w >> 8)) & 0x0000FFFF0000FFFFu;
  return (w | (w >> 16)) & 0x00000000FFFFFFFFu;
}

// kCompress[mask][data]: the bits of data where mask has a one, packed into the low bits in order.
const auto kCompress = [] {
  std::array<std::array<uint8_t, 256>, 256> table{};
  for (unsigned mask = 0; mask < 256; ++mask) {
    for (unsigned data = 0; data < 256; ++data) {
      unsigned out = 0, k = 0;
      for (unsigned b = 0; b < 8; ++b) {
        if ((mask >> b) & 1) out |= ((data >> b) & 1) << k++;
      }
      table[mask][data] = static_cast<uint8_t>(out);
    }
  }
  return table;
}();

constexpr std::array<uint8_t, 256> kByteOnes = [] {
  std::array<uint8_t, 256> t{};
  for (unsigned i = 0; i < 256; ++i) t[i] = static_cast<uint8_t>(std::popcount(i));
  return t;
}();

// Appends bit strings to a stream packed 64 to a word, first bit lowest.
class BitWriter {
 public:
  explicit BitWriter(uint64_t* out) : out_(out) {}
  // Appends the low k bits of bits (k <= 32, higher bits zero).
  void put(uint64_t bits, unsigned k) {
    acc_ |= bits << fill_;
    fill_ += k;
    if (fill_ >= 64) {
      out_[words_++] = acc_;
      fill_ -= 64;
      acc_ = fill_ == 0 ? 0 : bits >> (k - fill_);
    }
  }
  // Stores the last partial word; returns the number of bits written.
  uint64_t finish() {
    if (fill_ > 0) out_[words_] = acc_;
    return 64 * words_ + fill_;
  }

 private:
  uint64_t* out_;
  uint64_t acc_ = 0;
  unsigned fill_ = 0;
  uint64_t words_ = 0;
};

// A stream one input word (its 32 pairs, fewer in the last word) at a time, each split by
// `split_word` and the two parts appended to their streams.
template <typename SplitWord>
inline PairSplit split_by_words(const uint64_t* bits, uint64_t pairs, uint64_t* xors,
                                uint64_t* commons, SplitWord split_word) {
  BitWriter xor_out(xors), common_out(commons);
  uint64_t extracted = 0;
  for (uint64_t w = 0, done = 0; done < pairs; ++w, done += 32) {
    const unsigned p = static_cast<unsigned>(pairs - done < 32 ? pairs - done : 32);
    const WordSplit split = split_word(bits[w], p);
    extracted += split.extracted;
    xor_out.put(split.xors, p);
    common_out.put(split.commons, split.common_length);
  }
  xor_out.finish();
  return {extracted, common_out.finish()};
}

}  // namespace

WordSplit split_word_portable(uint64_t bits, unsigned pairs) {
  const uint64_t mask = pairs >= 32 ? 0xFFFFFFFFu : (uint64_t{1} << pairs) - 1;
  const uint64_t first = even_bits(bits);
  const uint64_t x = (first ^ even_bits(bits >> 1)) & mask;
  const uint64_t equal = ~x & mask;
  WordSplit split{x, 0, popcount64(x), 0};
  for (unsigned byte = 0; byte < 4; ++byte) {
    const unsigned m = static_cast<unsigned>(equal >> (8 * byte)) & 255u;
    const unsigned d = static_cast<unsigned>(first >> (8 * byte)) & 255u;
    split.commons |= uint64_t{kCompress[m][d]} << split.common_length;
    split.common_length += kByteOnes[m];
  }
  return split;
}

PairSplit split_pairs_portable(const uint64_t* bits, uint64_t pairs, uint64_t* xors,
                               uint64_t* commons) {
  return split_by_words(bits, pairs, xors, commons, split_word_portable);
}

#ifdef ZORVALIN_BMI2_SPLIT

__attribute__((target("bmi2,popcnt"))) WordSplit split_word_bmi2(uint64_t bits, unsigned pairs) {
  const uint64_t mask = pairs >= 32 ? 0xFFFFFFFFu : (uint64_t{1} << pairs) - 1;
  const uint64_t first = _pext_u64(bits, 0x5555555555555555u);
  const uint64_t x = (first ^ _pext_u64(bits, 0xAAAAAAAAAAAAAAAAu)) & mask;
  const uint64_t equal = ~x & mask;
  return {x, _pext_u64(first, equal), static_cast<unsigned>(_mm_popcnt_u64(x)),
          static_cast<unsigned>(_mm_popcnt_u64(equal))};
}

__attribute__((target("bmi2,popcnt"))) PairSplit split_pairs_bmi2(const uint64_t* bits,
                                                                   uint64_t pairs, uint64_t* xors,
                                                                   uint64_t* commons) {
  return split_by_words(bits, pairs, xors, commons, split_word_bmi2);
}

bool bmi2_split_available() {
  __builtin_cpu_init();
  // The first two Zen generations run PEXT in microcode, far slower than the table.
  return __builtin_cpu_supports("bmi2") && __builtin_cpu_supports("popcnt") &&
         !__builtin_cpu_is("znver1") && !__builtin_cpu_is("znver2");
}

#else

PairSplit split_pairs_bmi2(const uint64_t* bits, uint64_t pairs, uint64_t* xors, uint64_t* commons) {
  return split_pairs_portable(bits, pairs, xors, commons);
}

WordSplit split_word_bmi2(uint64_t bits, unsigned pairs) { return split_word_portable(bits, pairs); }

bool bmi2_split_available() { return false; }

#endif

namespace {
// Chosen when the program is loaded, so that no call pays for a first-use check.
const bool kUseBmi2 = bmi2_split_available();
}  // namespace

PairSplit split_pairs(const uint64_t* bits, uint64_t pairs, uint64_t* xors, uint64_t* commons) {
  return kUseBmi2 ? split_pairs_bmi2(bits, pairs, xors, commons)
                  : split_pairs_portable(bits, pairs, xors, commons);
}

WordSplit split_word(uint64_t bits, unsigned pairs) {
  return kUseBmi2 ? split_word_bmi2(bits, pairs) : split_word_portable(bits, pairs);
}

}  // namespace zorvalin
