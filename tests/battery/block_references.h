// Bit-by-bit references for the block tests, following their algorithms literally (one bit
// read at a time, every number built bit by bit, first bit highest), and the parameter
// narrowing that validation applies before the tests are constructed.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "core/current_sequence.h"
#include "core/result_list.h"
#include "core/run_config.h"
#include "core/sweep_range.h"
#include "stats/tail_functions.h"

namespace zorvalin::block_reference {

// ---- Bit-by-bit references ---------------------------------------------------------------------

inline uint32_t ref_bit(const CurrentSequence& seq, uint64_t i) {
  // Words are packed lowest bit first, so bit 37 is bit 5 of word 1. Nothing checks i, so callers
  // must keep it below seq.bits().
  return (seq.words()[i / 32] >> (i % 32)) & 1u;
}

inline std::string label_of(const char* format, int a, int b = 0) {
  char text[64];
  std::snprintf(text, sizeof text, format, a, b);
  return text;
}

inline ResultList reference_long_blocks(const CurrentSequence& seq, const LongBlkParams& prm) {
  const uint64_t n = seq.bits();
  ResultList out;
  for (int64_t m = prm.smin; m <= prm.smax; m = sweep_next(m, prm.sstp)) {
    // Integer division leaves up to m - 1 bits at the end unread.
    const uint64_t blocks = n / m;
    // Breaking is enough because block sizes grow along the sweep, so later ones give no more
    // blocks.
    if (blocks < 10) break;
    double sum = 0;
    for (uint64_t i = 0; i < blocks; ++i) {
      uint64_t ones = 0;
      for (int64_t j = 0; j < m; ++j) ones += ref_bit(seq, i * m + j);
      const double pi = static_cast<double>(ones) / static_cast<double>(m);
      sum += (pi - 0.5) * (pi - 0.5);
    }
    // A fair block's fraction of ones has variance 1 / (4M), so each term is a squared
    // standardised count with mean 1.
    const double x = 4.0 * static_cast<double>(m) * sum;
    const double a = 1.0 - 1.0 / static_cast<double>(m);   // X's variance is (2 - 2/M) N
    // Dividing both blocks and x by a matches mean N and variance 2aN. For M = 8 and 10 blocks, a
    // = 0.875 and the shape is 10 / 0.875 / 2 = 5.71.
    out.add(label_of("Long blk %d", static_cast<int>(m)), gamma_q(blocks / a / 2.0, x / a / 2.0));
  }
  return out;
}

inline ResultList reference_short_blocks(const CurrentSequence& seq, const ShortBlkParams& prm) {
  const uint64_t n = seq.bits();
  ResultList out;
  for (int64_t s = prm.smin; s <= prm.smax; s = sweep_next(s, prm.sstp)) {
    const uint64_t k = uint64_t{1} << s;
    // Asks for about 5 numbers per value. With n = 1000, s = 5 passes (200 >= 160) and s = 6 stops
    // the sweep (166 < 320).
    if (n / s < 5 * k) break;
    for (int64_t dist = prm.dmin; dist <= int64_t{prm.dmax}; dist = sweep_next(dist, prm.dstp)) {
      // Spacing does not change what a one-bit number is, so s = 1 is judged at its first distance
      // only.
      if (s == 1 && out.size() > 0) break;
      const uint64_t d = n / s;
      // Fewer than dist numbers fill no super-block; the counts would all be zero and the
      // statistic would divide by e = 0.
      if (d < static_cast<uint64_t>(dist)) break;
      std::vector<uint64_t> counts(k, 0);
      if (dist == 1) {
        for (uint64_t blk = 0; blk < d; ++blk) {
          uint64_t v = 0;
          for (int64_t j = 0; j < s; ++j) v = (v << 1) | ref_bit(seq, blk * s + j);
          ++counts[v];
        }
      } else {
        // A super-block is s * dist bits holding dist interleaved numbers. For s = 3, dist = 4,
        // the number sb = 1, i = 2 takes bits 14, 18 and 22.
        for (uint64_t sb = 0; sb < d / dist; ++sb) {
          for (int64_t i = 0; i < dist; ++i) {
            uint64_t v = 0;
            for (int64_t j = 0; j < s; ++j)
              v = (v << 1) | ref_bit(seq, sb * s * dist + i + j * dist);
            ++counts[v];
          }
        }
      }
      uint64_t sum = 0;
      for (uint64_t c : counts) sum += c;
      // The expectation uses the numbers really counted, not d: with d = 500 and dist = 256 only
      // one super-block fits, so sum is 256.
      const double e = static_cast<double>(sum) / static_cast<double>(k);
      double x = 0;
      for (uint64_t c : counts)
        x += (static_cast<double>(c) - e) * (static_cast<double>(c) - e) / e;
      out.add(label_of("Short blk %d_%d", static_cast<int>(s), static_cast<int>(dist)),
              gamma_q((k - 1) / 2.0, x / 2.0));
    }
  }
  return out;
}

inline int reference_class_count(uint64_t n) {
  // b becomes the first length from 2 up whose expected number of runs is below 5. For n = 1000,
  // length 5 expects 998 / 128 = 7.8 and length 6 expects 997 / 256 = 3.9, so b = 6.
  int b = 2;
  while (!((static_cast<double>(n) - b + 3) / std::pow(2.0, b + 2) < 5)) ++b;
  return b;
}

inline ResultList reference_blocks_gaps(const CurrentSequence& seq) {
  const uint64_t n = seq.bits();
  const int b = reference_class_count(n);
  ResultList out;
  for (const uint32_t a : {1u, 0u}) {
    std::vector<uint64_t> count(b + 1, 0);
    uint64_t i = 0;
    while (i < n) {
      if (ref_bit(seq, i) != a) {
        ++i;
        continue;
      }
      uint64_t j = i;
      while (j < n && ref_bit(seq, j) == a) ++j;
      // A run reaching the end of the sequence has no known full length and is dropped; lengths of
      // b or more share class b.
      if (j < n) ++count[std::min<uint64_t>(j - i, b)];
      i = j;
    }
    double x = 0;
    for (int k = 1; k <= b; ++k) {
      // The open class b has the same expectation as class b - 1: for n = 1000, b = 6 both are 998
      // / 128.
      const double e = k < b ? (static_cast<double>(n) - k + 3) / std::pow(2.0, k + 2)
                             : (static_cast<double>(n) - b + 4) / std::pow(2.0, b + 1);
      x += (count[k] - e) * (count[k] - e) / e;
    }
    out.add(a == 1 ? "BlkGap BLK" : "BlkGap GAP", chi2_plus_scaled_chi2_1_pvalue(x, b - 1, 0.25));
  }
  return out;
}

inline ResultList reference_block_gap_distance(const CurrentSequence& seq, const RangeParams& prm) {
  // Signed, so that n - s below goes negative for a very short sequence instead of wrapping.
  const int64_t n = seq.bits();
  ResultList out;
  for (int64_t s = prm.smin; s <= prm.smax; s = sweep_next(s, prm.sstp)) {
    const int64_t m = int64_t{1} << s;
    const double p = 1.0 / m, q = 1 - p;
    // Expected distances per value: its expected occurrences less one, as the first occurrence has
    // no predecessor.
    const double c = static_cast<double>(n / m / s) - 1;
    std::vector<double> pi{0.0};  // pi[k], k >= 1
    double total = 0, e = 0;
    int64_t k_classes = 0;
    for (int64_t k = 1;; ++k) {
      pi.push_back(std::pow(q, k - 1) * p);
      total += pi[k];
      e += c * pi[k];
      // Stops once the remaining tail and the open cell together expect fewer than 5. For n = 42,
      // s = 1, c is 20: classes 1 to 3 stay and k = 4 leaves 1.25 + 1.25, so k_classes = 3.
      if ((1 - total) * c + e < 5) {
        k_classes = k - 1;
        break;
      }
      if (e > 5) e = 0;
    }
    std::vector<std::vector<uint64_t>> count(m, std::vector<uint64_t>(k_classes + 1, 0));
    std::vector<int64_t> last(m, -1);
    for (int64_t start = 0; start < n - s; start += s) {
      uint64_t v = 0;
      for (int64_t j = 0; j < s; ++j) v = (v << 1) | ref_bit(seq, start + j);
      // Distances are counted in blocks of s bits, and those beyond k_classes fall into the last
      // class, which gets the tail probability below.
      if (last[v] >= 0) ++count[v][std::min((start - last[v]) / s, k_classes)];
      last[v] = start;
    }
    double tail = 1;
    for (int64_t j = 1; j <= k_classes; ++j) tail -= pi[j];
    // Cells close where c times their probability passes 5; each value's cells expect its own
    // number of distances times that probability.
    int64_t degrees = 0;
    double x = 0;
    for (int64_t v = s == 1 ? 1 : 0; v < m; ++v) {   // S = 1: the ones' distances alone
      double d_v = 0;
      for (int64_t j = 1; j <= k_classes; ++j) d_v += static_cast<double>(count[v][j]);
      // A value without distances would divide by zero; it adds neither to x nor to the degrees.
      if (d_v == 0) continue;
      double acc_p = 0, acc_o = 0;
      int64_t cells = 0;
      for (int64_t j = 1; j <= k_classes; ++j) {
        acc_p += pi[j];
        if (j == k_classes) acc_p += tail;
        acc_o += static_cast<double>(count[v][j]);
        if (c * acc_p > 5) {
          ++cells;
          x += (acc_o - d_v * acc_p) * (acc_o - d_v * acc_p) / (d_v * acc_p);
          acc_p = acc_o = 0;
        }
      }
      // Each value's cells are compared with its own total d_v, which costs one degree per value.
      degrees += cells - 1;
    }
    // Zero degrees leave nothing to judge, so -2 is reported in place of a p-value.
    out.add(label_of("BGdst %d", static_cast<int>(s)), degrees == 0 ? -2.0 : gamma_q(degrees / 2.0, x / 2.0));
  }
  return out;
}

// ---- What validation does before construction ---------------------------------------------------

// Short blocks: dmax := min(dmax, n / 2), then dmin := min(dmin, dmax).
inline ShortBlkParams narrowed(ShortBlkParams prm, uint32_t n) {
  prm.dmax = std::min(prm.dmax, n / 2);
  // Must follow the dmax step: for n = 1000, a dmin of 1024 becomes 500 only because dmax is
  // already 500.
  prm.dmin = std::min(prm.dmin, prm.dmax);
  return prm;
}

// Block gap distance: smax := the largest feasible block size (0 when none is).
inline RangeParams narrowed(RangeParams prm, uint32_t n) {
  int best = 0;
  for (int64_t s = prm.smin; s <= prm.smax; s = sweep_next(s, prm.sstp)) {
    const int64_t m = int64_t{1} << s;
    const int64_t y = int64_t{n} / m / s;
    if (y < 5) break;
    const double q = 1.0 / m, y1 = static_cast<double>(y - 1);
    double total = 0, g = 0;
    int64_t closed = 0, counted = 0;
    // Walks the same classes as reference_block_gap_distance, with u = k - 1 and y1 in the role of
    // c.
    for (int64_t u = 0;; ++u) {
      const double pu = std::pow(1 - q, u) * q;
      total += pu;
      g += y1 * pu;
      if ((1 - total) * y1 + g < 5) break;
      ++counted;
      if (g > 5) {
        ++closed;
        g = 0;
      }
    }
    // Two closed cells are the least that leave a degree of freedom, and testing that first keeps
    // the division from meeting zero. The quotient is an integer, so an average just under 10
    // classes per cell still passes.
    if (closed < 2 || counted / closed > 9) break;
    best = static_cast<int>(s);
  }
  prm.smax = best;
  return prm;
}

}  // namespace zorvalin::block_reference
