// Tests of the uniformity panel against independent evidence: the published reference entries of
// the critical value table, the exact distribution of the Kolmogorov-Smirnov distance (Durbin's
// matrix formula as given by Marsaglia, Tsang and Wang 2003), the classical asymptotic points of
// the Anderson-Darling and Cramer-von Mises statistics, the Shapiro-Wilk (1965) coefficients and
// worked example, and the uniformity of the panel's own p-values on samples drawn here by a
// different method than the table generator's.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "stats/uniformity_panel.h"

namespace zorvalin {
namespace {

const std::filesystem::path kTablePath =
    std::filesystem::path(ZORVALIN_DATA_DIR) / "critical_values.bin";

int level_index(double p) {
  const auto it = std::find(kCriticalLevels.begin(), kCriticalLevels.end(), p);
  return it == kCriticalLevels.end() ? -1 : static_cast<int>(it - kCriticalLevels.begin());
}

int size_index(int n) {
  const auto it = std::find(kCriticalSizes.begin(), kCriticalSizes.end(), n);
  return it == kCriticalSizes.end() ? -1 : static_cast<int>(it - kCriticalSizes.begin());
}

// Sorted uniforms on (0, 1) from mt19937_64 (whose output the standard fixes) and std::sort.
std::vector<double> sorted_sample(std::mt19937_64& g, int n) {
  std::vector<double> u(static_cast<std::size_t>(n));
  for (double& v : u) v = (static_cast<double>(g() >> 11) + 0.5) * 0x1.0p-53;
  std::sort(u.begin(), u.end());
  return u;
}

// P(D_n < d) exactly: Durbin's matrix formula, P = n!/n^n (H^n)[k-1][k-1], in long double
// (entries of H^n stay below e^n, well inside its range for the n used here).
long double ks_exact_cdf(int n, double d) {
  const int k = static_cast<int>(n * d) + 1;
  const int m = 2 * k - 1;
  const long double h = k - n * static_cast<long double>(d);
  std::vector<long double> H(static_cast<std::size_t>(m) * m);
  for (int i = 0; i < m; ++i) {
    for (int j = 0; j < m; ++j) H[i * m + j] = (i - j + 1 >= 0) ? 1.0L : 0.0L;
  }
  for (int i = 0; i < m; ++i) {
    H[i * m] -= std::pow(h, i + 1);
    H[(m - 1) * m + i] -= std::pow(h, m - i);
  }
  if (2 * h - 1 > 0) H[(m - 1) * m] += std::pow(2 * h - 1, m);
  for (int i = 0; i < m; ++i) {
    for (int j = 0; j < m; ++j) {
      for (int g = 1; g <= i - j + 1; ++g) H[i * m + j] /= g;
    }
  }
  auto multiply = [m](const std::vector<long double>& a, const std::vector<long double>& b) {
    std::vector<long double> c(a.size(), 0.0L);
    for (int i = 0; i < m; ++i) {
      for (int l = 0; l < m; ++l) {
        const long double ail = a[i * m + l];
        for (int j = 0; j < m; ++j) c[i * m + j] += ail * b[l * m + j];
      }
    }
    return c;
  };
  std::vector<long double> power(H.size(), 0.0L);
  for (int i = 0; i < m; ++i) power[i * m + i] = 1.0L;
  for (int e = n; e > 0; e >>= 1) {
    if (e & 1) power = multiply(power, H);
    if (e > 1) H = multiply(H, H);
  }
  long double p = power[(k - 1) * m + (k - 1)];
  for (int i = 1; i <= n; ++i) p *= static_cast<long double>(i) / n;
  return p;
}

class UniformityPanelTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    tables_ = new CriticalValueTables(CriticalValueTables::load(kTablePath));
  }
  static void TearDownTestSuite() {
    delete tables_;
    tables_ = nullptr;
  }
  static const CriticalValueTables& tables() { return *tables_; }

 private:
  static CriticalValueTables* tables_;
};
CriticalValueTables* UniformityPanelTest::tables_ = nullptr;

// ---------------------------------------------------------------------------------------------
// The committed table

