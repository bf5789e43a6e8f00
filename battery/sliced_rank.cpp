#include "battery/sliced_rank.h"

#include <algorithm>

namespace zorvalin {

void SlicedRank::run(const BitSpan& seq, uint64_t start, int64_t m, int64_t q, int lanes,
                     int64_t* ranks) {
  const auto width = static_cast<std::size_t>(q);
  for (std::size_t c = 0; c < width; ++c) {
    pivoted_[c] = 0;
    std::fill_n(basis_[c], width, uint64_t{0});
  }
  const uint64_t matrix_bits = static_cast<uint64_t>(m * q);
  // Rows come `per_window` at a time: 64 bits of each matrix, transposed, hold them one after
  // another (row j of the window at words j q .. j q + q - 1).
  const int64_t per_window = 64 / q;
  uint64_t words[kLanes];

  for (int64_t first = 0; first < m; first += per_window) {
    transposed_lanes(seq, start + static_cast<uint64_t>(first * q), matrix_bits, lanes, words);
    const int64_t rows = std::min(per_window, m - first);
    for (int64_t j = 0; j < rows; ++j) {
      uint64_t* x = words + j * q;
      uint64_t placed = 0;   // matrices whose row became a basis row
      for (std::size_t c = 0; c < width; ++c) {
        const uint64_t one = x[c] & ~placed;
        const uint64_t reduce = one & pivoted_[c];
        const uint64_t place = one & ~pivoted_[c];
        const uint64_t* b = basis_[c];
        for (std::size_t d = c + 1; d < width; ++d) x[d] ^= reduce & b[d];
        uint64_t* row = basis_[c];
        for (std::size_t d = c; d < width; ++d) row[d] = (row[d] & ~place) | (x[d] & place);
        pivoted_[c] |= place;
        placed |= place;
      }
    }
  }

  // Matrix k's rank: its basis rows, bit k of the columns' pivot masks.
  uint64_t columns[kLanes] = {};
  std::copy_n(pivoted_, width, columns);
  transpose64(columns);
  for (int k = 0; k < lanes; ++k) ranks[k] = popcount64(columns[k]);
}

}  // namespace zorvalin
