// Berlekamp-Massey over GF(2) for up to 64 blocks of one length at once, bit-sliced: bit k of
// every word belongs to block k. Word j of the connection polynomial holds coefficient j of all
// the blocks' polynomials, word t of the sequence bit t of all the blocks, so one AND and one XOR
// per coefficient advance 64 blocks by a step, and the step's choice (update or not, grow or
// not) is a mask instead of a branch. On short blocks, where a block's polynomials fill a few
// words and each step of the block-at-a-time algorithm is mostly its mispredicted branch, this is
// several times faster; on long blocks the block-at-a-time algorithm, 64 coefficients per word
// operation, does less work.
//
// The previous polynomial B enters the update shifted, as x^(i - m) B (m the step of the last
// length change). That product is kept instead of B: it is multiplied by x at every step, which
// the storage does by moving its origin down one word, and it becomes x C where a block's length
// grows.
#pragma once

#include <cstdint>
#include <vector>

#include "battery/bit_access.h"

namespace zorvalin {

class SlicedBerlekampMassey {
 public:
  static constexpr int kLanes = 64;

  // Buffers for blocks of up to max_length bits.
  explicit SlicedBerlekampMassey(int64_t max_length);

  // The linear complexities and length-change counts of the `lanes` (1..64) blocks of m bits
  // (m <= max_length) that start at `start`, start + m, ..., one after another.
  void run(const BitSpan& seq, uint64_t start, int64_t m, int lanes);

  int64_t complexity(int lane) const { return length_[static_cast<std::size_t>(lane)]; }
  int64_t jumps(int lane) const { return jumps_[static_cast<std::size_t>(lane)]; }

 private:
  void load_blocks(const BitSpan& seq, uint64_t start, int64_t m, int lanes);

  int64_t max_length_;
  std::vector<uint64_t> reversed_;   // word m - 1 - t: bit t of every block
  std::vector<uint64_t> c_;          // word j: coefficient j of every connection polynomial
  std::vector<uint64_t> shifted_b_;  // x^(i - m) B, coefficient j at word origin + j
  std::vector<uint64_t> pending_;    // word s: blocks whose 2 L reaches s at step s
  int64_t length_[kLanes] = {};
  int64_t jumps_[kLanes] = {};
};

}  // namespace zorvalin