// The 63 reference entries: 1 % at the median, 3 % at P = 0.01 and 0.99 (the table's sampling
// error there is below 0.4 %; the margin covers the reference values' own simulation error).
TEST_F(UniformityPanelTest, ReproducesReferenceEntries) {
  struct Entry {
    int s;
    double v[3][3];  // [level 0.01, 0.5, 0.99][N = 3, 105, 13625]
  };
  const Entry entries[] = {
      {kPanelKS,
       {{0.22594824, 0.041589865, 0.0037668316},
        {0.4344843, 0.079228079, 0.0070780411},
        {0.82900107, 0.15698778, 0.013933494}}},
      {kPanelAD,
       {{0.22079581, 0.2015399, 0.20155866},
        {0.75619787, 0.77377572, 0.77433014},
        {4.0177968, 3.8822882, 3.8781593}}},
      {kPanelSL,
       {{0.0085873928, 0.024404446, 0.024803054},
        {0.14890159, 0.11968547, 0.11890974},
        {0.98412858, 0.75305007, 0.74353987}}},
      {kPanelCM,
       {{0.033187537, 0.024952056, 0.024806522},
        {0.12541729, 0.11905599, 0.11890543},
        {0.63980004, 0.74077806, 0.74340332}}},
      {kPanelSW,
       {{3.3335648e-05, 0.028413211, 0.04282537},
        {0.076923186, 0.051285696, 0.04512393},
        {0.24624993, 0.081705073, 0.04748112}}},
      {kPanelCC,
       {{3.333396e-05, 0.0018881824, 1.5200854e-05},
        {0.07692276, 0.0062372074, 4.8926715e-05},
        {0.24624989, 0.024620796, 0.00019179366}}},
      {kPanelAV,
       {{0.75187989, 0.91825716, 0.99310317},
        {0.85714357, 0.9615795, 0.99664876},
        {0.99667763, 0.97961363, 0.9981838}}},
  };
  const double levels[3] = {0.01, 0.5, 0.99};
  const int sizes[3] = {3, 105, 13625};
  int checked = 0;
  for (const Entry& e : entries) {
    for (int l = 0; l < 3; ++l) {
      for (int k = 0; k < 3; ++k) {
        const double expected = e.v[l][k];
        const double actual = tables().value(e.s, level_index(levels[l]), size_index(sizes[k]));
        const double tolerance = levels[l] == 0.5 ? 0.01 : 0.03;
        EXPECT_LE(std::fabs(actual - expected), tolerance * expected)
            << kPanelStatisticNames[e.s] << " N=" << sizes[k] << " P=" << levels[l] << " table "
            << actual << " reference " << expected;
        ++checked;
      }
    }
  }
  EXPECT_EQ(checked, 63);
}

// Exact KS tail probabilities at tabulated sizes and between them. The table's level at a
// tabulated quantile has a sampling standard deviation sqrt(P(1-P)/R) <= 5e-4 (R >= 10^6);
// between sizes the interpolation over N adds a little. Bound: 2.5e-3 + 2 % of the tail.
TEST_F(UniformityPanelTest, KolmogorovSmirnovMatchesExactDistribution) {
  for (const int n : {3, 10, 50, 105, 500, 1500}) {
    for (const double level : {0.01, 0.1, 0.5, 0.9, 0.99}) {
      const double d = tables().quantile(kPanelKS, level_index(level), n);
      const double exact = static_cast<double>(1.0L - ks_exact_cdf(n, d));
      const double p = table_pvalue(tables(), kPanelKS, n, d);
      EXPECT_NEAR(p, exact, 2.5e-3 + 0.02 * std::min(exact, 1.0 - exact))
          << "n=" << n << " level=" << level << " d=" << d;
    }
  }
}

