// Tests of the goodness-of-fit statistics against independent evidence: statistics computed by
// hand for small samples, samples built to have a chosen statistic, published and simulated
// quantiles of the null distributions, the rate of small p-values on samples from a strong
// generator, and std::sort for the sort.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

#include "stats/goodness_of_fit.h"
#include "stats/tail_functions.h"
#include "stats/unsorted_normal_ks.h"

namespace zorvalin {
namespace {

// splitmix64: a strong 64-bit generator, enough to stand for "uniform" input here.
class SplitMix64 {
 public:
  explicit SplitMix64(std::uint64_t seed) : state_(seed) {}
  std::uint64_t next() {
    std::uint64_t z = (state_ += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
  }
  double uniform() { return static_cast<double>(next() >> 11) * 0x1p-53; }  // [0, 1)
  // Box-Muller; 1 - uniform() is in (0, 1], so the logarithm is finite.
  double normal() {
    const double r = std::sqrt(-2.0 * std::log(1.0 - uniform()));
    return r * std::cos(2.0 * std::numbers::pi * uniform());
  }

 private:
  std::uint64_t state_;
};

std::vector<double> uniform_sample(SplitMix64& rng, int n, double scale = 1.0) {
  std::vector<double> u(static_cast<std::size_t>(n));
  for (double& x : u) x = scale * rng.uniform();
  return u;
}

std::vector<double> normal_sample(SplitMix64& rng, int n, double mean = 0.0, double sd = 1.0) {
  std::vector<double> z(static_cast<std::size_t>(n));
  for (double& x : z) x = mean + sd * rng.normal();
  return z;
}

std::vector<double> sorted_copy(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v;
}

// Kolmogorov-Smirnov lambda with Stephens' correction, for hand-computed D.
double stephens_lambda(double n, double d) {
  return (std::sqrt(n) + 0.12 + 0.11 / std::sqrt(n)) * d;
}

// ---------------------------------------------------------------------------------------------
// Calibration on a strong generator: 2000 samples of 50 values. Under the null hypothesis the
// number of p-values below 0.05 is Binomial(2000, 0.05): mean 100, sd 9.75; below 0.5 it is
// Binomial(2000, 0.5): mean 1000, sd 22.4. The bands are 4.5 sd wide, which also absorbs the
// tail approximations' error (at most 0.01 in p, i.e. 20 counts, near the median).

constexpr int kReps = 2000;
constexpr int kSampleSize = 50;

struct RejectionCounts {
  int below_005 = 0;
  int below_05 = 0;
};

template <typename PvalueOfSample>
RejectionCounts count_small_pvalues(std::uint64_t seed, PvalueOfSample pvalue_of_sample) {
  SplitMix64 rng(seed);
  RejectionCounts counts;
  for (int r = 0; r < kReps; ++r) {
    const double p = pvalue_of_sample(rng);
    EXPECT_GE(p, 0.0);
    EXPECT_LE(p, 1.0);
    if (p < 0.05) ++counts.below_005;
    if (p < 0.5) ++counts.below_05;
  }
  return counts;
}

void expect_null_rates(const RejectionCounts& c) {
  EXPECT_GE(c.below_005, 56);
  EXPECT_LE(c.below_005, 144);
  EXPECT_GE(c.below_05, 899);
  EXPECT_LE(c.below_05, 1101);
}

// ---------------------------------------------------------------------------------------------
// sort_ascending

enum class Shape { kRandom, kSorted, kReversed, kConstant, kTwoValues, kOrganPipe, kFewDistinct };

std::vector<double> make_array(Shape shape, int n, SplitMix64& rng) {
  std::vector<double> v(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    double& x = v[static_cast<std::size_t>(i)];
    switch (shape) {
      case Shape::kRandom: x = rng.normal(); break;
      case Shape::kSorted: x = i; break;
      case Shape::kReversed: x = n - i; break;
      case Shape::kConstant: x = 0.25; break;
      case Shape::kTwoValues: x = (rng.next() & 1) ? 1.0 : -1.0; break;
      case Shape::kOrganPipe: x = std::min(i, n - 1 - i); break;
      case Shape::kFewDistinct: x = static_cast<double>(rng.next() % 5); break;
    }
  }
  return v;
}

TEST(SortAscending, MatchesStdSortOnEveryShapeAndSize) {
  SplitMix64 rng(1);
  for (Shape shape : {Shape::kRandom, Shape::kSorted, Shape::kReversed, Shape::kConstant,
                      Shape::kTwoValues, Shape::kOrganPipe, Shape::kFewDistinct}) {
    for (int n : {0, 1, 2, 3, 4, 7, 16, 17, 100, 1001, 65536}) {
      std::vector<double> v = make_array(shape, n, rng);
      const std::vector<double> expected = sorted_copy(v);
      sort_ascending(v);
      EXPECT_EQ(v, expected) << "shape " << static_cast<int>(shape) << " n=" << n;
    }
  }
}

TEST(SortAscending, SortsOnlyTheInclusiveRange) {
  SplitMix64 rng(2);
  std::vector<double> v = make_array(Shape::kRandom, 200, rng);
  std::vector<double> expected = v;
  std::sort(expected.begin() + 37, expected.begin() + 151);  // elements 37..150
  sort_ascending(v, 37, 150);
  EXPECT_EQ(v, expected);

  const std::vector<double> before = v;
  sort_ascending(v, 120, 120);  // one element
  sort_ascending(v, 90, 89);    // empty range
  EXPECT_EQ(v, before);
}

// A million elements of each shape that breaks naive quicksorts: sorted, reversed and constant
// input defeat a first-element pivot or a partition that does not stop on equal keys; organ pipes
// defeat the middle pivot itself (a plain middle-pivot quicksort needs about 3 minutes for this
// one). Quadratic time would take minutes and unbounded recursion would overflow the stack; an
// n log n sort takes well under a second even with sanitizers, so 10 s per array is generous.
TEST(SortAscending, MillionElementArraysInNLogNTime) {
  SplitMix64 rng(3);
  for (Shape shape : {Shape::kSorted, Shape::kReversed, Shape::kConstant, Shape::kTwoValues,
                      Shape::kOrganPipe, Shape::kRandom}) {
    std::vector<double> v = make_array(shape, 1'000'000, rng);
    const std::vector<double> expected = sorted_copy(v);
    const auto start = std::chrono::steady_clock::now();
    sort_ascending(v);
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(v, expected) << "shape " << static_cast<int>(shape);
    EXPECT_LT(elapsed.count(), 10.0) << "shape " << static_cast<int>(shape);
  }
}

// ---------------------------------------------------------------------------------------------
// ks_uniform_pvalue

struct KsCase {
  std::vector<double> sorted;
  double d;  // by hand
};

TEST(KsUniform, HandComputedStatistics) {
  const std::vector<KsCase> cases = {
      // One value 0.5: both steps of the empirical distribution are 0.5 away.
      {{0.5}, 0.5},
      // {0.1, 0.4, 0.7}: largest gap 1 - 0.7 at the top step, from the i/n side.
      {{0.1, 0.4, 0.7}, 0.3},
      // {0.5, 0.9, 0.95}: largest gap 0.9 - 1/3 below the second value, from the (i - 1)/n side.
      {{0.5, 0.9, 0.95}, 0.9 - 1.0 / 3.0},
      // Evenly spread (i - 0.5)/4: every gap is 1/8.
      {{0.125, 0.375, 0.625, 0.875}, 0.125},
  };
  for (const KsCase& c : cases) {
    const double n = static_cast<double>(c.sorted.size());
    EXPECT_NEAR(ks_uniform_pvalue(c.sorted), kolmogorov_q(stephens_lambda(n, c.d)), 1e-12)
        << "n=" << n << " D=" << c.d;
  }
  // The single value 0.5 gives lambda = (1 + 0.12 + 0.11) * 0.5 = 0.615.
  EXPECT_NEAR(ks_uniform_pvalue(std::vector<double>{0.5}), kolmogorov_q(0.615), 1e-15);
}

// u_i = c (i - 0.5)/n has D = 1 - c + c/(2n) (the top step), so c = (1 - D)/(1 - 1/(2n)) gives a
// sample with any D >= 1/(2n).
std::vector<double> sample_with_ks_distance(int n, double d) {
  const double c = (1.0 - d) / (1.0 - 0.5 / n);
  std::vector<double> u(static_cast<std::size_t>(n));
  for (int i = 1; i <= n; ++i) u[static_cast<std::size_t>(i - 1)] = c * (i - 0.5) / n;
  return u;
}

// Quantiles of D for samples of n independent uniforms at cumulative probability P, simulated
// (the table of critical values the uniformity panel is built on). The p-value of the quantile
// is 1 - P. Stephens' approximation is within 0.01 near the median and 0.003 in the 1% tails.
TEST(KsUniform, MatchesSimulatedQuantiles) {
  struct Quantile {
    int n;
    double prob;
    double d;
    double tolerance;
  };
  const std::vector<Quantile> quantiles = {
      {3, 0.01, 0.22594824, 0.003},      {105, 0.01, 0.041589865, 0.003},
      {13625, 0.01, 0.0037668316, 0.003}, {3, 0.5, 0.4344843, 0.01},
      {105, 0.5, 0.079228079, 0.01},     {13625, 0.5, 0.0070780411, 0.01},
      {3, 0.99, 0.82900107, 0.003},      {105, 0.99, 0.15698778, 0.003},
      {13625, 0.99, 0.013933494, 0.003},
  };
  for (const Quantile& q : quantiles) {
    EXPECT_NEAR(ks_uniform_pvalue(sample_with_ks_distance(q.n, q.d)), 1.0 - q.prob, q.tolerance)
        << "n=" << q.n << " P=" << q.prob;
  }
}

// The limiting tail's series overshoots 1 slightly for lambda just above 0.2; a p-value must not.
TEST(KsUniform, StaysWithinUnitIntervalNearLambdaOneFifth) {
  const int n = 25;
  const double factor = stephens_lambda(n, 1.0);
  for (double lambda = 0.2; lambda <= 0.3; lambda += 0.0005) {
    const double p = ks_uniform_pvalue(sample_with_ks_distance(n, lambda / factor));
    EXPECT_LE(p, 1.0) << "lambda=" << lambda;
    EXPECT_GT(p, 0.99) << "lambda=" << lambda;
  }
}

TEST(KsUniform, EmptySampleIsShort) {
  EXPECT_EQ(ks_uniform_pvalue(std::span<const double>()), kShortMarker);
}

// ---------------------------------------------------------------------------------------------
// ad_uniform_pvalue
//
// A one-value sample {u} has A^2 = -1 - ln(u (1 - u)); solving u (1 - u) = e^(-1 - A) gives a
// sample for any A^2 >= ln 4 - 1 = 0.386, which lets a p-value be checked at a chosen statistic.

std::vector<double> single_value_with_ad(double a2) {
  const double e = std::exp(-1.0 - a2);
  return {2.0 * e / (1.0 + std::sqrt(1.0 - 4.0 * e))};  // the smaller root, without cancellation
}

// The sample {a, 0.5, 1 - a} has A^2 = -3 - (2 ln a + 3 ln 0.25 + 10 ln(1 - a)) / 3, decreasing
// in a on (0, 1/6] down to 0.1885; bisection on a reaches any A^2 above that.
std::vector<double> three_values_with_ad(double a2) {
  const auto statistic = [](double a) {
    return -3.0 - (2.0 * std::log(a) + 3.0 * std::log(0.25) + 10.0 * std::log(1.0 - a)) / 3.0;
  };
  double lo = 1e-300;  // statistic(lo) > a2
  double hi = 1.0 / 6.0;
  for (int k = 0; k < 200; ++k) {
    const double mid = 0.5 * (lo + hi);
    (statistic(mid) > a2 ? lo : hi) = mid;
  }
  return {lo, 0.5, 1.0 - lo};
}

TEST(AdUniform, HandComputedStatisticsAndClamps) {
  struct AdCase {
    std::vector<double> sorted;
    double a2;  // by hand
  };
  const double clamp_log = std::log(1e-20);
  const std::vector<AdCase> cases = {
      // {0.1, 0.2, 0.7}: pairs 0.1 * 0.3, 0.2 * 0.8, 0.7 * 0.9 with weights 1, 3, 5.
      {{0.1, 0.2, 0.7},
       -3.0 - (std::log(0.03) + 3.0 * std::log(0.16) + 5.0 * std::log(0.63)) / 3.0},
      // {0.2, 0.5}: pairs 0.2 * 0.5 and 0.5 * 0.8 with weights 1, 3.
      {{0.2, 0.5}, -2.0 - (std::log(0.1) + 3.0 * std::log(0.4)) / 2.0},
      // A value 0 makes a log argument 0, clamped to 1e-20.
      {{0.0}, -1.0 - clamp_log},
      {{0.0, 1.0}, -2.0 - clamp_log / 2.0},   // 0 * (1 - 1 / 4) clamped, then 1 * 1
      // A value 1 counts as 1 - 1 / (2n): 0.01 * 0.25, then 1 * 0.99.
      {{0.01, 1.0}, -2.0 - (std::log(0.01 * 0.25) + 3.0 * std::log(0.99)) / 2.0},
  };
  for (const AdCase& c : cases) {
    const double p = ad_uniform_pvalue(c.sorted);
    const double reference = ad_uniform_pvalue(single_value_with_ad(c.a2));
    EXPECT_TRUE(std::isfinite(p));
    EXPECT_GT(p, 0.0);
    EXPECT_NEAR(p, reference, 1e-12 * reference) << "A2=" << c.a2;
  }
}

// Quantiles of the limiting distribution of A^2: the simulated table at n = 13625 for P = 0.01,
// 0.5, 0.99, and Anderson and Darling's (1954) and Stephens' (1974) upper 10%, 5%, 2.5% points.
TEST(AdUniform, MatchesLimitingQuantiles) {
  struct Quantile {
    double a2;
    double upper_tail;
  };
  const std::vector<Quantile> quantiles = {
      {0.20155866, 0.99}, {0.77433014, 0.5}, {1.933, 0.10},
      {2.492, 0.05},      {3.070, 0.025},    {3.8781593, 0.01},
  };
  for (const Quantile& q : quantiles) {
    EXPECT_NEAR(ad_uniform_pvalue(three_values_with_ad(q.a2)), q.upper_tail, 1e-3)
        << "A2=" << q.a2;
  }
}

// The three pieces of the tail meet at A^2 = 2 and A^2 = 4 with jumps of 2.8e-4 and 1.8e-7; a
// wrong coefficient in either neighbouring piece would open a wider gap.
TEST(AdUniform, TailPiecesMeet) {
  struct Joint {
    double a2;
    double jump;
  };
  for (const Joint& joint : {Joint{2.0, 3e-4}, Joint{4.0, 1e-6}}) {
    const double below = ad_uniform_pvalue(single_value_with_ad(joint.a2 - 1e-9));
    const double above = ad_uniform_pvalue(single_value_with_ad(joint.a2 + 1e-9));
    EXPECT_NEAR(below, above, joint.jump) << "A2=" << joint.a2;
  }
}

// A lattice statistic of exactly 0 gives p = 1 with a probability that belongs to its null law
// (0.7% of the values here): that mass at 1 is no extreme, while the same mass at 0 is.
TEST(AdUniform, AMassAtOneIsNoExtremeAndAMassAtZeroIs) {
  SplitMix64 rng(41);
  for (int trial = 0; trial < 5; ++trial) {
    std::vector<double> at_one = uniform_sample(rng, 9999);
    std::vector<double> at_zero = at_one;
    for (double& u : at_one) u = u > 0.993 ? 1.0 : u;
    for (double& u : at_zero) u = u < 0.007 ? 0.0 : u;
    EXPECT_GT(ad_uniform_pvalue(sorted_copy(at_one)), 1e-3) << trial;
    EXPECT_LT(ad_uniform_pvalue(sorted_copy(at_zero)), 1e-6) << trial;
  }
  EXPECT_EQ(ad_uniform_pvalue(std::vector<double>{1.0}), 1.0);   // A^2 = -1 + ln 2 < 0.01
}

// An evenly spread sample has A^2 of order 1/n; below 0.01 the p-value is exactly 1.
TEST(AdUniform, EvenlySpreadSampleGivesOne) {
  std::vector<double> u(100);
  for (int i = 0; i < 100; ++i) u[static_cast<std::size_t>(i)] = (i + 0.5) / 100.0;
  EXPECT_EQ(ad_uniform_pvalue(u), 1.0);
}

TEST(AdUniform, EmptySampleIsShort) {
  EXPECT_EQ(ad_uniform_pvalue(std::span<const double>()), kShortMarker);
}

// ---------------------------------------------------------------------------------------------
// threshold_binomial_pvalue

TEST(Bino, TooFewValuesFail) {
  EXPECT_EQ(threshold_binomial_pvalue(std::span<const double>()), kFailMarker);
  EXPECT_EQ(threshold_binomial_pvalue(std::vector<double>{0.3}), kFailMarker);
}

// n = 2: expectations 2t accumulate to 5.722 at t = 0.7 (first cell) and to 1.6 + 1.8 + 1.9 = 5.3
// at t = 0.95 (second cell); 1.98 + 1.998 = 3.978 stays open and is dropped. One degree of
// freedom: Q(1/2, X/2) = erfc(sqrt(X/2)).
TEST(Bino, TwoValuesCloseTwoCells) {
  // {0.25, 0.85}: counts below 0.001 .. 0.7 are 0,0,0,0,0,1,1,1,1,1 (sum 5); below 0.8, 0.9,
  // 0.95 they are 1, 2, 2 (sum 5).
  const double x = (5.0 - 5.722) * (5.0 - 5.722) / 5.722 + (5.0 - 5.3) * (5.0 - 5.3) / 5.3;
  EXPECT_NEAR(threshold_binomial_pvalue(std::vector<double>{0.85, 0.25}),
              std::erfc(std::sqrt(x / 2.0)), 1e-12);
}

// n = 5: expectations 5t give cells 0.005 + ... + 2.0 = 5.305 (to t = 0.4), 2.5 + 3.0 = 5.5,
// 3.5 + 4.0 = 7.5, 4.5 + 4.75 = 9.25, and 4.95 + 4.995 = 9.945 closing at the last threshold:
// five cells, nothing dropped, four degrees of freedom: Q(2, x) = e^-x (1 + x).
TEST(Bino, FiveValuesCloseFifthCellAtLastThreshold) {
  // {0.15, 0.35, 0.55, 0.75, 0.85}: cell observations 0+0+0+0+1+1+2 = 4, 2+3 = 5, 3+4 = 7,
  // 5+5 = 10, 5+5 = 10.
  const double x = 1.305 * 1.305 / 5.305 + 0.5 * 0.5 / 5.5 + 0.5 * 0.5 / 7.5 +
                   0.75 * 0.75 / 9.25 + 0.055 * 0.055 / 9.945;
  const double half = x / 2.0;
  EXPECT_NEAR(threshold_binomial_pvalue(std::vector<double>{0.55, 0.15, 0.85, 0.35, 0.75}),
              std::exp(-half) * (1.0 + half), 1e-12);
}

// n = 100: the thresholds 0.001, 0.01 and 0.05 pool into one cell of expectation
// 0.1 + 1 + 5 = 6.1; each later threshold closes a cell of its own (expectation 100t), 13 cells.
TEST(Bino, HundredValuesPoolTheFirstThreeThresholds) {
  std::vector<double> grid(100);
  for (int i = 0; i < 100; ++i) grid[static_cast<std::size_t>(i)] = (i + 0.5) / 100.0;
  // The grid matches every expectation but two: 0 + 1 + 5 = 6 against 6.1, and 100 below 0.999
  // against 99.9.
  const double x_grid = 0.1 * 0.1 / 6.1 + 0.1 * 0.1 / 99.9;
  EXPECT_NEAR(threshold_binomial_pvalue(grid), gamma_q(6.0, x_grid / 2.0), 1e-12);

  // Moving the five values below 0.05 to 0.5 empties the pooled cell (0 against 6.1) and lowers
  // the counts below 0.1 .. 0.5 by 5 each; from 0.6 on the counts are the grid's again.
  std::vector<double> shifted = grid;
  for (int i = 0; i < 5; ++i) shifted[static_cast<std::size_t>(i)] = 0.5;
  const double x_shifted = 6.1 + 25.0 / 10.0 + 25.0 / 20.0 + 25.0 / 30.0 + 25.0 / 40.0 +
                           25.0 / 50.0 + 0.1 * 0.1 / 99.9;
  EXPECT_NEAR(threshold_binomial_pvalue(shifted), gamma_q(6.0, x_shifted / 2.0), 1e-12);
}

// n = 5000: the first threshold alone has expectation 5000 * 0.001 = 5 exactly (in doubles too),
// which is enough to close a cell; every later threshold closes its own, 15 cells in all.
TEST(Bino, ExpectationOfExactlyFiveClosesACell) {
  std::vector<double> u(5000);
  for (int i = 0; i < 5000; ++i) u[static_cast<std::size_t>(i)] = (i + 0.5) / 5000.0;
  // The grid's five values below 0.001 moved to 0.5: the counts below 0.001 .. 0.5 drop by 5
  // against expectations 5, 50, 250, 500, 1000, 1500, 2000, 2500; all other cells match.
  for (int i = 0; i < 5; ++i) u[static_cast<std::size_t>(i)] = 0.5;
  double x = 0.0;
  for (double e : {5.0, 50.0, 250.0, 500.0, 1000.0, 1500.0, 2000.0, 2500.0}) x += 25.0 / e;
  EXPECT_NEAR(threshold_binomial_pvalue(u), gamma_q(7.0, x / 2.0), 1e-12);
}

// The reference chi-square is only nominal for this statistic (cumulative counts are
// correlated): at n = 50 about 2% of null samples fall below 0.05 instead of 5%. The column is
// conservative there, never alarming more often than nominal.
TEST(Bino, NullSamplesOfFiftyAreConservative) {
  const RejectionCounts c = count_small_pvalues(11, [](SplitMix64& rng) {
    return threshold_binomial_pvalue(uniform_sample(rng, kSampleSize));
  });
  EXPECT_LE(c.below_005, 100);
}

// ---------------------------------------------------------------------------------------------
// Uniform samples: p-values uniform. Samples crowded into [0, 0.5]: tiny p-values.

TEST(UniformityPvalues, UniformOnSamplesFromStrongGenerator) {
  expect_null_rates(count_small_pvalues(21, [](SplitMix64& rng) {
    return ks_uniform_pvalue(sorted_copy(uniform_sample(rng, kSampleSize)));
  }));
  expect_null_rates(count_small_pvalues(22, [](SplitMix64& rng) {
    return ad_uniform_pvalue(sorted_copy(uniform_sample(rng, kSampleSize)));
  }));
}

TEST(UniformityPvalues, TinyOnSamplesInLowerHalf) {
  SplitMix64 rng(31);
  for (int r = 0; r < 20; ++r) {
    const std::vector<double> u = sorted_copy(uniform_sample(rng, kSampleSize, 0.5));
    EXPECT_LT(ks_uniform_pvalue(u), 1e-6);
    EXPECT_LT(ad_uniform_pvalue(u), 1e-6);
    const double bino = threshold_binomial_pvalue(u);
    EXPECT_GE(bino, 0.0);
    EXPECT_LT(bino, 1e-6);
  }
}

// ---------------------------------------------------------------------------------------------
// ks_normal_pvalue

TEST(KsNormal, SortsInPlaceAndMatchesHandComputedStatistic) {
  // {1, -1, 0}: Phi = 0.1587, 0.5, 0.8413; the largest gap is 1/3 - Phi(-1) (twice).
  const double phi_minus_one = 0.5 * std::erfc(1.0 / std::numbers::sqrt2);
  std::vector<double> z = {1.0, -1.0, 0.0};
  const double p = ks_normal_pvalue(z);
  EXPECT_EQ(z, (std::vector<double>{-1.0, 0.0, 1.0}));
  EXPECT_NEAR(p, kolmogorov_q(stephens_lambda(3.0, 1.0 / 3.0 - phi_minus_one)), 1e-12);

  // A single 0 maps to 0.5: lambda 0.615.
  std::vector<double> zero = {0.0};
  EXPECT_NEAR(ks_normal_pvalue(zero), kolmogorov_q(0.615), 1e-15);

  std::vector<double> empty;
  EXPECT_EQ(ks_normal_pvalue(empty), kShortMarker);
}

TEST(KsNormal, UniformOnStandardNormalSamples) {
  expect_null_rates(count_small_pvalues(41, [](SplitMix64& rng) {
    std::vector<double> z = normal_sample(rng, kSampleSize);
    return ks_normal_pvalue(z);
  }));
}

TEST(KsNormal, TinyOnShiftedOrWiderNormal) {
  SplitMix64 rng(42);
  for (int r = 0; r < 10; ++r) {
    std::vector<double> shifted = normal_sample(rng, 500, 0.5, 1.0);
    EXPECT_LT(ks_normal_pvalue(shifted), 1e-6);
    std::vector<double> wider = normal_sample(rng, 500, 0.0, 2.0);
    EXPECT_LT(ks_normal_pvalue(wider), 1e-6);
  }
}

// D by the plain maximum over every value, Phi evaluated at each.
double plain_ks_normal_pvalue(const std::vector<double>& sorted) {
  const double n = static_cast<double>(sorted.size());
  double d = 0.0;
  for (std::size_t k = 0; k < sorted.size(); ++k) {
    const double i = static_cast<double>(k + 1);
    const double f = normal_cdf(sorted[k]);
    d = std::max(d, std::max(std::fabs((i - 1.0) / n - f), std::fabs(i / n - f)));
  }
  return std::min(1.0, kolmogorov_q(stephens_lambda(n, d)));
}

TEST(KsNormal, SkippingStretchesGivesThePlainStatisticToTheBit) {
  SplitMix64 rng(44);
  struct Case {
    std::size_t size;
    double mean, sd;
  };
  // Sizes around the block lengths; samples that fit, shifted, narrow, and far in the tails.
  const Case cases[] = {{1, 0, 1},       {2, 0, 1},       {9, 0, 1},      {63, 0, 1},
                        {64, 0, 1},      {65, 0, 1},      {129, 0.1, 1},  {1000, 0, 1},
                        {100'000, 0, 1}, {100'000, 0.02, 1}, {50'000, 0, 0.5}, {20'000, 0, 300}};
  for (const Case& c : cases) {
    for (int r = 0; r < 5; ++r) {
      const std::vector<double> z =
          sorted_copy(normal_sample(rng, static_cast<int>(c.size), c.mean, c.sd));
      EXPECT_EQ(ks_normal_sorted_pvalue(z), plain_ks_normal_pvalue(z)) << c.size << " " << c.mean;
    }
  }
  // Ties: values rounded to a coarse grid, as spectra of structured input have many equal values.
  std::vector<double> tied = normal_sample(rng, 30'000);
  for (double& v : tied) v = std::round(v * 64.0) / 64.0;
  std::sort(tied.begin(), tied.end());
  EXPECT_EQ(ks_normal_sorted_pvalue(tied), plain_ks_normal_pvalue(tied));
  const std::vector<double> constant(500, 0.25);
  EXPECT_EQ(ks_normal_sorted_pvalue(constant), plain_ks_normal_pvalue(constant));
  // Values over a scale, as the spectral test passes them: the statistic alone.
  std::vector<double> spectrum = normal_sample(rng, 20'000, 0.0, 90.0);
  std::sort(spectrum.begin(), spectrum.end());
  std::vector<double> scaled;
  for (double v : spectrum) scaled.push_back(v / 90.0);
  EXPECT_EQ(std::min(1.0, kolmogorov_q(ks_normal_sorted_lambda(spectrum, 90.0))),
            plain_ks_normal_pvalue(scaled));
}

// lambda by the plain maximum over every value of sorted / scale, Phi evaluated at each.
double plain_ks_normal_lambda(const std::vector<double>& sorted, double scale) {
  const double n = static_cast<double>(sorted.size());
  double d = 0.0;
  for (std::size_t k = 0; k < sorted.size(); ++k) {
    const double i = static_cast<double>(k + 1);
    const double f = normal_cdf(sorted[k] / scale);
    d = std::max(d, std::max(std::fabs((i - 1.0) / n - f), std::fabs(i / n - f)));
  }
  return sorted.empty() ? 0.0 : (std::sqrt(n) + 0.12 + 0.11 / std::sqrt(n)) * d;
}

// The spectral test's statistic over unsorted values equals the plain maximum's to the bit, for
// samples whose largest deviation lies in the body, in one tail or both, beyond the grid's reach,
// on ties, and on samples that sit in one class of the grid.
TEST(UnsortedNormalKs, GivesThePlainStatisticToTheBit) {
  SplitMix64 rng(45);
  struct Case {
    const char* name;
    std::vector<double> values;
    double scale;
  };
  std::vector<Case> cases = {
      {"none", {}, 1.0},
      {"one", {0.3}, 1.0},
      {"seven", normal_sample(rng, 7, 0.0, 2.0), 2.0},
      {"normal, few", normal_sample(rng, 1000, 0.0, 90.0), 90.0},
      {"normal, a class per value", normal_sample(rng, 250'000, 0.0, 362.0), 362.0},
      {"normal, many per class", normal_sample(rng, 1'500'000, 0.0, 1448.0), 1448.0},
      {"shifted", normal_sample(rng, 200'000, 0.01, 1.0), 1.0},
      {"wider", normal_sample(rng, 200'000, 0.0, 1.01), 1.0},
      {"narrower", normal_sample(rng, 200'000, 0.0, 0.99), 1.0},
      {"constant", std::vector<double>(500, 0.25), 1.0},
      {"zeros", std::vector<double>(100'000, 0.0), 50.0},
  };
  std::vector<double> coarse = normal_sample(rng, 100'000, 0.0, 1.0);
  for (double& v : coarse) v = std::round(v * 64.0) / 64.0;
  cases.push_back({"ties on a coarse grid", coarse, 1.0});
  std::vector<double> far = normal_sample(rng, 50'000, 0.0, 3.0);
  for (std::size_t i = 0; i < far.size(); i += 7) far[i] = (i % 2 ? 1.0 : -1.0) * (20.0 + i);
  far.push_back(1e300);
  far.push_back(-1e300);
  cases.push_back({"beyond the grid", far, 3.0});
  std::vector<double> lumped = normal_sample(rng, 60'000, 0.0, 1.0);
  for (std::size_t i = 0; i < lumped.size(); i += 2) lumped[i] = 0.5;
  cases.push_back({"half the values at one point", lumped, 1.0});

  UnsortedNormalKs ks;
  for (const Case& c : cases) {
    std::vector<double> scratch(c.values.size());
    const double unsorted = ks.lambda(c.values, c.scale, scratch);
    const std::vector<double> sorted = sorted_copy(c.values);
    EXPECT_EQ(unsorted, plain_ks_normal_lambda(sorted, c.scale)) << c.name;
    EXPECT_EQ(unsorted, ks_normal_sorted_lambda(sorted, c.scale)) << c.name;
  }
}

// The spectral test calls ks_normal_pvalue from several worker threads at once.
TEST(KsNormal, ConcurrentCallsAgreeWithSerialOnes) {
  constexpr int kThreads = 4;
  SplitMix64 rng(43);
  std::vector<std::vector<double>> inputs;
  std::vector<double> serial;
  for (int t = 0; t < kThreads; ++t) {
    inputs.push_back(normal_sample(rng, 100'000, 0.01 * t));
    std::vector<double> copy = inputs.back();
    serial.push_back(ks_normal_pvalue(copy));
  }
  std::vector<double> concurrent(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      std::vector<double> z = inputs[static_cast<std::size_t>(t)];
      concurrent[static_cast<std::size_t>(t)] = ks_normal_pvalue(z);
    });
  }
  for (std::thread& th : threads) th.join();
  EXPECT_EQ(concurrent, serial);
}

}  // namespace
}  // namespace zorvalin
