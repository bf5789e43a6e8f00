// Plain references for the Overlapping entropy, AMLS and AQL tests, following their algorithms
// literally: one bit read at a time, every pattern and number built bit by bit (first bit
// highest), no shared passes, no tables. The benchmarks time the approximate-entropy reference
// next to the test.
#pragma once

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

}  // namespace zorvalin::entropy_reference