// At N = 13625 the table is at its limit distribution: the classical asymptotic points of A^2
// (Anderson and Darling 1954) and of W^2 (Anderson 1962), which SL shares. Tolerance 1 %: the
// finite-N correction is O(1/N) and the sampling error below 0.3 %.
TEST_F(UniformityPanelTest, LargeSizeMatchesAsymptoticPoints) {
  struct Point {
    int s;
    double level;
    double value;
  };
  const Point points[] = {{kPanelAD, 0.9, 1.933}, {kPanelAD, 0.95, 2.492}, {kPanelAD, 0.99, 3.857},
                          {kPanelCM, 0.9, 0.347}, {kPanelCM, 0.95, 0.461}, {kPanelCM, 0.99, 0.743},
                          {kPanelSL, 0.9, 0.347}, {kPanelSL, 0.95, 0.461}, {kPanelSL, 0.99, 0.743}};
  const int last = kCriticalSizeCount - 1;
  for (const Point& pt : points) {
    const double actual = tables().value(pt.s, level_index(pt.level), last);
    EXPECT_NEAR(actual, pt.value, 0.01 * pt.value)
        << kPanelStatisticNames[pt.s] << " P=" << pt.level;
  }
}

// ---------------------------------------------------------------------------------------------
// table_pvalue

TEST_F(UniformityPanelTest, MedianQuantileGivesOneHalf) {
  const int median = level_index(0.5);
  // Tabulated sizes: the bisection stops within 1e-5 of the level.
  for (const int n : {3, 21, 316, 4456, 13625}) {
    for (int s = 0; s < kPanelStatisticCount; ++s) {
      const double x = tables().value(s, median, size_index(n));
      EXPECT_NEAR(table_pvalue(tables(), s, n, x), 0.5, 2e-5)
          << kPanelStatisticNames[s] << " n=" << n;
    }
  }
  // Between sizes, against the exact KS median (bisected on the exact distribution).
  for (const int n : {50, 700, 2000}) {
    double lo = 0.5 / std::sqrt(n);  // the limiting median is 0.8276 / sqrt(n)
    double hi = 1.5 / std::sqrt(n);
    for (int it = 0; it < 40; ++it) {
      const double mid = (lo + hi) / 2;
      (ks_exact_cdf(n, mid) < 0.5L ? lo : hi) = mid;
    }
    EXPECT_NEAR(table_pvalue(tables(), kPanelKS, n, (lo + hi) / 2), 0.5, 2.5e-3) << "n=" << n;
  }
}

TEST_F(UniformityPanelTest, BeyondTheOutermostQuantiles) {
  const int top = kCriticalLevelCount - 1;
  for (const double n : {3.0, 50.0, 13625.0, 20000.0}) {
    for (int s = 0; s < kPanelStatisticCount; ++s) {
      const double q_low = tables().quantile(s, 0, n);
      const double q_high = tables().quantile(s, top, n);
      const double above = q_high + 0.01 * std::fabs(q_high) + 1e-12;
      const double below = q_low - 0.01 * std::fabs(q_low) - 1e-12;
      const int in = static_cast<int>(n);
      // Large values are unfavourable, except for AV, where small ones are.
      EXPECT_EQ(table_pvalue(tables(), s, in, above), s == kPanelAV ? 1.0 : 0.0)
          << kPanelStatisticNames[s];
      EXPECT_EQ(table_pvalue(tables(), s, in, below), s == kPanelAV ? 0.0 : 1.0)
          << kPanelStatisticNames[s];
    }
  }
}

// Across the whole tabulated range the p-value falls as the statistic grows (rises for AV), and
// stays in [0, 1].
TEST_F(UniformityPanelTest, PvalueIsMonotoneInTheStatistic) {
  for (const int n : {5, 100, 9000}) {
    for (int s = 0; s < kPanelStatisticCount; ++s) {
      const double lo = tables().quantile(s, 0, n);
      const double hi = tables().quantile(s, kCriticalLevelCount - 1, n);
      double previous = table_pvalue(tables(), s, n, lo);
      for (int step = 1; step <= 400; ++step) {
        const double p = table_pvalue(tables(), s, n, lo + (hi - lo) * step / 400.0);
        ASSERT_GE(p, 0.0);
        ASSERT_LE(p, 1.0);
        if (s == kPanelAV) {
          EXPECT_GE(p, previous - 1e-5)
              << kPanelStatisticNames[s] << " n=" << n << " step " << step;
        } else {
          EXPECT_LE(p, previous + 1e-5)
              << kPanelStatisticNames[s] << " n=" << n << " step " << step;
        }
        previous = p;
      }
    }
  }
}

