// Plain references for the Rank, Linear complexity and Maurer tests, following their
// algorithms literally: one bit read at a time, matrices and blocks as arrays of 0/1 bytes,
// Gaussian elimination by row swaps, Berlekamp-Massey one coefficient per operation (as the
// NIST SP 800-22 reference code does it), NIST's own formulas for the linear complexity classes.
// The benchmark uses the per-bit Berlekamp-Massey as its baseline. Also the Mersenne Twister
// MT19937 (Matsumoto and Nishimura, 1998), a generator whose bit stream has linear complexity
// 19937.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "battery/structure_tests.h"
#include "core/current_sequence.h"
#include "core/result_list.h"
#include "core/run_config.h"
#include "core/sweep_range.h"
#include "stats/exact_law.h"
#include "stats/tail_functions.h"

namespace zorvalin::structure_reference {

inline uint8_t ref_bit(const CurrentSequence& seq, uint64_t i) {
  return static_cast<uint8_t>((seq.words()[i / 32] >> (i % 32)) & 1u);
}

inline std::string label_of(const char* format, int a, int b) {
  char text[64];
  std::snprintf(text, sizeof text, format, a, b);
  return text;
}

// ---- Rank ------------------------------------------------------------------------------------

// Rank over GF(2) of a matrix of 0/1 bytes, by Gaussian elimination with row swaps.
inline int plain_rank(std::vector<std::vector<uint8_t>> a) {
  const int rows = static_cast<int>(a.size());
  const int cols = rows == 0 ? 0 : static_cast<int>(a[0].size());
  int rank = 0;
  for (int col = 0; col < cols && rank < rows; ++col) {
    int pivot = rank;
    while (pivot < rows && a[pivot][col] == 0) ++pivot;
    if (pivot == rows) continue;
    std::swap(a[pivot], a[rank]);
    for (int i = 0; i < rows; ++i)
      if (i != rank && a[i][col] != 0)
        for (int j = col; j < cols; ++j) a[i][j] ^= a[rank][j];
    ++rank;
  }
  return rank;
}

inline double plain_rank_probability(int64_t m, int64_t q, int64_t r) {
  double product = 1.0;
  for (int64_t l = 0; l < r; ++l)
    product *= (1.0 - std::pow(2.0, static_cast<double>(l - q))) *
               (1.0 - std::pow(2.0, static_cast<double>(l - m))) /
               (1.0 - std::pow(2.0, static_cast<double>(l - r)));
  return std::pow(2.0, static_cast<double>(r * (q + m - r) - m * q)) * product;
}

// The whole Rank test: shapes by mode, every P(r), matrices read bit by bit, pooling from the
// top rank.
inline ResultList reference_rank(const CurrentSequence& seq, const RankParams& prm) {
  const uint64_t n = seq.bits();
  ResultList out;
  auto shape = [&](int64_t m, int64_t q) {
    const uint64_t count = n / static_cast<uint64_t>(m * q);
    const int64_t top = std::min(m, q);
    std::vector<double> p(static_cast<std::size_t>(top) + 1);
    int qualifying = 0;
    for (int64_t r = 0; r <= top; ++r) {
      p[r] = plain_rank_probability(m, q, r);
      if (static_cast<double>(count) * p[r] >= 5) ++qualifying;
    }
    if (qualifying < 2) return;
    std::vector<uint64_t> c(static_cast<std::size_t>(top) + 1, 0);
    uint64_t pos = 0;
    for (uint64_t k = 0; k < count; ++k) {
      std::vector<std::vector<uint8_t>> a(m, std::vector<uint8_t>(q));
      for (int64_t i = 0; i < m; ++i)
        for (int64_t j = 0; j < q; ++j) a[i][j] = ref_bit(seq, pos++);
      ++c[plain_rank(a)];
    }
    const double nn = static_cast<double>(count);
    double u = 0, o = 0, x = 0;
    int cells = 0;
    std::vector<double> cell_p;
    for (int64_t r = top; r >= 0; --r) {
      u += p[r];
      o += static_cast<double>(c[r]);
      if (nn * u >= 5) {
        ++cells;
        x += (o - nn * u) * (o - nn * u) / (nn * u);
        cell_p.push_back(u);
        u = 0;
        o = 0;
      }
      if (nn * p[r] < 0.001) break;
    }
    if (cells < 3) return;
    const std::string label = label_of("Rank %dx%d", static_cast<int>(m), static_cast<int>(q));
    // The exact law over the cells and the ranks below them, randomised, where it can be
    // enumerated.
    std::vector<double> classes = cell_p;
    double rest = 1;
    for (double pc : cell_p) rest -= pc;
    if (nn * rest >= 1e-9) classes.push_back(std::max(rest, 0.0));
    MultinomialLaw law;
    const bool exact = law.build(count, classes, [&](std::span<const uint64_t> k) {
      double chi2 = 0;
      for (std::size_t i = 0; i < cell_p.size(); ++i)
        chi2 += (static_cast<double>(k[i]) - nn * cell_p[i]) * (static_cast<double>(k[i]) - nn * cell_p[i]) / (nn * cell_p[i]);
      return chi2;
    }, RANK::kMaxLawOutcomes);
    out.add(label, exact ? law.randomised_pvalue(x, randomisation_uniform(seq.number(), label))
                         : gamma_q((cells - 1) / 2.0, x / 2));
  };
  for (int64_t m = prm.rmin; m <= prm.rmax; m = sweep_next(m, prm.rstp)) {
    if (prm.m == 0) {
      for (int64_t q = prm.cmin; q <= prm.cmax; q = sweep_next(q, prm.cstp)) shape(m, q);
    } else if (prm.m == 1) {
      for (int64_t q = m + prm.cmin; q <= m + prm.cmax; q = sweep_next(q, prm.cstp))
        if (q > 1) shape(m, q);
    } else {
      shape(m, m);
    }
  }
  return out;
}

// ---- Linear complexity -------------------------------------------------------------------------

struct PlainProfile {
  int complexity = 0;
  int jumps = 0;
};

// Berlekamp-Massey over GF(2) on 0/1 bytes, one coefficient per operation.
inline PlainProfile plain_berlekamp_massey(const uint8_t* s, int m) {
  std::vector<uint8_t> c(m + 1, 0), b(m + 1, 0), t(m + 1, 0);
  c[0] = b[0] = 1;
  int l = 0, last = -1, jumps = 0;
  for (int i = 0; i < m; ++i) {
    int d = s[i];
    for (int j = 1; j <= l; ++j) d ^= c[j] & s[i - j];
    if (d == 0) continue;
    t = c;
    for (int j = 0; j + i - last <= m; ++j)
      if (b[j]) c[j + i - last] ^= 1;
    if (l <= i / 2) {
      l = i + 1 - l;
      last = i;
      b = t;
      ++jumps;
    }
  }
  return {l, jumps};
}

// NIST SP 800-22's linear complexity test with this battery's class probabilities (the
// seven classes, g = 6), on N blocks of M bits: mu = M/2 + (9 + (-1)^(M+1))/36 - ...,
// T = (-1)^M (L - mu) + 2/9 sorted by the thresholds -2.5, -1.5, ..., 2.5.
inline double nist_linear_complexity_pvalue(const CurrentSequence& seq, int m, int blocks) {
  const double mm = m;
  const double sign_next = (m + 1) % 2 == 0 ? 1.0 : -1.0;   // (-1)^(M+1)
  const double mu = mm / 2.0 + (9.0 + sign_next) / 36.0 - (mm / 3.0 + 2.0 / 9.0) / std::pow(2.0, mm);
  const double pi[7] = {1.0 / 96, 1.0 / 32, 1.0 / 8, 1.0 / 2, 1.0 / 4, 1.0 / 16, 1.0 / 48};
  double v[7] = {};
  std::vector<uint8_t> block(m);
  for (int b = 0; b < blocks; ++b) {
    for (int j = 0; j < m; ++j) block[j] = ref_bit(seq, static_cast<uint64_t>(b) * m + j);
    const int l = plain_berlekamp_massey(block.data(), m).complexity;
    const double t = (m % 2 == 0 ? 1.0 : -1.0) * (l - mu) + 2.0 / 9.0;
    if (t <= -2.5) v[0]++;
    else if (t <= -1.5) v[1]++;
    else if (t <= -0.5) v[2]++;
    else if (t <= 0.5) v[3]++;
    else if (t <= 1.5) v[4]++;
    else if (t <= 2.5) v[5]++;
    else v[6]++;
  }
  double x = 0;
  for (int i = 0; i < 7; ++i) x += (v[i] - blocks * pi[i]) * (v[i] - blocks * pi[i]) / (blocks * pi[i]);
  return gamma_q(3.0, x / 2.0);
}

// The jump statistic over N blocks of M bits with the given moments.
inline double plain_jump_pvalue(const CurrentSequence& seq, int m, int blocks, double mean,
                                double variance) {
  std::vector<uint8_t> block(m);
  double j2 = 0;
  for (int b = 0; b < blocks; ++b) {
    for (int j = 0; j < m; ++j) block[j] = ref_bit(seq, static_cast<uint64_t>(b) * m + j);
    const double d = plain_berlekamp_massey(block.data(), m).jumps - mean;
    j2 += d * d / variance;
  }
  return gamma_q(blocks / 2.0, j2 / 2.0);
}

// ---- Maurer ------------------------------------------------------------------------------------

// One block size of Maurer's test, blocks built bit by bit, values seen kept in a map.
inline double reference_maurer(const CurrentSequence& seq, int l, double expected, double variance,
                               double d, double e) {
  const uint64_t blocks = seq.bits() / l;
  const uint64_t values = uint64_t{1} << l;
  auto block = [&](uint64_t i) {
    uint32_t v = 0;
    for (int j = 0; j < l; ++j) v = (v << 1) | ref_bit(seq, i * l + j);
    return v;
  };
  std::map<uint32_t, uint64_t> last;
  uint64_t i = 0;
  for (;; ++i) {
    last[block(i)] = i;
    if (i + 1 == blocks) return kShortMarker;
    if (last.size() == values && i + 1 >= 10 * values) break;
  }
  const uint64_t first = i + 1;
  const uint64_t k = blocks - first;
  if (k < 33 * values) return kShortMarker;
  double sum = 0;
  for (uint64_t j = first; j < blocks; ++j) {
    const uint32_t v = block(j);
    sum += std::log(static_cast<double>(j - last[v]));
    last[v] = j;
  }
  const double f = sum / k / 0.6931471805599453;
  const double sigma = std::sqrt((d + e * values / static_cast<double>(k)) * variance / k);
  const double z = (f - expected) / sigma;
  return gamma_q(0.5, z * z / 2);
}

// ---- Mersenne Twister ----------------------------------------------------------------------------

class Mt19937 {
 public:
  explicit Mt19937(uint32_t seed) {
    state_[0] = seed;
    for (uint32_t i = 1; i < kN; ++i)
      state_[i] = 1812433253u * (state_[i - 1] ^ (state_[i - 1] >> 30)) + i;
  }
  uint32_t next() {
    if (index_ == kN) twist();
    uint32_t y = state_[index_++];
    y ^= y >> 11;
    y ^= (y << 7) & 0x9D2C5680u;
    y ^= (y << 15) & 0xEFC60000u;
    return y ^ (y >> 18);
  }

 private:
  static constexpr uint32_t kN = 624, kM = 397;
  void twist() {
    for (uint32_t i = 0; i < kN; ++i) {
      const uint32_t y = (state_[i] & 0x80000000u) | (state_[(i + 1) % kN] & 0x7FFFFFFFu);
      state_[i] = state_[(i + kM) % kN] ^ (y >> 1) ^ ((y & 1u) ? 0x9908B0DFu : 0u);
    }
    index_ = 0;
  }
  std::array<uint32_t, kN> state_{};
  uint32_t index_ = kN;
};

}  // namespace zorvalin::structure_reference
