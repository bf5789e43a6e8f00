#include "battery/sliced_berlekamp_massey.h"

#include <algorithm>
#include <bit>

namespace zorvalin {

SlicedBerlekampMassey::SlicedBerlekampMassey(int64_t max_length)
    : max_length_(std::max<int64_t>(max_length, 1)),
      reversed_(static_cast<std::size_t>(max_length_ + 64)),
      c_(static_cast<std::size_t>(max_length_ + 2)),
      shifted_b_(static_cast<std::size_t>(max_length_ + 3)),
      pending_(static_cast<std::size_t>(max_length_)) {}

// reversed_[m - 1 - t] gets bit t of every block: 64 bits of each block at a time, transposed.
void SlicedBerlekampMassey::load_blocks(const BitSpan& seq, uint64_t start, int64_t m,
                                        int lanes) {
  uint64_t rows[kLanes];
  for (int64_t first = 0; first < m; first += 64) {
    transposed_lanes(seq, start + static_cast<uint64_t>(first), static_cast<uint64_t>(m), lanes,
                     rows);
    const int64_t count = std::min<int64_t>(64, m - first);
    for (int64_t r = 0; r < count; ++r)
      reversed_[static_cast<std::size_t>(m - 1 - (first + r))] = rows[r];
  }
}

void SlicedBerlekampMassey::run(const BitSpan& seq, uint64_t start, int64_t m, int lanes) {
  load_blocks(seq, start, m, lanes);
  const uint64_t used = lanes >= kLanes ? ~uint64_t{0} : (uint64_t{1} << lanes) - 1;
  uint64_t* c = c_.data();
  uint64_t* shifted = shifted_b_.data();
  std::fill_n(c, m + 2, uint64_t{0});
  std::fill_n(shifted, m + 3, uint64_t{0});
  std::fill_n(pending_.begin(), m, uint64_t{0});
  std::fill_n(length_, kLanes, int64_t{0});
  std::fill_n(jumps_, kLanes, int64_t{0});

  // Step 0: C = 1, and x^(0 - (-1)) B = x; every block has 2 L = 0 <= 0.
  c[0] = used;
  int64_t origin = m + 1;   // x^(i - m) B's coefficient j is word origin + j
  shifted[origin + 1] = used;
  pending_[0] = used;
  uint64_t ready = 0;   // blocks with 2 L <= i, which grow where their discrepancy is 1
  int64_t longest = 0, shortest = 0;   // of the blocks' L

  for (int64_t i = 0; i < m; ++i, --origin) {
    ready |= pending_[static_cast<std::size_t>(i)];
    // The discrepancy: coefficient j of C times bit i - j, j <= L <= i.
    const uint64_t* s = reversed_.data() + (m - 1 - i);
    uint64_t d = 0;
    for (int64_t j = 0; j <= longest; ++j) d ^= c[j] & s[j];
    if (d == 0) continue;   // no block changes; x^(i - m) B moves up by the origin alone

    // C += x^(i - m) B where d is 1; where the block also grows, x^(i + 1 - m) B becomes x C
    // (its old C), otherwise it stays x^(i - m) B, one step further from the origin. deg C <= L
    // and deg x^(i - m) B <= i + 1 - L bound the coefficients to update.
    const uint64_t grow = d & ready;
    uint64_t* b = shifted + origin;
    const int64_t top = std::max(longest, i + 1 - shortest);
    for (int64_t j = 0; j <= top; ++j) {
      const uint64_t cj = c[j], bj = b[j];
      c[j] = cj ^ (d & bj);
      b[j] = bj ^ (grow & (cj ^ bj));
    }
    if (grow == 0) continue;
    ready &= ~grow;
    for (uint64_t g = grow; g != 0; g &= g - 1) {
      const int k = std::countr_zero(g);
      const int64_t l = i + 1 - length_[k];
      length_[k] = l;
      ++jumps_[k];
      longest = std::max(longest, l);
      if (2 * l < m) pending_[static_cast<std::size_t>(2 * l)] |= uint64_t{1} << k;
    }
    shortest = *std::min_element(length_, length_ + lanes);
  }
}

}  // namespace zorvalin
