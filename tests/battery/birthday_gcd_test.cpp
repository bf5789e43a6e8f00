// Birthday spacings and GCD: the radix-sorted sample against comparison sorts, the expected
// counts and the lower-tail p-value, the exact length a sequence needs, the GCD's Euclid steps,
// its zero-word margin and running out of words, its expectations, a strong source passing and
// RANDU failing both tests. The full-size runs are skipped in sanitizer builds, where the same
// code is tested on smaller inputs.
#include <gtest/gtest.h>

#include <cmath>
#include <numeric>
#include <vector>

#include "battery/number_tests.h"
#include "stats/tail_functions.h"
#include "tests/battery/battery_fixture.h"
#include "tests/battery/number_references.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define ZORVALIN_SANITIZED 1
#else
#define ZORVALIN_SANITIZED 0
#endif

namespace zorvalin {
namespace {

using namespace battery_test;

// RANDU: x <- 65539 x mod 2^31, its 31-bit state as the word.
struct Randu {
  uint32_t x = 1;
  uint32_t next() { return x = static_cast<uint32_t>((65539ull * x) & 0x7FFFFFFFu); }
};

TEST(BirthdaySpacings, RadixSortedSampleEqualsComparisonSorts) {
  Xoshiro256 rng(1);
  std::vector<uint32_t> words(4096), sorted(4096), scratch(4096);
  for (int sample = 0; sample < 200; ++sample) {
    // Narrow ranges make equal spacings (and equal words) common.
    const int shift = sample % 8 * 2;
    for (uint32_t& w : words) w = static_cast<uint32_t>(rng.next()) >> shift;
    ASSERT_EQ(BDAY::equal_spacings(words.data(), sorted.data(), scratch.data()),
              number_reference::birthday_equal_spacings(words.data()));
  }
  // 0, 1, ..., 4095 in any order: 4095 spacings of 1, so 4094 equal to their predecessor.
  std::iota(words.begin(), words.end(), 0u);
  std::reverse(words.begin(), words.end());
  EXPECT_EQ(BDAY::equal_spacings(words.data(), sorted.data(), scratch.data()), 4094);
}

TEST(BirthdaySpacings, ExpectedCountsAndLowerTailPvalue) {
  const std::array<double, 11> e = BDAY::expected_counts();
  // Poisson(4) times 500; the last class is 500 P(J >= 10).
  double below = 0;
  for (int k = 0; k < 10; ++k) {
    const double want = 500 * std::exp(-4.0 + k * std::log(4.0) - std::lgamma(k + 1.0));
    EXPECT_NEAR(e[k], want, 1e-12 * want) << k;
    below += want / 500;
  }
  EXPECT_NEAR(e[10], 500 * (1 - below), 1e-6);
  // The p-value is P(chi2_10 <= X): near 0 for a perfect fit, near 1 for a bad one.
  std::array<uint64_t, 11> counts{};
  for (int k = 0; k <= 10; ++k) counts[k] = static_cast<uint64_t>(std::llround(e[k]));
  double x = 0;
  for (int k = 0; k <= 10; ++k) x += (counts[k] - e[k]) * (counts[k] - e[k]) / e[k];
  EXPECT_NEAR(BDAY::pvalue(counts), gamma_p(5.0, x / 2), 1e-15);
  EXPECT_LT(BDAY::pvalue(counts), 1e-4);
  std::array<uint64_t, 11> skewed{};
  skewed[10] = 500;
  EXPECT_EQ(BDAY::pvalue(skewed), 1.0);
}

TEST(BirthdaySpacings, NeedsExactly65536000Bits) {
  if (ZORVALIN_SANITIZED) GTEST_SKIP() << "full-size sequence; the parts are tested above";
  BatteryHarness h;
  Xoshiro256 rng(4);
  h.fill_random(65536000, rng);
  const ResultList r = h.run<BDAY>();
  ASSERT_EQ(r.labels, std::vector<std::string>{"Bday"});
  EXPECT_GT(r.pvalues[0], 1e-4);
  EXPECT_LT(r.pvalues[0], 1 - 1e-4);
  h.fill_random(65536000 - 1, rng);
  EXPECT_EQ(h.run<BDAY>().size(), 0u);
  // RANDU's spacings repeat far too often: a bad fit, so a p-value at the top.
  Randu randu;
  h.fill_words(65536000, [&](std::size_t) { return randu.next(); });
  const ResultList bad = h.run<BDAY>();
  ASSERT_EQ(bad.size(), 1u);
  EXPECT_GT(bad.pvalues[0], 1 - 1e-6);
}

TEST(BirthdaySpacings, PvaluesAreUniformOnAStrongSource) {
  // The counting and the p-value of whole runs, on samples drawn straight from the generator.
  Xoshiro256 rng(9);
  const int runs = ZORVALIN_SANITIZED ? 8 : 60;
  std::vector<uint32_t> words(4096), sorted(4096), scratch(4096);
  std::vector<double> p;
  for (int run = 0; run < runs; ++run) {
    std::array<uint64_t, 11> counts{};
    for (int s = 0; s < BDAY::kSamples; ++s) {
      for (uint32_t& w : words) w = static_cast<uint32_t>(rng.next() >> 32);
      ++counts[std::min(BDAY::equal_spacings(words.data(), sorted.data(), scratch.data()), 10)];
    }
    p.push_back(BDAY::pvalue(counts));
  }
  if (!ZORVALIN_SANITIZED) {
    EXPECT_GT(battery_test::ks_uniform_pvalue(p), 1e-3);
  }
}

TEST(Gcd, EuclidStepsAndDivisors) {
  struct Case {
    std::vector<uint32_t> words;
    int steps_class;
    uint32_t divisor_class;
  };
  const Case cases[] = {
      {{3, 5}, 4, 1},                  // u < v: the first step swaps them and counts
      {{5, 3}, 3, 1},                  // 5 % 3, 3 % 2, 2 % 1: three steps
      {{12, 4}, 3, 4},                 // one step, counted as 3 or fewer
      {{700, 350}, 3, 100},            // divisors of 100 and more share a class
      {{0xFFFFFFFF, 0xFFFFFFFF}, 3, 100},
      {{2971215073u, 1836311903u}, 35, 1},   // consecutive Fibonacci numbers: 45 steps
  };
  for (const Case& c : cases) {
    GCD::Counts counts;
    GCD::count(c.words.data(), c.words.size(), 1, counts);
    EXPECT_EQ(counts.pairs, 1u);
    EXPECT_EQ(counts.steps[static_cast<std::size_t>(c.steps_class)], 1u) << c.words[0];
    EXPECT_EQ(counts.divisors[c.divisor_class], 1u) << c.words[0];
  }
}

TEST(Gcd, ZeroWordsUseUpTheMarginAndRunningOutStops) {
  struct Case {
    std::vector<uint32_t> words;
    uint64_t pairs_wanted, pairs_used;
  };
  std::vector<uint32_t> twenty(20, 7), zero_at_7 = twenty, twenty_one = twenty;
  zero_at_7[7] = 0;
  twenty_one.push_back(9);
  twenty_one[7] = 0;
  const Case cases[] = {
      {twenty, 10, 10},       // exactly 2 pairs' worth of words
      {zero_at_7, 10, 3},     // pair 4 skipped the zero: 2 * 4 + 11 < 20, not used
      {twenty_one, 10, 10},   // one spare word absorbs the zero
      {{6, 4, 0, 0}, 2, 1},   // pair 2 finds no non-zero word
      {{6, 4, 0, 5}, 2, 1},
  };
  for (const Case& c : cases) {
    GCD::Counts counts;
    GCD::count(c.words.data(), c.words.size(), c.pairs_wanted, counts);
    EXPECT_EQ(counts.pairs, c.pairs_used) << c.words.size();
  }
}

TEST(Gcd, ExpectationsCoverTenMillionPairs) {
  double steps = 0;
  for (int k = 3; k <= 35; ++k) steps += GCD::step_probabilities()[static_cast<std::size_t>(k)];
  EXPECT_NEAR(steps, 1e10, 1e3);
  double divisors = 61097.691;
  for (int g = 1; g < 100; ++g) divisors += 6079271.000000001 / (g * g);
  EXPECT_NEAR(divisors, 1e7, 0.05);
  // 6 / pi^2 of the pairs are coprime.
  EXPECT_NEAR(6079271.000000001, 1e7 * 6 / (M_PI * M_PI), 0.02);
}

TEST(Gcd, FullSizeStrongSourcePassesRanduFailsAndOneZeroStops) {
  if (ZORVALIN_SANITIZED) GTEST_SKIP() << "10^7 Euclid runs; the parts are tested above";
  BatteryHarness h;
  Xoshiro256 rng(6);
  h.fill_random(32 * 20000000u, rng);
  const ResultList good = h.run<GCD>();
  ASSERT_EQ(good.labels, (std::vector<std::string>{"GCD stp", "GCD dst"}));
  EXPECT_GT(good.pvalues[0], 1e-4);
  EXPECT_GT(good.pvalues[1], 1e-4);
  h.fill_random(32 * 20000000u - 1, rng);
  EXPECT_EQ(h.run<GCD>().size(), 0u);
  Randu randu;
  h.fill_words(32 * 20000000u, [&](std::size_t) { return randu.next(); });
  EXPECT_TRUE(battery_test::rejects(battery_test::smallest(h.run<GCD>())));
  // One zero word in exactly 20,000,000: drawing stops at the pair that skipped it.
  h.fill_random(32 * 20000000u, rng);
  for (std::size_t w = 0; w < 20000000u; ++w)
    if (h.sequence.words()[w] == 0) h.sequence.words()[w] = 1;
  h.sequence.words()[1001] = 0;
  GCD::Counts counts;
  GCD::count(h.sequence.words(), 20000000u, GCD::kPairs, counts);
  EXPECT_EQ(counts.pairs, 500u);   // pair 501 reads words 1000, 1002
}

}  // namespace
}  // namespace zorvalin
