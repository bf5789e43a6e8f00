// Pearson's chi-square over pooled cells: its exact variance for multinomial counts, checked by
// enumerating every outcome of a few trials.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <vector>

#include "stats/pooled_chi_square.h"

namespace zorvalin {
namespace {

struct Moments {
  double mean = 0.0, variance = 0.0;
};

// Mean and variance of X = sum (o - e)^2 / e over every outcome of `trials` trials over cells
// of these probabilities, each outcome weighted by its multinomial probability.
Moments enumerated_moments(int trials, const std::vector<double>& probabilities) {
  const std::size_t k = probabilities.size();
  std::vector<int> counts(k, 0);
  double sum = 0.0, sum_squares = 0.0, total = 0.0;
  std::function<void(std::size_t, int, double)> visit = [&](std::size_t cell, int left,
                                                             double log_mass) {
    if (cell + 1 == k) {
      counts[cell] = left;
      log_mass += left * std::log(probabilities[cell]) - std::lgamma(left + 1.0);
      const double mass = std::exp(std::lgamma(trials + 1.0) + log_mass);
      double x = 0.0;
      for (std::size_t j = 0; j < k; ++j) {
        const double e = trials * probabilities[j];
        x += (counts[j] - e) * (counts[j] - e) / e;
      }
      sum += mass * x;
      sum_squares += mass * x * x;
      total += mass;
      return;
    }
    for (int c = 0; c <= left; ++c) {
      counts[cell] = c;
      visit(cell + 1, left - c, log_mass + c * std::log(probabilities[cell]) - std::lgamma(c + 1.0));
    }
  };
  visit(0, trials, 0.0);
  Moments m;
  m.mean = sum / total;
  m.variance = sum_squares / total - m.mean * m.mean;
  return m;
}

TEST(PooledChiSquare, MultinomialVarianceIsTheEnumeratedOne) {
  struct Case {
    int trials;
    std::vector<double> classes;      // class probabilities, in pooling order
    std::vector<double> cells;        // the cells they pool into at a least expectation of 5
  };
  const Case cases[] = {
      {12, {0.5, 0.3, 0.2}, {0.5, 0.5}},                       // 6 | 3.6 + 2.4
      {30, {0.4, 0.3, 0.15, 0.1, 0.05}, {0.4, 0.3, 0.3}},      // 12 | 9 | 4.5 + 3, and 1.5 joins it
      {40, {0.25, 0.25, 0.25, 0.25}, {0.25, 0.25, 0.25, 0.25}},
      {25, {0.6, 0.2, 0.1, 0.06, 0.04}, {0.6, 0.2, 0.2}},      // 15 | 5 | 2.5 + 1.5 + 1
  };
  for (const Case& c : cases) {
    PooledChiSquare pooled;
    for (const double p : c.classes) pooled.add(c.trials * p, 0.0);
    ASSERT_EQ(pooled.cells(), static_cast<int>(c.cells.size()));
    const Moments exact = enumerated_moments(c.trials, c.cells);
    EXPECT_NEAR(exact.mean, pooled.cells() - 1.0, 1e-9) << c.trials;
    EXPECT_NEAR(pooled.multinomial_variance(), exact.variance, 1e-9 * exact.variance) << c.trials;
  }
}

TEST(PooledChiSquare, MultinomialPValueIsShortWithoutTwoCellsAndChiSquareWithManyTrials) {
  PooledChiSquare one;
  one.add(3.0, 3.0);
  one.add(3.0, 1.0);
  EXPECT_EQ(one.multinomial_pvalue_or_short(), kShortMarker);

  // With a million trials in three cells the correction is negligible.
  PooledChiSquare many;
  many.add(5e5, 5e5 + 900);
  many.add(3e5, 3e5 - 500);
  many.add(2e5, 2e5 - 400);
  EXPECT_NEAR(many.multinomial_pvalue_or_short(), many.pvalue(), 1e-4 * many.pvalue());
}

}  // namespace
}  // namespace zorvalin
