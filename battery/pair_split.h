// One level of AMLS's extractor tree: a stream of bits read as pairs splits into the XOR of each
// pair (a pair of unequal bits extracts one bit) and the common bit of each equal pair, the two
// streams its children receive.
//
// Two ways of the same integer work: a portable one (shift-and-mask bit gathering and a table of
// byte compressions) and, on processors with BMI2 whose bit extraction is fast, one PEXT per
// gathering. split_pairs picks one once per process; both give the same bits.
#pragma once

#include <cstdint>

namespace zorvalin {

struct PairSplit {
  uint64_t extracted = 0;       // unequal pairs
  uint64_t common_length = 0;   // equal pairs: bits written to `commons`
};

// Splits the `pairs` pairs of bits[0 .. 2 pairs) (first bit lowest): bit i of `xors` is the XOR
// of pair i, and `commons` gets the common bit of each equal pair in order. Each output needs
// pairs / 64 + 2 words.
PairSplit split_pairs(const uint64_t* bits, uint64_t pairs, uint64_t* xors, uint64_t* commons);

// The same split of a stream of at most 64 bits held in one word (first bit lowest), 1 <= pairs
// <= 32: the pairs' XORs in the low `pairs` bits of xors, the equal pairs' common bits in the low
// common_length bits of commons, and the number of unequal pairs.
struct WordSplit {
  uint64_t xors = 0;
  uint64_t commons = 0;
  unsigned extracted = 0;   // ones of xors
  unsigned common_length = 0;
};
WordSplit split_word(uint64_t bits, unsigned pairs);

// The two ways, for tests and benchmarks; the BMI2 ones only where bmi2_split_available().
PairSplit split_pairs_portable(const uint64_t* bits, uint64_t pairs, uint64_t* xors, uint64_t* commons);
PairSplit split_pairs_bmi2(const uint64_t* bits, uint64_t pairs, uint64_t* xors, uint64_t* commons);
WordSplit split_word_portable(uint64_t bits, unsigned pairs);
WordSplit split_word_bmi2(uint64_t bits, unsigned pairs);
bool bmi2_split_available();

}  // namespace zorvalin
