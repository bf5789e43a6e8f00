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

#include "core/current_sequence.h"
#include "core/result_list.h"
#include "core/run_config.h"
#include "core/sweep_range.h"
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
    if (c > 0)
      phi += static_cast<double>(c) * std::log(static_cast<double>(c) / static_cast<double>(n));
  }
  return phi;
}

// X = 2 n (ln 2 - ApEn), ApEn = phi_m / n - phi_{m+1} / n, in double as the formula reads.
inline double approximate_entropy_statistic(const CurrentSequence& seq, int m) {
  const double n = static_cast<double>(seq.bits());
  const double apen = approximate_entropy_phi(seq, m) / n - approximate_entropy_phi(seq, m + 1) / n;
  return 2.0 * n * (0.6931471805599453 - apen);
}

// X with Williams' correction: for every m-bit pattern v, with a and b the cyclic counts of v0
// and v1 and C = a + b, the term 2 [a ln(2a / C) + b ln(2b / C)] divided by 1 + 1 / (2 C).
inline double williams_corrected_statistic(const CurrentSequence& seq, int m) {
  const uint64_t n = seq.bits();
  std::vector<uint64_t> counts(std::size_t{1} << (m + 1), 0);
  for (uint64_t i = 0; i < n; ++i) {
    uint64_t v = 0;
    for (int j = 0; j <= m; ++j) v = (v << 1) | ref_bit(seq, (i + j) % n);
    ++counts[v];
  }
  double x = 0;
  for (std::size_t v = 0; v < counts.size() / 2; ++v) {
    const double a = static_cast<double>(counts[2 * v]), b = static_cast<double>(counts[2 * v + 1]);
    const double c = a + b;
    if (c == 0) continue;
    double g = 0;
    if (a > 0) g += a * std::log(2 * a / c);
    if (b > 0) g += b * std::log(2 * b / c);
    x += 2 * g / (1 + 1 / (2 * c));
  }
  return x;
}

inline ResultList overlapping_entropy(const CurrentSequence& seq, const RangeParams& prm) {
  ResultList out;
  for (int64_t m = prm.smin; m <= prm.smax; m = sweep_next(m, prm.sstp)) {
    const double x = williams_corrected_statistic(seq, static_cast<int>(m));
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
    const uint64_t limit = prm.blkmax == 0 ? UINT64_MAX : prm.blkmax;
    const uint64_t blocks = std::min<uint64_t>(limit, n / length);
    if (blocks == 0) continue;
    AmlsTree tree(seq, length);
    double x = 0;
    for (uint64_t a = 0; a < blocks; ++a) {
      const double d = static_cast<double>(tree.extracted_bits(a * length)) - moments[index].mean;
      x += d * d / moments[index].variance;
    }
    char label[24];
    std::snprintf(label, sizeof label, "AMLS %d", static_cast<int>(c));
    // X's variance per block is 2 plus the excess kurtosis of the count, 0.12 / c.
    const double t = 2.0 + 0.12 / static_cast<double>(c);
    out.add(label, gamma_q(static_cast<double>(blocks) / t, x / t));
  }
  return out;
}


// AQL: the corridor bounds and the exit distribution with full arrays over 0..H, as the dynamic
// programme reads.
inline int64_t aql_low(uint64_t k) {
  return static_cast<int64_t>(std::floor(0.03975 * static_cast<double>(k) - 0.9));
}
inline int64_t aql_high(uint64_t k) {
  return static_cast<int64_t>(std::ceil(0.03975 * static_cast<double>(k) + 0.9145));
}

