// Plain references for the Overlapping entropy, AMLS and AQL tests, following their algorithms
// literally: one bit read at a time, every pattern and number built bit by bit (first bit
// highest), no shared passes, no tables. The benchmarks time the approximate-entropy reference
// next to the test.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/current_sequence.h"
#include "engine/result_list.h"
#include "engine/run_config.h"
#include "engine/sweep_range.h"
#include "stats/tail_functions.h"

namespace zorvalin::entropy_reference {

inline uint32_t ref_bit(const CurrentSequence& seq, uint64_t i) {
  return (seq.words()[i / 32] >> (i % 32)) & 1u;
}

// phi = sum over non-zero counts C of C ln(C / n), the k-bit patterns read with wrap-around.
inline double approximate_entropy_phi(const CurrentSequence& seq, int k) {
  const uint64_t n = seq.bits();
  std::vector<uint64_t> counts(std::size_t{1} << k, 0);
  for (uint64_t i = 0; i < n; ++i) {
    uint64_t v = 0;
    for (int j = 0; j < k; ++j) v = (v << 1) | ref_bit(seq, (i + j) % n);
    ++counts[v];
  }
  double phi = 0;
  for (uint64_t c : counts) {
    if (c > 0) phi += static_cast<double>(c) * std::log(static_cast<double>(c) / static_cast<double>(n));
  }
  return phi;
}

// X = 2 n (ln 2 - ApEn), ApEn = phi_m / n - phi_{m+1} / n, in double as the formula reads.
inline double approximate_entropy_statistic(const CurrentSequence& seq, int m) {
  const double n = static_cast<double>(seq.bits());
  const double apen = approximate_entropy_phi(seq, m) / n - approximate_entropy_phi(seq, m + 1) / n;
  return 2.0 * n * (0.6931471805599453 - apen);
}

inline ResultList overlapping_entropy(const CurrentSequence& seq, const RangeParams& prm) {
  ResultList out;
  for (int64_t m = prm.smin; m <= prm.smax; m = sweep_next(m, prm.sstp)) {
    const double x = approximate_entropy_statistic(seq, static_cast<int>(m));
    char label[16];
    std::snprintf(label, sizeof label, "OET %d", static_cast<int>(m));
    out.add(label, gamma_q(std::pow(2.0, static_cast<double>(m)) / 2.0, x / 2.0));
  }
  return out;
}


// AMLS: the extractor tree node by node, bits read one at a time.
class AmlsTree {
 public:
  AmlsTree(const CurrentSequence& seq, uint64_t length)
      : seq_(seq), size_(length), occupied_(length, 0), stored_(length, 0) {}

  // Y for the block starting at bit `start`.
  uint64_t extracted_bits(uint64_t start) {
    std::fill(occupied_.begin(), occupied_.end(), 0);
    const uint64_t n = seq_.bits();
    uint64_t i = start, y = 0;
    do {
      t_ = 0;
      do {
        if (i + 1 >= n) return y;   // the search reached the end of the sequence
        occupied_[1] = 1;
        stored_[1] = static_cast<uint8_t>(ref_bit(seq_, i));
        insert(1, ref_bit(seq_, i + 1));
        i += 2;
      } while (t_ == 0);
      y += t_;
    } while (i < start + size_);
    return y;
  }

 private:
  void insert(uint64_t a, uint32_t f) {
    while (a < size_) {
      occupied_[a] ^= 1;
      if (occupied_[a]) {
        stored_[a] = static_cast<uint8_t>(f);
        return;
      }
      if (stored_[a] == f) {
        insert(2 * a + 1, f);
        a = 2 * a;
        f = 0;
      } else {
        ++t_;
        a = 2 * a;
        f = 1;
      }
    }
  }

  const CurrentSequence& seq_;
  uint64_t size_;
  std::vector<uint8_t> occupied_, stored_;
  uint64_t t_ = 0;
};

// `moments[i]` holds e_c and v_c for c = 2^i (.mean, .variance).
template <typename Moments>
ResultList amls(const CurrentSequence& seq, const AmlsParams& prm, const Moments& moments) {
  ResultList out;
  const uint64_t n = seq.bits();
  for (int64_t c = prm.lmin; c <= prm.lmax; c = sweep_next(c, prm.lstp)) {
    int index = 0;
    while ((int64_t{1} << index) < c) ++index;
    if ((int64_t{1} << index) != c || index > 19) continue;
    const uint64_t length = 1024 * static_cast<uint64_t>(c);
    const uint64_t blocks = std::min<uint64_t>(prm.blkmax == 0 ? UINT64_MAX : prm.blkmax, n / length);
    if (blocks == 0) continue;
    AmlsTree tree(seq, length);
    double x = 0;
    for (uint64_t a = 0; a < blocks; ++a) {
      const double d = static_cast<double>(tree.extracted_bits(a * length)) - moments[index].mean;
      x += d * d / moments[index].variance;
    }
    char label[24];
    std::snprintf(label, sizeof label, "AMLS %d", static_cast<int>(c));
    out.add(label, gamma_q(static_cast<double>(blocks) / 2.0, x / 2.0));
  }
  return out;
}

}  // namespace zorvalin::entropy_reference