// Above the largest size the quantiles follow each statistic's large-sample law. They join the
// table at the largest size, stay ordered in the level, and for KS agree with the limiting
// Kolmogorov median 0.8275735 / sqrt(n) (its finite-n error is O(1/sqrt(n)) relative).
TEST_F(UniformityPanelTest, AboveTheLargestSizeQuantilesFollowLimitLaws) {
  const int last = kCriticalSizeCount - 1;
  for (int s = 0; s < kPanelStatisticCount; ++s) {
    for (int j = 0; j < kCriticalLevelCount; ++j) {
      const double at_last = tables().value(s, j, last);
      EXPECT_NEAR(tables().quantile(s, j, 13625.5), at_last, 1e-4 * std::fabs(at_last))
          << kPanelStatisticNames[s] << " j=" << j;
    }
    for (const double n : {13626.0, 20000.0, 1e5, 1e7}) {
      for (int j = 1; j < kCriticalLevelCount; ++j) {
        EXPECT_LT(tables().quantile(s, j - 1, n), tables().quantile(s, j, n))
            << kPanelStatisticNames[s] << " n=" << n << " j=" << j;
      }
    }
  }
  for (const int n : {20000, 100000, 1000000}) {
    EXPECT_NEAR(table_pvalue(tables(), kPanelKS, n, 0.8275735 / std::sqrt(n)), 0.5, 0.01) << n;
  }
}

TEST_F(UniformityPanelTest, NanStatisticGivesErrorMarker) {
  EXPECT_EQ(table_pvalue(tables(), kPanelSW, 20, std::nan("")), -1.0);
}

// ---------------------------------------------------------------------------------------------
// The panel

// Under the null hypothesis each of the seven p-values is uniform. 400 samples per size, drawn
// by sorting mt19937_64 uniforms (not the generator's method): the mean is 0.5 +- 0.058 and the
// share below 0.1 is 0.1 +- 0.06 at four standard deviations.
TEST_F(UniformityPanelTest, PvaluesOfGoodSamplesAreUniform) {
  std::mt19937_64 g(20240611);
  for (const int n : {12, 50, 600}) {
    const PanelReference ref(n);
    std::vector<std::vector<double>> p(kPanelStatisticCount);
    for (int r = 0; r < 400; ++r) {
      const std::vector<double> u = sorted_sample(g, n);
      const PanelValues v = uniformity_panel(tables(), ref, u.data(), n);
      for (int s = 0; s < kPanelStatisticCount; ++s) p[s].push_back(v[s]);
    }
    for (int s = 0; s < kPanelStatisticCount; ++s) {
      double mean = 0.0;
      int small = 0;
      for (const double x : p[s]) {
        mean += x / p[s].size();
        small += x < 0.1;
      }
      EXPECT_NEAR(mean, 0.5, 0.058) << kPanelStatisticNames[s] << " n=" << n;
      EXPECT_NEAR(small / 400.0, 0.1, 0.06) << kPanelStatisticNames[s] << " n=" << n;
    }
  }
}

TEST_F(UniformityPanelTest, GoodSampleIsUnremarkable) {
  std::mt19937_64 g(77);
  for (const int n : {30, 1000}) {
    const std::vector<double> u = sorted_sample(g, n);
    const PanelValues p = uniformity_panel(tables(), PanelReference(n), u.data(), n);
    for (int s = 0; s < kPanelStatisticCount; ++s) {
      EXPECT_GT(p[s], 0.001) << kPanelStatisticNames[s] << " n=" << n;
      EXPECT_LT(p[s], 0.999) << kPanelStatisticNames[s] << " n=" << n;
    }
  }
}

