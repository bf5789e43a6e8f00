// Exact laws of multinomial statistics and their randomised p-values, against laws worked out by
// hand, and their uniformity where the chi-square law's p-values come in lumps.
#include "stats/exact_law.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "stats/goodness_of_fit.h"
#include "stats/tail_functions.h"

namespace zorvalin {
namespace {

TEST(RandomisedBinomial, HandWorkedLaws) {
  // Four fair trials: P(C = k) = 1, 4, 6, 4, 1 sixteenths, distances from 2: 2, 1, 0, 1, 2.
  struct Case {
    uint64_t observed;
    double greater, equal;
  };
  const Case cases[] = {{0, 0.0, 2.0 / 16}, {1, 2.0 / 16, 8.0 / 16}, {2, 10.0 / 16, 6.0 / 16}, {4, 0.0, 2.0 / 16}};
  for (const Case& c : cases) {
    for (const double v : {0.0, 0.25, 0.999}) {
      EXPECT_NEAR(randomised_binomial_pvalue(4, c.observed, 0.5, v), c.greater + v * c.equal, 1e-15)
          << c.observed << " " << v;
    }
  }
  // Three trials with p = 1/3: mean 1; P = 8, 12, 6, 1 twenty-sevenths at distances 1, 0, 1, 2.
  EXPECT_NEAR(randomised_binomial_pvalue(3, 0, 1.0 / 3, 0.5), 1.0 / 27 + 0.5 * 14.0 / 27, 1e-15);
  EXPECT_NEAR(randomised_binomial_pvalue(3, 3, 1.0 / 3, 0.0), 0.0, 1e-15);
}

// Binomial counts of 40 trials judged by the one-degree-of-freedom chi-square take a few dozen
// values: KS sees the lumps at 20,000 counts. The randomised exact p-values are uniform.
TEST(RandomisedBinomial, UniformWhereTheChiSquareIsLumpy) {
  std::mt19937_64 rng(7);
  std::binomial_distribution<uint64_t> count(40, 0.3);
  std::uniform_real_distribution<double> uniform(0.0, 1.0);
  std::vector<double> exact, chi_square;
  for (int i = 0; i < 20000; ++i) {
    const uint64_t c = count(rng);
    exact.push_back(randomised_binomial_pvalue(40, c, 0.3, uniform(rng)));
    const double d = static_cast<double>(c) - 12.0;
    chi_square.push_back(chi2_pvalue(d * d / 12.0 + d * d / 28.0, 1));
  }
  std::sort(exact.begin(), exact.end());
  std::sort(chi_square.begin(), chi_square.end());
  EXPECT_GT(ks_uniform_pvalue(exact), 1e-3);
  EXPECT_GT(ad_uniform_pvalue(exact), 1e-3);
  EXPECT_LT(ks_uniform_pvalue(chi_square), 1e-6);
}

TEST(MultinomialLaw, HandWorkedLawOfTwoTrialsOverThreeClasses) {
  // Probabilities 1/2, 1/4, 1/4 and expected counts 1, 1/2, 1/2: the chi-square is 1 for (1,1,0)
  // and (1,0,1) (probability 1/2), 2 for (2,0,0) and (0,1,1) (3/8), 6 for (0,2,0) and (0,0,2)
  // (1/8).
  const std::vector<double> probabilities{0.5, 0.25, 0.25};
  const auto chi_square = [&](std::span<const uint64_t> counts) {
    double x = 0;
    for (std::size_t i = 0; i < counts.size(); ++i) {
      const double e = 2 * probabilities[i];
      x += (static_cast<double>(counts[i]) - e) * (static_cast<double>(counts[i]) - e) / e;
    }
    return x;
  };
  MultinomialLaw law;
  ASSERT_TRUE(law.build(2, probabilities, chi_square, 100));
  EXPECT_NEAR(law.randomised_pvalue(1.0, 0.0), 0.5, 1e-15);
  EXPECT_NEAR(law.randomised_pvalue(1.0, 1.0), 1.0, 1e-15);
  EXPECT_NEAR(law.randomised_pvalue(2.0, 0.5), 0.125 + 0.5 * 0.375, 1e-15);
  EXPECT_NEAR(law.randomised_pvalue(6.0, 0.3), 0.3 * 0.125, 1e-15);
  EXPECT_NEAR(law.randomised_pvalue(1.5, 0.7), 0.5, 1e-15);   // between values: no lump
  EXPECT_EQ(law.randomised_pvalue(7.0, 0.7), 0.0);
  // Too many outcomes: 1000 trials over these classes have counts' windows of 254 and 220 values.
  EXPECT_FALSE(law.build(1000, probabilities, chi_square, 50000));
  EXPECT_FALSE(law.built());
}

// The enumeration agrees with a binomial count's law (two classes) for every outcome.
TEST(MultinomialLaw, TwoClassesAreTheBinomialLaw) {
  const std::vector<double> probabilities{0.3, 0.7};
  const auto distance = [](std::span<const uint64_t> counts) { return std::fabs(static_cast<double>(counts[0]) - 9.0); };
  MultinomialLaw law;
  ASSERT_TRUE(law.build(30, probabilities, distance, 100));
  for (uint64_t c = 0; c <= 30; ++c)
    for (const double v : {0.0, 0.6})
      EXPECT_NEAR(law.randomised_pvalue(std::fabs(static_cast<double>(c) - 9.0), v),
                  randomised_binomial_pvalue(30, c, 0.3, v), 1e-12) << c;
}

TEST(IidSumLaw, HandWorkedSumOfThreeTerms) {
  // A term of 0 (1/2), 1 (1/4) or 4 (1/4), three times: the sum's 20 outcomes in 10 values.
  // P(X = 0) = 1/8; P(X = 1) = 3/32; P(X = 2) = 3/64; P(X = 3) = 1/64; P(X = 4) = 3/32;
  // P(X = 5) = 6/64 (4+1+0 in six orders); P(X = 6) = 3/64 (4+1+1); P(X = 8) = 3/64 (4+4+0);
  // P(X = 9) = 3/64 (4+4+1); P(X = 12) = 1/64 - checked against a triple loop.
  const std::vector<double> values{0.0, 1.0, 4.0}, probabilities{0.5, 0.25, 0.25};
  IidSumLaw law;
  ASSERT_TRUE(law.build(values, probabilities, 3, 1000));
  for (const double x : {0.0, 1.0, 2.0, 3.0, 4.0, 5.0, 6.0, 8.0, 9.0, 12.0, 7.0, 13.0}) {
    double greater = 0, equal = 0;
    for (std::size_t a = 0; a < 3; ++a)
      for (std::size_t b = 0; b < 3; ++b)
        for (std::size_t c = 0; c < 3; ++c) {
          const double sum = values[a] + values[b] + values[c];
          const double p = probabilities[a] * probabilities[b] * probabilities[c];
          if (sum > x) greater += p;
          else if (sum == x) equal += p;
        }
    for (const double v : {0.0, 0.25, 1.0})
      EXPECT_NEAR(law.randomised_pvalue(x, v), greater + v * equal, 1e-15) << x << " " << v;
  }
  EXPECT_NEAR(law.randomised_pvalue(12.0, 1.0), 1.0 / 64, 1e-15);
  // 3 values over 5 terms make C(7, 5) = 21 sums at most: refused below that.
  EXPECT_FALSE(law.build(values, probabilities, 5, 20));
  EXPECT_FALSE(law.built());
  EXPECT_TRUE(law.build(values, probabilities, 5, 63));
}

TEST(RandomisationUniform, ReproducibleAndDistinctPerSequenceAndLabel) {
  const double a = randomisation_uniform(17, "Rank 32x32");
  EXPECT_EQ(a, randomisation_uniform(17, "Rank 32x32"));
  EXPECT_NE(a, randomisation_uniform(18, "Rank 32x32"));
  EXPECT_NE(a, randomisation_uniform(17, "Rank 16x15"));
  std::vector<double> draws;
  for (uint64_t s = 1; s <= 5000; ++s) draws.push_back(randomisation_uniform(s, "Runs up 24_2"));
  std::sort(draws.begin(), draws.end());
  EXPECT_GE(draws.front(), 0.0);
  EXPECT_LT(draws.back(), 1.0);
  EXPECT_GT(ks_uniform_pvalue(draws), 1e-3);
}

}  // namespace
}  // namespace zorvalin
