// Plain, slow references for the random walk tests: every walk stepped bit by bit straight from
// the definitions, lattice walks decoded pair by pair, and the end-point laws by direct
// recursion over the lattice. They share no code with battery/random_walk_*.cpp except the
// expected cell counts of RW1D (RW1D::cells, checked against full enumeration), walk2d_end_prob
// (checked against the lattice recursion) and the pooled chi-square.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "battery/random_walk_tests.h"
#include "core/current_sequence.h"
#include "core/result_list.h"
#include "core/run_config.h"
#include "core/sweep_range.h"
#include "stats/tail_functions.h"

namespace zorvalin::random_walk_reference {

inline bool bit(const CurrentSequence& seq, uint64_t i) { return (seq.words()[i / 32] >> (i % 32)) & 1u; }

// The six values of the walk whose steps are +1 for bits[i] = 1, -1 otherwise, by definition.
inline RW1D::WalkValues walk(const std::vector<uint8_t>& bits, int64_t k) {
  const int L = static_cast<int>(bits.size());
  int s = 0, passage = 0, changes = 0, up = 0, positive_odd = 0, zeros = 0, max = 0;
  int previous_odd = 0;   // the previous odd-time height; 0 before the first
  for (int t = 1; t <= L; ++t) {
    const bool one = bits[static_cast<std::size_t>(t - 1)] != 0;
    s += one ? 1 : -1;
    up += one ? 1 : 0;
    if (passage == 0 && s == k) passage = t;
    if (s == 0) ++zeros;
    if (s > max) max = s;
    if (t % 2 == 1) {
      if (s > 0) ++positive_odd;
      if (previous_odd != 0 && (previous_odd > 0) != (s > 0)) ++changes;
      previous_odd = s;
    }
  }
  return {passage, changes, up, 2 * positive_odd, zeros, max};
}

// RW1D for one sequence, with the lengths the test object chose.
inline ResultList rw1d(const CurrentSequence& seq, const LogFactorials& lf,
                       const std::vector<RW1D::Length>& lengths, int sk) {
  ResultList out;
  const uint64_t n = seq.bits();
  std::vector<RW1D::Cell> cells;
  for (const RW1D::Length& length : lengths) {
    const int L = length.L;
    const uint64_t W = n / static_cast<uint64_t>(L);
    const int64_t k = sk < 0 ? int64_t{L} + sk : sk;
    std::vector<std::map<int, double>> counts(RW1D::kStatistics);
    for (uint64_t w = 0; w < W; ++w) {
      std::vector<uint8_t> bits(static_cast<std::size_t>(L));
      for (int i = 0; i < L; ++i) bits[static_cast<std::size_t>(i)] = bit(seq, w * L + i);
      const RW1D::WalkValues v = walk(bits, k);
      for (int stat = 0; stat < RW1D::kStatistics; ++stat) counts[stat][v[stat]] += 1;
    }
    for (int stat = 0; stat < RW1D::kStatistics; ++stat) {
      if ((length.mask & (1u << stat)) == 0) continue;
      RW1D::cells(lf, stat, L, W, k, cells);
      PooledChiSquare pooled;
      std::vector<double> classes;
      for (const RW1D::Cell& c : cells) {
        pooled.add(c.expected, counts[stat][c.value]);
        classes.push_back(c.expected);
      }
      char label[32];
      std::snprintf(label, sizeof label, RW1D::kLabels[stat], L);
      // Over few walks: the multinomial law of the pooled cells, randomised, where it can be
      // enumerated within the test's bound.
      const std::vector<double> pooled_expected = pooled_cell_expectations(classes);
      std::vector<double> probabilities;
      for (const double e : pooled_expected) probabilities.push_back(e / static_cast<double>(W));
      MultinomialLaw law;
      const bool exact = law.build(W, probabilities, [&](std::span<const uint64_t> o) {
        double x = 0;
        for (std::size_t j = 0; j < pooled_expected.size(); ++j)
          x += (static_cast<double>(o[j]) - pooled_expected[j]) * (static_cast<double>(o[j]) - pooled_expected[j]) /
               pooled_expected[j];
        return x;
      }, RW1D::kMaxLawOutcomes);
      out.add(label, exact ? law.randomised_pvalue(pooled.statistic(), randomisation_uniform(seq.number(), label))
                           : pooled.multinomial_pvalue_or_short());
    }
  }
  return out;
}

// P(s-step lattice walk ends at (x, y)) for |x|, |y| <= s by stepping the whole distribution:
// probs[s][(x + S) * (2S + 1) + y + S], S = s_max.
inline std::vector<std::vector<double>> lattice_law(int s_max) {
  const int side = 2 * s_max + 1;
  std::vector<std::vector<double>> probs(static_cast<std::size_t>(s_max) + 1,
                                         std::vector<double>(static_cast<std::size_t>(side) * side, 0.0));
  auto idx = [&](int x, int y) { return static_cast<std::size_t>(x + s_max) * side + (y + s_max); };
  probs[0][idx(0, 0)] = 1.0;
  for (int s = 1; s <= s_max; ++s)
    for (int x = -s; x <= s; ++x)
      for (int y = -s; y <= s; ++y) {
        double p = 0;
        const int dx[4] = {-1, 1, 0, 0}, dy[4] = {0, 0, 1, -1};
        for (int d = 0; d < 4; ++d) {
          const int px = x - dx[d], py = y - dy[d];
          if (std::abs(px) <= s - 1 && std::abs(py) <= s - 1) p += probs[s - 1][idx(px, py)];
        }
        probs[s][idx(x, y)] = p / 4;
      }
  return probs;
}

// The step of a bit pair (b, b'): 2b + b' = 0, 1, 2, 3 moves x - 1, x + 1, y + 1, y - 1.
inline void step(const CurrentSequence& seq, uint64_t pos, int& x, int& y) {
  const int v = 2 * bit(seq, pos) + bit(seq, pos + 1);
  if (v == 0) --x;
  if (v == 1) ++x;
  if (v == 2) ++y;
  if (v == 3) --y;
}

// The end points of RW2D_rnd's walks for K, stepped pair by pair.
inline std::vector<std::pair<int, int>> random_walk_ends(const CurrentSequence& seq, int K) {
  std::vector<std::pair<int, int>> ends;
  const uint64_t n = seq.bits();
  uint64_t pos = 0;
  do {
    uint64_t s = 0;
    for (int i = 0; i < 2 * K; ++i) s = 2 * s + bit(seq, pos + i);
    pos += 2 * K;
    if (pos + 2 * s >= n) break;
    int x = 0, y = 0;
    for (uint64_t j = 0; j < s; ++j) step(seq, pos + 2 * j, x, y);
    pos += 2 * s;
    ends.emplace_back(x, y);
  } while (pos + 2 * K < n);
  return ends;
}

// RW2D for one sequence given L_fix and the tables the test object read.
inline ResultList rw2d(const CurrentSequence& seq, const LogFactorials& lf, int fixed,
                       const std::vector<RW2D::EndTable>& tables) {
  ResultList out;
  const uint64_t n = seq.bits();
  {
    const uint64_t W = n / 2 / static_cast<uint64_t>(fixed);
    std::map<std::pair<int, int>, double> counts;
    for (uint64_t w = 0; w < W; ++w) {
      int x = 0, y = 0;
      for (int j = 0; j < fixed; ++j) step(seq, 2 * fixed * w + 2 * j, x, y);
      counts[{x, y}] += 1;
    }
    PooledChiSquare pooled;
    for (int x = -fixed; x <= fixed; ++x)
      for (int y = -fixed + (x & 1); y <= fixed; y += 2)
        pooled.add(static_cast<double>(W) * walk2d_end_prob(lf, fixed, x, y), counts[{x, y}]);
    out.add("RW2D_fix " + std::to_string(fixed), pooled.multinomial_pvalue_or_short());
  }
  for (const RW2D::EndTable& t : tables) {
    const auto ends = random_walk_ends(seq, t.K);
    std::map<std::pair<int, int>, double> counts;
    for (const auto& e : ends) counts[e] += 1;
    PooledChiSquare pooled;
    for (int x = -t.X; x <= t.X; ++x) {
      const int a = std::abs(x), m = t.m[static_cast<std::size_t>(a)];
      for (int y = -(m - 1); y <= m - 1; ++y)
        pooled.add(static_cast<double>(ends.size()) * t.p[t.offset[static_cast<std::size_t>(a)] + std::abs(y)],
                   counts[{x, y}]);
    }
    out.add("RW2D_rnd " + std::to_string(t.K), pooled.pvalue_or_short());
  }
  return out;
}

// RWDST for one sequence.
inline ResultList rwdst(const CurrentSequence& seq, const LogFactorials& lf, int L) {
  ResultList out;
  if (L == 0) return out;
  const uint64_t W = seq.bits() / static_cast<uint64_t>(L);
  std::map<int, double> counts;
  for (uint64_t w = 0; w < W; ++w) {
    int s = 0;
    for (int i = 0; i < L; ++i) s += bit(seq, w * L + i) ? 1 : -1;
    counts[s] += 1;
  }
  PooledChiSquare pooled;
  for (int s = L; s >= 0; s -= 2) pooled.add(static_cast<double>(W) * walk_end_prob(lf, L, s), counts[s]);
  for (int s = -L; s <= -2; s += 2) pooled.add(static_cast<double>(W) * walk_end_prob(lf, L, s), counts[s]);
  out.add("RW_dst " + std::to_string(L), pooled.multinomial_pvalue_or_short());
  return out;
}

}  // namespace zorvalin::random_walk_reference