// Above the largest tabulated size the panel still judges sensibly.
TEST_F(UniformityPanelTest, PanelAboveTheLargestSize) {
  std::mt19937_64 g(99);
  const int n = 20000;
  const PanelReference ref(n, 2);
  std::vector<double> u = sorted_sample(g, n);
  const PanelValues good = uniformity_panel(tables(), ref, u.data(), n);
  for (int s = 0; s < kPanelStatisticCount; ++s) {
    EXPECT_GT(good[s], 0.001) << kPanelStatisticNames[s];
    EXPECT_LT(good[s], 0.999) << kPanelStatisticNames[s];
  }
  for (double& v : u) v *= 0.5;
  const PanelValues squeezed = uniformity_panel(tables(), ref, u.data(), n);
  for (const int s : {kPanelKS, kPanelAD, kPanelSL, kPanelCM}) {
    EXPECT_EQ(squeezed[s], 0.0) << kPanelStatisticNames[s];
  }
}

// Squeezing into [0, 0.5] moves the sample away from U(0, 1): KS, AD, SL and CM see it. SW, CC
// and AV measure only the shape of the sorted sample (they are unchanged by u -> a u + b), so
// their p-values stay exactly those of the unsqueezed sample; a bent sample (u^3) is what they
// catch.
TEST_F(UniformityPanelTest, NonUniformSamplesGiveTinyPvalues) {
  std::mt19937_64 g(4242);
  const int n = 500;
  const PanelReference ref(n);
  const std::vector<double> u = sorted_sample(g, n);
  std::vector<double> squeezed = u;
  std::vector<double> bent = u;
  for (double& v : squeezed) v *= 0.5;
  for (double& v : bent) v = v * v * v;
  const PanelValues good = uniformity_panel(tables(), ref, u.data(), n);
  const PanelValues p_squeezed = uniformity_panel(tables(), ref, squeezed.data(), n);
  const PanelValues p_bent = uniformity_panel(tables(), ref, bent.data(), n);
  for (const int s : {kPanelKS, kPanelAD, kPanelSL, kPanelCM}) {
    EXPECT_LT(p_squeezed[s], 1e-5) << kPanelStatisticNames[s];
  }
  for (const int s : {kPanelSW, kPanelCC, kPanelAV}) {
    EXPECT_EQ(p_squeezed[s], good[s]) << kPanelStatisticNames[s];
  }
  for (int s = 0; s < kPanelStatisticCount; ++s) {
    EXPECT_LT(p_bent[s], 1e-5) << kPanelStatisticNames[s];
  }
}

// All values equal: SW, CC and AV are 0/0 and reported as -1; the other four are still defined
// (and damning).
TEST_F(UniformityPanelTest, AllEqualSampleMarksShapeStatistics) {
  const int n = 40;
  const std::vector<double> u(n, 0.3);
  const PanelValues p = uniformity_panel(tables(), PanelReference(n), u.data(), n);
  for (const int s : {kPanelSW, kPanelCC, kPanelAV})
    EXPECT_EQ(p[s], -1.0) << kPanelStatisticNames[s];
  for (const int s : {kPanelKS, kPanelAD, kPanelSL, kPanelCM})
    EXPECT_EQ(p[s], 0.0) << kPanelStatisticNames[s];
}

TEST_F(UniformityPanelTest, TooSmallSampleGivesSevenErrorMarkers) {
  const double u[2] = {0.2, 0.7};
  const PanelReference ref(2);
  EXPECT_FALSE(ref.ok());
  const PanelValues p = uniformity_panel(tables(), ref, u, 2);
  for (const double v : p) EXPECT_EQ(v, -1.0);
}

TEST_F(UniformityPanelTest, ReferenceForAnotherSizeIsRefused) {
  const std::vector<double> u = {0.1, 0.2, 0.3, 0.4};
  EXPECT_THROW(uniformity_panel(tables(), PanelReference(5), u.data(), 4), std::invalid_argument);
}

// The medians do not depend on how many threads compute them.
TEST(PanelReference, ThreadCountDoesNotChangeMedians) {
  const PanelReference one(301, 1);
  const PanelReference three(301, 3);
  ASSERT_TRUE(one.ok());
  EXPECT_EQ(one.medians(), three.medians());
}

// ---------------------------------------------------------------------------------------------
// HermiteCurve