inline std::vector<double> aql_exit_distribution(int s, int64_t b) {
  const int64_t k_all = int64_t{1} << s;
  const int64_t h = aql_high(static_cast<uint64_t>(k_all));
  std::vector<double> p(static_cast<std::size_t>(h) + 2, 0.0);
  std::vector<double> a(p.size() + 1, 0.0), a2(a.size(), 0.0);
  a[0] = 1;
  double u = 0;
  for (int64_t k = 0; k <= k_all; ++k) {
    const int64_t lo = aql_low(static_cast<uint64_t>(k == 0 ? 1 : k));
    const int64_t hi = aql_high(static_cast<uint64_t>(k == 0 ? 1 : k));
    if (k < k_all) {
      for (int64_t c = std::max<int64_t>(lo + 1, 0); c <= hi - 1; ++c) {
        a2[c] += a[c] * static_cast<double>(k_all - k - (b - c)) / static_cast<double>(k_all - k);
        a2[c + 1] += a[c] * static_cast<double>(b - c) / static_cast<double>(k_all - k);
      }
    }
    u = 0;
    for (int64_t c = std::max<int64_t>(lo, 0); c <= hi; ++c) u += a[c];
    for (int64_t c = std::max<int64_t>(lo, 0); c <= hi; ++c) {
      if (c == lo || c == hi) p[c] += a[c];
      a[c] = a2[c];
      a2[c] = 0;
    }
    if (u < 1e-7) break;
  }
  if (b < h) p[b] += u;
  p.resize(static_cast<std::size_t>(b) + 1);
  return p;
}

// Trials read bit by bit; each scan walks the values one by one. Returns T and D[0..B].
inline std::vector<uint64_t> aql_trials(const CurrentSequence& seq, int s, int64_t b,
                                        uint64_t& trials) {
  const uint64_t n = seq.bits();
  const uint64_t k_all = uint64_t{1} << s;
  std::vector<uint64_t> d(static_cast<std::size_t>(b) + 1, 0);
  std::vector<uint8_t> flags(k_all);
  trials = 0;
  uint64_t pos = 0;
  for (;;) {
    std::fill(flags.begin(), flags.end(), 0);
    int64_t got = 0;
    while (got < b) {
      if (pos + static_cast<uint64_t>(s) >= n) return d;
      uint64_t v = 0;
      for (int j = 0; j < s; ++j) v = (v << 1) | ref_bit(seq, pos + static_cast<uint64_t>(j));
      pos += static_cast<uint64_t>(s);
      if (!flags[v]) {
        flags[v] = 1;
        ++got;
      }
    }
    ++trials;
    int64_t c = 0;
    for (uint64_t v = 0; v < k_all; ++v) {
      c += flags[v];
      const uint64_t k = v + 1;
      if (!(aql_low(k) < c && c < aql_high(k) && k < k_all)) break;
    }
    ++d[static_cast<std::size_t>(c)];
  }
}

inline ResultList aql(const CurrentSequence& seq, const AqlParams& prm) {
  ResultList out;
  const uint64_t n = seq.bits();
  for (int64_t s = prm.smin; s <= prm.smax; s = sweep_next(s, prm.sstp)) {
    const int64_t h = aql_high(uint64_t{1} << s);
    for (int64_t m = prm.mmin; m <= prm.mmax; m = sweep_next(m, prm.mstp)) {
      const int64_t b = std::min(h, m);
      const std::vector<double> p = aql_exit_distribution(static_cast<int>(s), b);
      const double v = static_cast<double>(n / static_cast<uint64_t>(b * s));
      int cells = 0;
      double run = 0;
      for (int64_t c = b; c >= 0; --c) {
        run += v * p[c];
        if (run >= 5) {
          ++cells;
          run = 0;
        }
      }
      if (p[0] < 0.6 && cells >= 2) {
        uint64_t trials = 0;
        const std::vector<uint64_t> d = aql_trials(seq, static_cast<int>(s), b, trials);
        // Cells closed where the expected trial count reaches 5 expected stops.
        double reads = 0;
        for (int64_t j = 0; j < b; ++j) reads += std::pow(2.0, s) / (std::pow(2.0, s) - j);
        const double planned = static_cast<double>((n - 1) / static_cast<uint64_t>(s)) / reads;
        int groups = 0;
        double x = 0, f = 0, e = 0, o = 0;
        for (int64_t c = b; c >= 0; --c) {
          f += planned * p[c];
          e += static_cast<double>(trials) * p[c];
          o += static_cast<double>(d[c]);
          if (f >= 5) {
            ++groups;
            x += (o - e) * (o - e) / e;
            f = 0;
            e = 0;
            o = 0;
          }
        }
        char label[48];
        std::snprintf(label, sizeof label, "AQL %d_%d %d", static_cast<int>(s),
                      static_cast<int>(b), groups);
        out.add(label, gamma_q((groups - 1) / 2.0, x / 2.0));
      }
      if (b >= h) break;
    }
  }
  return out;
}

}  // namespace zorvalin::entropy_reference
