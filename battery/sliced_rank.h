// Ranks over GF(2) of up to 64 matrices of one shape at once, bit-sliced: bit k of every word
// belongs to matrix k, so word c of a row holds column c of that row of all the matrices. Each
// row is reduced by the basis rows of its ones column by column and, where none is left at a
// column without a basis row, becomes that column's basis row; the choice is a mask per column
// instead of a branch per matrix, and one AND and XOR serve 64 matrices. For rows of up to 64
// bits, where the matrix-at-a-time reduction spends most of its time on a dependent chain of
// look-ups and branches for few bits, this is 1.7 (64 x 64) to 4 (16 x 16) times faster.
#pragma once

#include <cstdint>

#include "battery/bit_access.h"

namespace zorvalin {

class SlicedRank {
 public:
  static constexpr int kLanes = 64;
  static constexpr int64_t kWidestRow = 64;

  // The ranks of the `lanes` (1..64) matrices of m rows of q bits (1 <= q <= kWidestRow; row r
  // of a matrix is its bits r q .. r q + q - 1, column c its bit r q + c) that start at `start`,
  // start + m q, ..., one after another; ranks[k] for matrix k.
  void run(const BitSpan& seq, uint64_t start, int64_t m, int64_t q, int lanes, int64_t* ranks);

 private:
  uint64_t basis_[kWidestRow][kWidestRow] = {};   // [c][c']: the basis rows with pivot c (32 KB)
  uint64_t pivoted_[kWidestRow] = {};             // [c]: the matrices with a basis row at c
};

}  // namespace zorvalin