// A straight line is reproduced everywhere, beyond the knots too (all slopes equal the line's).
TEST(HermiteCurve, ReproducesStraightLineEverywhere) {
  const double x[] = {-1.0, 0.5, 2.0, 7.0, 7.5};
  double y[5];
  for (int k = 0; k < 5; ++k) y[k] = 3.0 * x[k] - 2.0;
  const HermiteCurve curve(5, x, y);
  for (double t = -4.0; t <= 10.0; t += 0.37) EXPECT_NEAR(curve(t), 3.0 * t - 2.0, 1e-12) << t;
}

// On equally spaced knots the mean of the neighbouring secants is a quadratic's exact slope, so
// the interior segments (both slopes exact) reproduce the quadratic; the end segments, whose
// outer slope is a secant, do not.
TEST(HermiteCurve, ReproducesQuadraticOnInteriorSegments) {
  const auto f = [](double t) { return 2.0 * t * t - 3.0 * t + 1.0; };
  double x[6];
  double y[6];
  for (int k = 0; k < 6; ++k) {
    x[k] = 0.5 * k;
    y[k] = f(x[k]);
  }
  const HermiteCurve curve(6, x, y);
  for (double t = 0.5; t <= 2.0; t += 0.05) EXPECT_NEAR(curve(t), f(t), 1e-12) << t;
  EXPECT_GT(std::fabs(curve(0.25) - f(0.25)), 1e-3);
}

// Slopes: secants at the ends, means of the two neighbouring secants inside; values worked by
// hand inside a segment and on the extended end cubic.
TEST(HermiteCurve, SlopesRuleAndExtension) {
  const double x[] = {0.0, 1.0, 3.0, 4.0};
  const double y[] = {0.0, 2.0, 2.0, 5.0};  // secants 2, 0, 3
  const HermiteCurve curve(4, x, y);
  EXPECT_EQ(curve.slopes(), (std::vector<double>{2.0, 1.0, 1.5, 3.0}));
  for (int k = 0; k < 4; ++k) EXPECT_EQ(curve(x[k]), y[k]);
  EXPECT_DOUBLE_EQ(curve(2.0), 1.875);  // 0.5 * 2 + 0.25 + 1 - 0.375
  EXPECT_DOUBLE_EQ(curve(5.0), 5.0);    // s = 2 on [3, 4]: 10 + 3 - 20 + 12
  EXPECT_THROW(HermiteCurve(1, x, y), std::invalid_argument);
}

// ---------------------------------------------------------------------------------------------
// Shapiro-Wilk

TEST(ShapiroWilk, ThreeValuesUseRootHalf) {
  EXPECT_EQ(shapiro_wilk_coefficients(3), std::vector<double>{std::sqrt(0.5)});
  const double u[3] = {0.1, 0.35, 0.6};  // symmetric: W = 1
  EXPECT_NEAR(shapiro_wilk_w(u, 3), 1.0, 1e-15);
}

// Royston's approximation against the exact coefficients of Shapiro and Wilk (1965, Table 5);
// the approximation is good to about 1e-3. Whatever n, the full vector has unit length.
TEST(ShapiroWilk, CoefficientsMatchPublishedTable) {
  const std::vector<double> n10 = {0.5739, 0.3291, 0.2141, 0.1224, 0.0399};
  const std::vector<double> n20 = {0.4734, 0.3211, 0.2565, 0.2085, 0.1686,
                                   0.1334, 0.1013, 0.0711, 0.0422, 0.0140};
  for (const auto& [n, expected] : {std::pair{10, n10}, std::pair{20, n20}}) {
    const std::vector<double> a = shapiro_wilk_coefficients(n);
    ASSERT_EQ(a.size(), expected.size());
    for (std::size_t i = 0; i < a.size(); ++i)
      EXPECT_NEAR(a[i], expected[i], 1.5e-3) << n << " " << i;
  }
  for (const int n : {4, 5, 6, 7, 11, 50, 1001}) {
    double sum = 0.0;
    for (const double a : shapiro_wilk_coefficients(n)) sum += 2.0 * a * a;
    EXPECT_NEAR(sum, 1.0, 1e-12) << n;
  }
}

// The worked example of Shapiro and Wilk (1965): weights of 11 men, W = 0.79 (0.7888 with
// these coefficients); W is unchanged by a linear change of units.
TEST(ShapiroWilk, WorkedExampleAndInvariance) {
  double w[11] = {148, 154, 158, 160, 161, 162, 166, 170, 182, 195, 236};
  EXPECT_NEAR(shapiro_wilk_w(w, 11), 0.79, 0.005);
  const double original = shapiro_wilk_w(w, 11);
  for (double& v : w) v = 0.001 * v - 0.1;
  EXPECT_NEAR(shapiro_wilk_w(w, 11), original, 1e-12);
}

TEST(ShapiroWilk, LinearSampleNearOneSkewedSampleSmall) {
  for (const int n : {4, 10, 50, 400}) {
    std::vector<double> linear(n);
    std::vector<double> skewed(n);
    for (int i = 0; i < n; ++i) {
      linear[i] = (i + 1.0) / (n + 1.0);
      skewed[i] = std::pow(linear[i], 12.0);
    }
    EXPECT_GT(shapiro_wilk_w(linear.data(), n), 0.95) << n;
    EXPECT_LT(shapiro_wilk_w(skewed.data(), n), n >= 10 ? 0.6 : 0.8) << n;
  }
  const double equal[4] = {0.5, 0.5, 0.5, 0.5};
  EXPECT_TRUE(std::isnan(shapiro_wilk_w(equal, 4)));
}

// ---------------------------------------------------------------------------------------------
// The table file

class CriticalValueFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::path(ZORVALIN_TEST_TMP) / "uniformity_panel";
    std::filesystem::create_directories(dir_);
  }
  std::vector<unsigned char> read(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  void write(const std::filesystem::path& p, const std::vector<unsigned char>& bytes) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
  }
  std::string load_error(const std::filesystem::path& p) {
    try {
      CriticalValueTables::load(p);
    } catch (const std::runtime_error& e) {
      return e.what();
    }
    return "";
  }
  std::filesystem::path dir_;
};

TEST_F(CriticalValueFileTest, RoundTripKeepsEveryValue) {
  std::vector<double> values(kCriticalValueCount);
  for (std::size_t i = 0; i < values.size(); ++i) values[i] = 1e-3 * static_cast<double>(i) + 0.1;
  const auto path = dir_ / "round_trip.bin";
  write_critical_value_file(path, values);
  const CriticalValueTables loaded = CriticalValueTables::load(path);
  for (int s = 0; s < kPanelStatisticCount; ++s) {
    for (int j = 0; j < kCriticalLevelCount; ++j) {
      for (int k = 0; k < kCriticalSizeCount; ++k) {
        ASSERT_EQ(loaded.value(s, j, k), values[critical_value_index(s, j, k)]);
      }
    }
  }
}

TEST_F(CriticalValueFileTest, DamageIsReported) {
  const std::vector<unsigned char> good = read(kTablePath);
  ASSERT_FALSE(good.empty());
  EXPECT_NE(load_error(dir_ / "absent.bin").find("missing"), std::string::npos);

  std::vector<unsigned char> flipped = good;
  flipped[good.size() / 2] ^= 0x10;
  write(dir_ / "flipped.bin", flipped);
  EXPECT_NE(load_error(dir_ / "flipped.bin").find("CRC-32"), std::string::npos);

  write(dir_ / "short.bin", std::vector<unsigned char>(good.begin(), good.end() - 1));
  EXPECT_NE(load_error(dir_ / "short.bin").find("bytes"), std::string::npos);

  std::vector<unsigned char> other = good;
  other[0] = 'X';
  write(dir_ / "other.bin", other);
  EXPECT_NE(load_error(dir_ / "other.bin").find("not a critical value table"), std::string::npos);

  // Quantiles falling with the level are refused even under a valid CRC.
  std::vector<double> values(kCriticalValueCount, 1.0);
  values[critical_value_index(2, 10, 5)] = 0.5;
  write_critical_value_file(dir_ / "disordered.bin", values);
  EXPECT_NE(load_error(dir_ / "disordered.bin").find("invalid"), std::string::npos);
}

}  // namespace
}  // namespace zorvalin
