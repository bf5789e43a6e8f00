// Tests of the special functions against independent evidence: closed forms
// evaluated in long double, the C library's lgamma/erfc, a different series for the Kolmogorov
// distribution, and reference values computed with mpmath at 40 digits (quoted where used).
//
// Tolerances are error bounds, stated with their reason next to each test. kEps is 2^-52, the
// spacing of doubles at 1; "M" below is the magnitude of the terms that are summed in an exponent
// before exp() is taken, whose rounding turns into relative error of the result.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "stats/tail_functions.h"

namespace zorvalin {
namespace {

constexpr double kEps = std::numeric_limits<double>::epsilon();  // 2^-52

double rel_err(double actual, long double expected) {
  return static_cast<double>(std::fabs(static_cast<long double>(actual) - expected) /
                             std::fabs(expected));
}

// Q(n, x) = e^-x sum_{k<n} x^k / k! for integer n >= 1, in long double.
long double q_integer_order(int n, long double x) {
  long double sum = 0.0L;
  long double term = 1.0L;
  for (int k = 0; k < n; ++k) {
    if (k > 0) term *= x / k;
    sum += term;
  }
  return std::exp(-x) * sum;
}

// Bound for gamma_q and gamma_p relative error: the exponent a ln x - x - ln Gamma(a) carries
// about M ulps of rounding, which exp turns into relative error; 64 ulps cover the truncation and
// rounding of the continued fraction (largest near x = 1, where it converges slowest: 48 seen).
double gamma_tail_tolerance(double a, double x) {
  const double m = 1.0 + std::fabs(a * std::log(x)) + x + std::fabs(std::lgamma(a));
  return kEps * (4.0 * m + 64.0);
}

// ---------------------------------------------------------------------------------------------
// gamma_q, gamma_p, chi2_pvalue

TEST(GammaQ, IntegerOrderMatchesPoissonSum) {
  for (int n = 1; n <= 60; ++n) {
    for (double x : {0.001, 0.01, 0.1,  0.5,  0.9,  1.0,   1.5,   2.0,   3.0,   5.0,   7.5,  10.0,
                     15.0,  20.0, 30.0, 50.0, 75.0, 100.0, 150.0, 200.0, 300.0, 500.0, 700.0}) {
      const long double expected = q_integer_order(n, x);
      if (expected < 1e-300L) continue;  // below the underflow marker's threshold
      const double q = gamma_q(n, x);
      EXPECT_LE(rel_err(q, expected), gamma_tail_tolerance(n, x)) << "n=" << n << " x=" << x;
    }
  }
}

TEST(GammaQ, HalfOrderMatchesErfc) {
  // Q(1/2, x) = erfc(sqrt x); Q(3/2, x) = erfc(sqrt x) + 2 sqrt(x / pi) e^-x.
  for (double x = 1e-4; x < 700.0; x *= 1.01) {
    const long double q_half = std::erfc(std::sqrt(static_cast<long double>(x)));
    const long double q_three_halves =
        q_half +
        2.0L * std::sqrt(x / 3.141592653589793238462643383279503L) * std::exp(-(long double)x);
    if (q_half > 1e-300L) {
      EXPECT_LE(rel_err(gamma_q(0.5, x), q_half), gamma_tail_tolerance(0.5, x)) << "x=" << x;
    }
    if (q_three_halves > 1e-300L) {
      EXPECT_LE(rel_err(gamma_q(1.5, x), q_three_halves), gamma_tail_tolerance(1.5, x))
          << "x=" << x;
    }
  }
}

TEST(GammaQ, OrderOneIsExpMinusX) {
  // Full precision is expected for moderate x: within 8 ulps up to x = 10, and within the
  // exponent-rounding bound beyond (exp(-x) itself is only as exact as x ln e).
  for (double x = 0.25; x <= 10.0; x += 0.25) {
    EXPECT_LE(rel_err(gamma_q(1.0, x), std::exp(-static_cast<long double>(x))), 8.0 * kEps)
        << "x=" << x;
  }
  for (double x = 10.0; x <= 700.0; x += 3.5) {
    EXPECT_LE(rel_err(gamma_q(1.0, x), std::exp(-static_cast<long double>(x))),
              gamma_tail_tolerance(1.0, x))
        << "x=" << x;
  }
}

TEST(GammaQ, ComplementsGammaP) {
  // One of the two is computed as 1 minus the other, so the sum is 1 to within one rounding.
  for (double a : {0.05, 0.5, 1.0, 2.5, 7.0, 10.0, 33.3, 100.0, 250.0, 1000.0}) {
    for (double x = 1e-3; x < 2000.0; x *= 1.1) {
      const double q = gamma_q(a, x);
      if (q < 0.0) continue;  // underflow marker
      EXPECT_NEAR(q + gamma_p(a, x), 1.0, kEps) << "a=" << a << " x=" << x;
    }
  }
}

TEST(GammaQ, DomainEdges) {
  EXPECT_EQ(gamma_q(3.0, 0.0), 1.0);
  EXPECT_EQ(gamma_q(3.0, -2.0), 1.0);
  EXPECT_EQ(gamma_q(0.0, 5.0), 1.0);
  EXPECT_EQ(gamma_q(-1.0, 5.0), 1.0);
  EXPECT_EQ(gamma_p(3.0, 0.0), 0.0);
  EXPECT_EQ(gamma_p(0.0, 5.0), 0.0);
  EXPECT_EQ(gamma_p(-1.0, 5.0), 0.0);
}

TEST(GammaQ, UnderflowGivesFailMarker) {
  // ln(x^a e^-x / Gamma(a)) = -800 < -MAXLOG: the tail is not representable.
  EXPECT_EQ(gamma_q(1.0, 800.0), kFailMarker);
  EXPECT_EQ(gamma_q(1.0, 800.0), -1.0);
  // -700 is still representable: e^-700 = 9.8596765437597708567e-305 (mpmath).
  const double q = gamma_q(1.0, 700.0);
  EXPECT_GT(q, 0.0);
  EXPECT_LE(rel_err(q, 9.8596765437597708567e-305L), gamma_tail_tolerance(1.0, 700.0));
}

TEST(GammaP, SeriesUnderflowGivesZero) {
  // a ln x - x - ln Gamma(a) < -MAXLOG in the series branch (x < a).
  EXPECT_EQ(gamma_p(2000.0, 10.0), 0.0);
  EXPECT_EQ(gamma_q(2000.0, 10.0), 1.0);
}

TEST(GammaP, IsOneWhereTheComplementUnderflows) {
  // gamma_q gives the -1 marker here; the lower tail is then 1, not 1 - (-1).
  EXPECT_EQ(gamma_q(1.0, 800.0), -1.0);
  EXPECT_EQ(gamma_p(1.0, 800.0), 1.0);
}

TEST(Chi2Pvalue, IsGammaQOfHalves) {
  for (int df = 1; df <= 40; ++df) {
    for (double x : {0.0, 0.3, 1.0, 4.5, 17.0, 60.0, 250.0}) {
      EXPECT_EQ(chi2_pvalue(x, df), gamma_q(df / 2.0, x / 2.0)) << "df=" << df << " x=" << x;
    }
  }
  // Two degrees of freedom: exp(-x / 2).
  EXPECT_LE(rel_err(chi2_pvalue(7.0, 2), std::exp(-3.5L)), gamma_tail_tolerance(1.0, 3.5));
  // The 5% critical value of one degree of freedom, 3.8414588206941259584 (mpmath).
  EXPECT_NEAR(chi2_pvalue(3.8414588206941259584, 1), 0.05, 0.05 * gamma_tail_tolerance(0.5, 1.92));
}

// ---------------------------------------------------------------------------------------------
// log_gamma

// The method's published peak error is 5.4e-16 (about 2.4 ulps), absolute where
// |ln Gamma| < 1 and relative above; glibc's lgamma adds a few ulps of its own. 8 ulps of
// max(|ln Gamma|, 1) bound the difference.
double log_gamma_tolerance(double expected) {
  return 8.0 * kEps * std::max(std::fabs(expected), 1.0);
}

void expect_log_gamma_matches_lgamma(double x) {
  const double expected = std::lgamma(x);
  EXPECT_NEAR(log_gamma(x), expected, log_gamma_tolerance(expected)) << "x=" << x;
}

// P(A + w B > x), A ~ chi-square(df), B ~ chi-square(1): with df = 1 and w = 1 the sum is a
// chi-square with two degrees of freedom, e^(-x/2); a tiny w leaves A's own tail; the mean of
// chi-square(11) + chi-square(1) / 4, the integral of the tail, is 11.25.
TEST(Chi2PlusScaledChi2, ClosedFormsAndMean) {
  for (const double x : {0.01, 0.5, 2.0, 7.5, 30.0, 120.0})
    EXPECT_NEAR(chi2_plus_scaled_chi2_1_pvalue(x, 1, 1.0), std::exp(-x / 2), 1e-8 * std::exp(-x / 2) + 1e-18) << x;
  for (const double x : {1.0, 11.0, 25.0})
    EXPECT_NEAR(chi2_plus_scaled_chi2_1_pvalue(x, 11, 1e-12), gamma_q(5.5, x / 2), 1e-9) << x;
  double mean = 0;
  for (double x = 0.0025; x < 200; x += 0.005) mean += 0.005 * chi2_plus_scaled_chi2_1_pvalue(x, 11, 0.25);
  EXPECT_NEAR(mean, 11.25, 1e-3);
  EXPECT_EQ(chi2_plus_scaled_chi2_1_pvalue(0, 11, 0.25), 1.0);
  EXPECT_EQ(chi2_plus_scaled_chi2_1_pvalue(1e6, 11, 0.25), kFailMarker);   // beyond a double
}

TEST(LogGamma, MatchesLgammaBelowThirteen) {
  // Recurrence into [2, 3) and the rational B/C, positive and negative non-integer arguments.
  for (double x = 1e-6; x < 13.0; x += (x < 0.01 ? x : 0.0013)) expect_log_gamma_matches_lgamma(x);
  for (double x = -33.9993; x < 0.0; x += 0.0017) {
    if (x == std::floor(x)) continue;
    expect_log_gamma_matches_lgamma(x);
  }
}

TEST(LogGamma, MatchesLgammaNearItsZeros) {
  // ln Gamma vanishes at 1 and 2; the bound there is absolute (8 ulps of 1).
  for (double d : {1e-15, 1e-12, 1e-10, 1e-8, 1e-6, 1e-4, 1e-2}) {
    for (double x : {1.0 - d, 1.0 + d, 2.0 - d, 2.0 + d}) expect_log_gamma_matches_lgamma(x);
  }
}

TEST(LogGamma, MatchesLgammaFromThirteen) {
  // Stirling with the degree-4 correction (x < 1000), the short correction (x >= 1000), and no
  // correction above 1e8.
  for (double x = 13.0; x < 1000.0; x += 0.37) expect_log_gamma_matches_lgamma(x);
  for (double x = 1000.0; x < 1e8; x *= 1.013) expect_log_gamma_matches_lgamma(x);
  for (double x : {1e8, 1.0000001e8, 3e9, 1e15, 1e100, 1e300, 2.5e305})
    expect_log_gamma_matches_lgamma(x);
}

TEST(LogGamma, MatchesLgammaBelowMinusThirtyFour) {
  // Reflection formula.
  for (double x = -34.0001; x > -400.0; x -= 0.0731) {
    if (x == std::floor(x)) continue;
    expect_log_gamma_matches_lgamma(x);
  }
  for (double x : {-34.5, -40.5, -100.25, -1000.75, -12345.5}) expect_log_gamma_matches_lgamma(x);
  // ln|Gamma(-40.5)| = -111.02964715732847734 (mpmath).
  EXPECT_NEAR(log_gamma(-40.5), -111.02964715732847734, log_gamma_tolerance(111.03));
}

TEST(LogGamma, ExactValuesAndPoles) {
  EXPECT_EQ(log_gamma(1.0), 0.0);
  EXPECT_EQ(log_gamma(2.0), 0.0);
  EXPECT_EQ(log_gamma(0.0), MAXNUM);
  for (double pole : {-1.0, -2.0, -5.0, -33.0, -34.0, -35.0, -40.0, -1e6}) {
    EXPECT_EQ(log_gamma(pole), MAXNUM) << "x=" << pole;
  }
  EXPECT_EQ(log_gamma(2.556349e305), MAXNUM);
  EXPECT_EQ(log_gamma(std::numeric_limits<double>::infinity()), MAXNUM);
  EXPECT_LT(log_gamma(2.556348e305), MAXNUM);
  EXPECT_LT(log_gamma(-40.5), MAXNUM);
  // ln Gamma(-1/2) = ln(2 sqrt pi) = 1.2655121234846453965 (mpmath).
  EXPECT_NEAR(log_gamma(-0.5), 1.2655121234846453965, log_gamma_tolerance(1.27));
}

// ---------------------------------------------------------------------------------------------
// normal_cdf

// The result is exp(-b^2) times a Chebyshev sum, b = |x| / sqrt 2. Rounding of b and of b^2 gives
// about 3 ulps of b^2 absolute error in the exponent, i.e. relative error in the result; the sum
// itself is good to a few ulps. 8 ulps of (1 + b^2) bound both (at most 3 ulps of it seen).
double normal_cdf_tolerance(double x) { return 8.0 * kEps * (1.0 + x * x / 2.0); }

TEST(NormalCdf, MatchesErfc) {
  for (double x = -37.5; x < 8.3; x += 0.0007) {
    const long double expected = 0.5L * std::erfc(-static_cast<long double>(x) / std::sqrt(2.0L));
    EXPECT_LE(rel_err(normal_cdf(x), expected), normal_cdf_tolerance(x)) << "x=" << x;
  }
}

TEST(NormalCdf, KnownValues) {
  struct Case {
    double x;
    double phi;  // mpmath ncdf, 40 digits, rounded
  };
  const Case cases[] = {{1.0, 0.8413447460685429486},      {-1.0, 0.1586552539314570514},
                        {1.96, 0.9750021048517795638},     {-5.0, 2.866515718791939117e-07},
                        {-10.0, 7.619853024160526066e-24}, {-20.0, 2.753624118606233695e-89},
                        {-37.0, 5.725571222524576823e-300}};
  for (const Case& c : cases) {
    EXPECT_LE(rel_err(normal_cdf(c.x), c.phi), normal_cdf_tolerance(c.x)) << "x=" << c.x;
  }
  EXPECT_EQ(normal_cdf(0.0), 0.5);
}

TEST(NormalCdf, Symmetry) {
  // Both sides use the same y = erfc(b) / 2: Phi(-x) = y, Phi(x) = 1 - y, so one rounding.
  for (double x = 0.0; x < 40.0; x += 0.013) {
    EXPECT_NEAR(normal_cdf(x) + normal_cdf(-x), 1.0, kEps) << "x=" << x;
  }
}

TEST(NormalCdf, FarTailsAreExact) {
  EXPECT_EQ(normal_cdf(-1000.0), 0.0);
  EXPECT_EQ(normal_cdf(1000.0), 1.0);
  EXPECT_EQ(normal_cdf(-1e300), 0.0);
  EXPECT_EQ(normal_cdf(1e300), 1.0);
  EXPECT_EQ(normal_cdf(-std::numeric_limits<double>::infinity()), 0.0);
  EXPECT_EQ(normal_cdf(std::numeric_limits<double>::infinity()), 1.0);
  EXPECT_EQ(normal_cdf(-40.0), 0.0);  // exp(-800) underflows
  EXPECT_EQ(normal_cdf(40.0), 1.0);
}

// ---------------------------------------------------------------------------------------------
// normal_quantile

// AS 241's PPND7 is accurate to about 1 part in 10^7 of z: 1.5e-7 * max(|z|, 1) bounds it
// (1.17e-7 is the worst seen over p from 1e-300 to 1 - 1e-16).
double quantile_tolerance(double z) { return 1.5e-7 * std::max(std::fabs(z), 1.0); }

// Error of z as a quantile of p: one Newton step on the lower (or upper) tail, which normal_cdf
// gives to a few ulps of relative accuracy, so the step is the error to well below 1e-12.
double quantile_error(double p, double z) {
  const double density = std::exp(-0.5 * z * z) / std::sqrt(2.0 * 3.141592653589793);
  if (p <= 0.5) return (normal_cdf(z) - p) / density;
  return ((1.0 - p) - normal_cdf(-z)) / density;
}

TEST(NormalQuantile, InvertsNormalCdf) {
  std::vector<double> ps;
  for (double p = 1e-300; p < 0.01; p *= 1.01) ps.push_back(p);
  for (double p = 0.01; p < 0.99; p += 1e-4) ps.push_back(p);
  for (double tail = 0.01; tail > 1e-16; tail /= 1.01) ps.push_back(1.0 - tail);
  for (double p : ps) {
    const double z = normal_quantile(p);
    EXPECT_LE(std::fabs(quantile_error(p, z)), quantile_tolerance(z)) << "p=" << p;
    // Round trip in p: the z error times the density, at most 1.5e-7 * max z phi(z) < 6e-8.
    EXPECT_NEAR(normal_cdf(z), p, 1e-7) << "p=" << p;
  }
}

TEST(NormalQuantile, KnownValues) {
  // mpmath, 40 digits.
  EXPECT_NEAR(normal_quantile(0.975), 1.9599639845400542355, quantile_tolerance(1.96));
  EXPECT_NEAR(normal_quantile(0.025), -1.9599639845400542355, quantile_tolerance(1.96));
  EXPECT_NEAR(normal_quantile(1e-10), -6.3613409024040562047, quantile_tolerance(6.36));
  EXPECT_NEAR(normal_quantile(1e-300), -37.047096299361199237, quantile_tolerance(37.05));
}

TEST(NormalQuantile, EdgeValues) {
  EXPECT_EQ(normal_quantile(0.5), 0.0);
  EXPECT_EQ(normal_quantile(0.0), 0.0);
  EXPECT_EQ(normal_quantile(1.0), 0.0);
  EXPECT_EQ(normal_quantile(-0.25), 0.0);
  EXPECT_EQ(normal_quantile(1.25), 0.0);
}

// ---------------------------------------------------------------------------------------------
// log_gamma_rational (AS 245)

// AS 245 claims "about 10 significant digits"; measured against lgamma over a dense grid of
// (0, 2e6] the worst error is 9.41e-10 * max(|ln Gamma|, 1), at x = 4.114 in the [4, 12) piece
// (mpmath agrees with lgamma there). The bound 1e-9 * max(|ln Gamma|, 1) is what the method gives;
// nothing tighter can be promised near x = 4.
double rational_tolerance(double expected) { return 1e-9 * std::max(std::fabs(expected), 1.0); }

TEST(LogGammaRational, MatchesLgamma) {
  for (double x = 1e-300; x < 2e6; x *= 1.0001) {
    const double expected = std::lgamma(x);
    EXPECT_NEAR(log_gamma_rational(x), expected, rational_tolerance(expected)) << "x=" << x;
  }
}

TEST(LogGammaRational, PiecesAndExactValues) {
  // Each piece at its ends (0.5, 1.5, 4, 12, 510000).
  for (double x :
       {0.4999999, 0.5, 1.4999999, 1.5, 3.9999999, 4.0, 11.9999999, 12.0, 510000.0, 510000.5}) {
    const double expected = std::lgamma(x);
    EXPECT_NEAR(log_gamma_rational(x), expected, rational_tolerance(expected)) << "x=" << x;
  }
  // The factors (x - 0.5) - 0.5 and x - 1 - 1 vanish exactly at 1 and 2.
  EXPECT_EQ(log_gamma_rational(1.0), 0.0);
  EXPECT_EQ(log_gamma_rational(2.0), 0.0);
  // Below machine epsilon, x + 1 == 1 and the result is -ln x exactly.
  EXPECT_EQ(log_gamma_rational(1e-20), -std::log(1e-20));
}

// ---------------------------------------------------------------------------------------------
// incomplete_beta (AS 63)

double log_beta(double p, double q) { return std::lgamma(p) + std::lgamma(q) - std::lgamma(p + q); }

// Absolute error bound: the prefactor exp(p ln x + (q - 1) ln(1 - x) - ln B) carries about M ulps
// of rounding in its exponent, M the sum of the magnitudes of its terms, including the three
// lgamma values that make ln B (2.4 ulps of M seen); the series stops at terms below 1e-15, and
// 1e-14 leaves room for its tail.
double beta_tolerance(double x, double p, double q) {
  const double m = 1.0 + std::fabs(p * std::log(x)) + std::fabs(q * std::log1p(-x)) +
                   std::fabs((p - 1.0) * std::log(x)) + std::fabs((q - 1.0) * std::log1p(-x)) +
                   std::fabs(std::lgamma(p)) + std::fabs(std::lgamma(q)) +
                   std::fabs(std::lgamma(p + q));
  return 4.0 * kEps * m + 1e-14;
}

double beta(double x, double p, double q) {
  int fault = -1;
  const double value = incomplete_beta(x, p, q, log_beta(p, q), fault);
  EXPECT_EQ(fault, 0) << "x=" << x << " p=" << p << " q=" << q;
  return value;
}

// I_x(a, b) for integers: P(Binomial(a + b - 1, x) >= a), in long double.
long double beta_integer(long double x, int a, int b) {
  const int n = a + b - 1;
  long double sum = 0.0L;
  for (int j = a; j <= n; ++j) {
    sum += std::exp(std::lgamma(n + 1.0L) - std::lgamma(j + 1.0L) - std::lgamma(n - j + 1.0L) +
                    j * std::log(x) + (n - j) * std::log1p(-x));
  }
  return sum;
}

TEST(IncompleteBeta, MatchesClosedForms) {
  const long double pi = 3.141592653589793238462643383279503L;
  for (double x = 0.001; x < 0.9995; x += 0.001) {
    const long double xl = x;
    for (double q : {0.5, 1.0, 2.0, 3.5, 10.0, 40.0}) {
      // I_x(1, q) = 1 - (1 - x)^q.
      EXPECT_NEAR(beta(x, 1.0, q), static_cast<double>(1.0L - std::pow(1.0L - xl, q)),
                  beta_tolerance(x, 1.0, q))
          << "x=" << x << " q=" << q;
    }
    for (double p : {0.5, 1.0, 2.0, 3.5, 10.0, 40.0}) {
      // I_x(p, 1) = x^p.
      EXPECT_NEAR(beta(x, p, 1.0), static_cast<double>(std::pow(xl, p)), beta_tolerance(x, p, 1.0))
          << "x=" << x << " p=" << p;
    }
    // I_x(2, 2) = x^2 (3 - 2x); I_x(1/2, 1/2) = (2 / pi) asin(sqrt x).
    EXPECT_NEAR(beta(x, 2.0, 2.0), static_cast<double>(xl * xl * (3.0L - 2.0L * xl)),
                beta_tolerance(x, 2.0, 2.0));
    EXPECT_NEAR(beta(x, 0.5, 0.5), static_cast<double>(2.0L / pi * std::asin(std::sqrt(xl))),
                beta_tolerance(x, 0.5, 0.5));
  }
}

TEST(IncompleteBeta, MatchesBinomialTails) {
  for (int a : {2, 3, 7, 20, 100}) {
    for (int b : {2, 5, 13, 20, 150}) {
      for (double x = 0.005; x < 1.0; x += 0.005) {
        EXPECT_NEAR(beta(x, a, b), static_cast<double>(beta_integer(x, a, b)),
                    beta_tolerance(x, a, b))
            << "x=" << x << " a=" << a << " b=" << b;
      }
    }
  }
}

TEST(IncompleteBeta, ReflectionAndEnds) {
  for (double x = 0.01; x < 1.0; x += 0.01) {
    for (double p : {0.3, 1.7, 6.0}) {
      for (double q : {0.8, 2.5, 15.0}) {
        EXPECT_NEAR(beta(x, p, q) + beta(1.0 - x, q, p), 1.0,
                    beta_tolerance(x, p, q) + beta_tolerance(1.0 - x, q, p));
      }
    }
  }
  int fault = -1;
  EXPECT_EQ(incomplete_beta(0.0, 2.0, 3.0, log_beta(2.0, 3.0), fault), 0.0);
  EXPECT_EQ(fault, 0);
  EXPECT_EQ(incomplete_beta(1.0, 2.0, 3.0, log_beta(2.0, 3.0), fault), 1.0);
  EXPECT_EQ(fault, 0);
  // I_{1/2}(p, p) = 1/2 by symmetry.
  EXPECT_NEAR(incomplete_beta(0.5, 4.0, 4.0, log_beta(4.0, 4.0), fault), 0.5,
              beta_tolerance(0.5, 4.0, 4.0));
  EXPECT_EQ(fault, 0);
}

TEST(IncompleteBeta, FaultCodes) {
  int fault = -1;
  EXPECT_EQ(incomplete_beta(0.3, 0.0, 2.0, 0.0, fault), 0.3);
  EXPECT_EQ(fault, 1);
  EXPECT_EQ(incomplete_beta(0.3, 2.0, -1.0, 0.0, fault), 0.3);
  EXPECT_EQ(fault, 1);
  EXPECT_EQ(incomplete_beta(-0.1, 2.0, 2.0, 0.0, fault), -0.1);
  EXPECT_EQ(fault, 2);
  EXPECT_EQ(incomplete_beta(1.5, 2.0, 2.0, 0.0, fault), 1.5);
  EXPECT_EQ(fault, 2);
  // Parameters are checked before x.
  EXPECT_EQ(incomplete_beta(1.5, -2.0, 2.0, 0.0, fault), 1.5);
  EXPECT_EQ(fault, 1);
  // NaN is outside the domain, not an endless series.
  EXPECT_TRUE(std::isnan(incomplete_beta(std::nan(""), 2.0, 2.0, 0.0, fault)));
  EXPECT_EQ(fault, 2);
  // A good call clears the fault.
  incomplete_beta(0.3, 2.0, 2.0, log_beta(2.0, 2.0), fault);
  EXPECT_EQ(fault, 0);
}

// ---------------------------------------------------------------------------------------------
// order_stat_median

// Median of Beta(i, n - i + 1) = median of the i-th order statistic, by long double bisection of
// the binomial tail (independent of incomplete_beta and log_gamma_rational).
long double beta_median(int n, int i) {
  long double lo = 0.0L;
  long double hi = 1.0L;
  for (int step = 0; step < 80; ++step) {
    const long double mid = (lo + hi) / 2;
    (beta_integer(mid, i, n - i + 1) > 0.5L ? hi : lo) = mid;
  }
  return (lo + hi) / 2;
}

// The bisection stops when its step is at most 1e-9, so the root is within about 1e-9 of the
// result. ln B comes from log_gamma_rational, each term good to 1e-9 * max(|ln Gamma|, 1); an
// error d in ln B scales I_x by e^d and moves the median by about 0.5 d / density.
double median_tolerance(int n, int i, long double median) {
  const double g = n - i + 1;
  const double e = i;
  const double dlb =
      1e-9 * (std::max(std::fabs(std::lgamma(g)), 1.0) + std::max(std::fabs(std::lgamma(e)), 1.0) +
              std::max(std::fabs(std::lgamma(g + e)), 1.0));
  const long double density =
      std::exp((e - 1) * std::log(median) + (g - 1) * std::log1p(-median) - log_beta(e, g));
  return 1.1e-9 + static_cast<double>(0.5L * dlb / density);
}

TEST(OrderStatMedian, MatchesBetaMedian) {
  for (int n = 1; n <= 40; ++n) {
    for (int i = 1; i <= n; ++i) {
      int fault = -1;
      const long double expected = beta_median(n, i);
      EXPECT_NEAR(order_stat_median(n, i, fault), static_cast<double>(expected),
                  median_tolerance(n, i, expected))
          << "n=" << n << " i=" << i;
      EXPECT_EQ(fault, 0);
    }
  }
}

TEST(OrderStatMedian, ExtremesHaveClosedForms) {
  // Minimum of n uniforms: median 1 - 2^(-1/n); maximum: 2^(-1/n).
  for (int n = 1; n <= 200; ++n) {
    int fault = -1;
    const long double root = std::pow(2.0L, -1.0L / n);
    EXPECT_NEAR(order_stat_median(n, 1, fault), static_cast<double>(1.0L - root),
                median_tolerance(n, 1, 1.0L - root))
        << "n=" << n;
    EXPECT_NEAR(order_stat_median(n, n, fault), static_cast<double>(root),
                median_tolerance(n, n, root))
        << "n=" << n;
  }
}

TEST(OrderStatMedian, SmallCasesAndSymmetry) {
  int fault = -1;
  // The bisection reaches 0.5 from above and stops at 0.5 + 2^-30 (0.5000000009313226).
  EXPECT_EQ(order_stat_median(1, 1, fault), 0.5000000009313226);
  EXPECT_EQ(fault, 0);
  EXPECT_NEAR(order_stat_median(3, 2, fault), 0.5, 1e-9);
  EXPECT_NEAR(order_stat_median(101, 51, fault), 0.5, 1e-9);
  for (int n = 1; n <= 60; ++n) {
    for (int i = 1; i <= n; ++i) {
      int fault_a = -1;
      int fault_b = -1;
      EXPECT_NEAR(order_stat_median(n, i, fault_a) + order_stat_median(n, n + 1 - i, fault_b), 1.0,
                  1e-8)
          << "n=" << n << " i=" << i;
    }
  }
}

TEST(OrderStatMedian, PassesTheFaultOn) {
  int fault = -1;
  order_stat_median(5, 0, fault);  // Beta(0, 6): p not positive
  EXPECT_EQ(fault, 1);
  order_stat_median(5, 6, fault);  // Beta(6, 0): q not positive
  EXPECT_EQ(fault, 1);
}

// ---------------------------------------------------------------------------------------------
// kolmogorov_q

// The other form of the same distribution (Jacobi's theta transformation):
// Q(lambda) = 1 - sqrt(2 pi) / lambda * sum_{k>=1} exp(-(2k - 1)^2 pi^2 / (8 lambda^2)).
long double kolmogorov_q_theta(long double lambda) {
  const long double pi = 3.141592653589793238462643383279503L;
  long double sum = 0.0L;
  for (int k = 1; k < 100; ++k) {
    sum += std::exp(-(2.0L * k - 1) * (2.0L * k - 1) * pi * pi / (8.0L * lambda * lambda));
  }
  return 1.0L - std::sqrt(2.0L * pi) / lambda * sum;
}

// The series stops after the first term below 1e-7; the alternating tail after it is at
// most the next term, doubled: 2 exp(-2 lambda^2 (K + 1)^2), plus a few ulps of rounding.
double kolmogorov_tolerance(double lambda) {
  int k = 1;
  while (std::exp(-2.0 * lambda * lambda * k * k) >= 1e-7) ++k;
  return 2.0 * std::exp(-2.0 * lambda * lambda * (k + 1.0) * (k + 1.0)) + 8.0 * kEps;
}

TEST(KolmogorovQ, MatchesThetaSeries) {
  for (double lambda = 0.2; lambda < 4.0; lambda += 0.001) {
    EXPECT_NEAR(kolmogorov_q(lambda), static_cast<double>(kolmogorov_q_theta(lambda)),
                kolmogorov_tolerance(lambda))
        << "lambda=" << lambda;
  }
}

TEST(KolmogorovQ, KnownValues) {
  // mpmath, 40 digits.
  EXPECT_NEAR(kolmogorov_q(1.0), 0.26999967167735452120, kolmogorov_tolerance(1.0));
  EXPECT_NEAR(kolmogorov_q(0.5), 0.96394524366487509439, kolmogorov_tolerance(0.5));
  EXPECT_NEAR(kolmogorov_q(1.5), 0.022217962616525128721, kolmogorov_tolerance(1.5));
  EXPECT_NEAR(kolmogorov_q(2.0), 0.00067092525577969534654, kolmogorov_tolerance(2.0));
  // The known 8-digit values.
  EXPECT_NEAR(kolmogorov_q(1.0), 0.26999967, 5e-9);
  EXPECT_NEAR(kolmogorov_q(0.5), 0.96394524, 5e-9);
}

TEST(KolmogorovQ, CutOffAndNoClamp) {
  EXPECT_EQ(kolmogorov_q(0.19), 1.0);
  EXPECT_EQ(kolmogorov_q(0.0), 1.0);
  EXPECT_EQ(kolmogorov_q(-3.0), 1.0);
  // At 0.2 the series stops at k = 15 with a positive term; the truncation leaves 2.4e-9 above 1.
  const double q = kolmogorov_q(0.2);
  EXPECT_GT(q, 1.0);
  EXPECT_NEAR(q, 1.0000000024, 1e-10);
  // A large lambda: the first term is already below 1e-7.
  EXPECT_EQ(kolmogorov_q(10.0), 2.0 * std::exp(-200.0));
}

// ---------------------------------------------------------------------------------------------
// LogFactorials and the binomial helpers

TEST(LogFactorials, StartsEmptyAndGrows) {
  LogFactorials lf;
  EXPECT_EQ(lf.max(), 0);
  lf.ensure(10);
  EXPECT_EQ(lf.max(), 10);
  EXPECT_EQ(lf[0], 0.0);
  EXPECT_EQ(lf[1], 0.0);
  for (int k = 2; k <= 10; ++k) EXPECT_EQ(lf[k], lf[k - 1] + std::log(static_cast<double>(k)));
  const std::vector<double> first(lf.data(), lf.data() + 11);

  lf.ensure(5);  // never shrinks
  EXPECT_EQ(lf.max(), 10);
  lf.ensure(1000);
  EXPECT_EQ(lf.max(), 1000);
  for (int k = 0; k <= 10; ++k) EXPECT_EQ(lf[k], first[k]);
  for (int k = 2; k <= 1000; ++k) EXPECT_EQ(lf[k], lf[k - 1] + std::log(static_cast<double>(k)));

  lf.release();
  EXPECT_EQ(lf.max(), 0);
  lf.ensure(0);  // an empty table made usable for 0 (and 1)
  EXPECT_EQ(lf.max(), 0);
  EXPECT_EQ(lf[0], 0.0);
  EXPECT_EQ(lf[1], 0.0);
}

TEST(LogFactorials, MatchesLgamma) {
  // Each of the k - 1 additions rounds by at most half an ulp of the running sum, and each ln j
  // by half an ulp of a smaller number: relative error at most k * 2^-52 (plus lgammal's own,
  // negligible in long double).
  LogFactorials lf;
  lf.ensure(100000);
  for (int k = 2; k <= 100000; k += (k < 1000 ? 1 : 97)) {
    EXPECT_LE(rel_err(lf[k], std::lgamma(k + 1.0L)), k * kEps) << "k=" << k;
  }
}

// Relative error bound of exp(lf[n] - lf[k] - lf[n - k] - extra): the table's own errors in the
// three entries (measured against lgammal), the rounding of the subtractions (half an ulp of
// numbers up to lf[n] + extra each) and exp's own ulp.
double binomial_tolerance(const LogFactorials& lf, int n, int k, double extra = 0.0) {
  auto entry_error = [&](int j) {
    return static_cast<double>(std::fabs(lf[j] - std::lgamma(j + 1.0L)));
  };
  return entry_error(n) + entry_error(k) + entry_error(n - k) + 2.0 * kEps * (lf[n] + extra) +
         2.0 * kEps;
}

TEST(Binomial, CoefficientMatchesExactValues) {
  LogFactorials lf;
  lf.ensure(1000);
  struct Case {
    int n;
    int k;
    long double value;
  };
  const Case cases[] = {{4, 2, 6.0L},
                        {10, 3, 120.0L},
                        {40, 20, 137846528820.0L},
                        {52, 5, 2598960.0L},
                        {100, 50, 100891344545564193334812497256.0L},
                        {1000, 500, 2.7028824094543656952e+299L}};  // mpmath
  for (const Case& c : cases) {
    EXPECT_LE(rel_err(binomial_coefficient(lf, c.n, c.k), c.value),
              binomial_tolerance(lf, c.n, c.k))
        << "C(" << c.n << ", " << c.k << ")";
  }
  // Pascal's rule checks every entry up to 60 against exact integer arithmetic.
  std::vector<std::vector<unsigned long long>> pascal(61);
  for (int n = 0; n <= 60; ++n) {
    pascal[n].assign(n + 1, 1);
    for (int k = 1; k < n; ++k) pascal[n][k] = pascal[n - 1][k - 1] + pascal[n - 1][k];
    for (int k = 0; k <= n; ++k) {
      EXPECT_LE(rel_err(binomial_coefficient(lf, n, k), pascal[n][k]), binomial_tolerance(lf, n, k))
          << "C(" << n << ", " << k << ")";
    }
  }
  EXPECT_EQ(binomial_coefficient(lf, 10, -1), 0.0);
  EXPECT_EQ(binomial_coefficient(lf, 10, 11), 0.0);
}

TEST(Binomial, HalfProbability) {
  LogFactorials lf;
  lf.ensure(2000);
  EXPECT_LE(rel_err(binomial_half_prob(lf, 4, 2), 0.375L), binomial_tolerance(lf, 4, 2, 4 * LN2));
  EXPECT_LE(rel_err(binomial_half_prob(lf, 10, 5), 252.0L / 1024.0L),
            binomial_tolerance(lf, 10, 5, 10 * LN2));
  EXPECT_LE(rel_err(binomial_half_prob(lf, 40, 20), 137846528820.0L / std::pow(2.0L, 40)),
            binomial_tolerance(lf, 40, 20, 40 * LN2));
  // The probabilities of Binomial(n, 1/2) sum to 1.
  for (int n : {1, 2, 7, 50, 333, 2000}) {
    long double sum = 0.0L;
    double bound = 0.0;
    for (int k = 0; k <= n; ++k) {
      const double prob = binomial_half_prob(lf, n, k);
      sum += prob;
      bound += prob * binomial_tolerance(lf, n, k, n * LN2);
    }
    EXPECT_NEAR(static_cast<double>(sum), 1.0, bound + 4.0 * kEps) << "n=" << n;
  }
  EXPECT_EQ(binomial_half_prob(lf, 10, 11), 0.0);
}

TEST(Binomial, WalkEndProbability) {
  LogFactorials lf;
  lf.ensure(500);
  EXPECT_LE(rel_err(walk_end_prob(lf, 4, 0), 0.375L), binomial_tolerance(lf, 4, 2, 4 * LN2));
  EXPECT_LE(rel_err(walk_end_prob(lf, 4, 2), 0.25L), binomial_tolerance(lf, 4, 3, 4 * LN2));
  EXPECT_LE(rel_err(walk_end_prob(lf, 4, -4), 0.0625L), binomial_tolerance(lf, 4, 0, 4 * LN2));
  for (int n = 1; n <= 500; n += 7) {
    for (int k = -n - 3; k <= n + 3; ++k) {
      const double prob = walk_end_prob(lf, n, k);
      if ((n + k) % 2 != 0 || k < -n || k > n) {
        EXPECT_EQ(prob, 0.0) << "n=" << n << " k=" << k;
      } else {
        EXPECT_EQ(prob, binomial_half_prob(lf, n, (n + k) / 2)) << "n=" << n << " k=" << k;
      }
    }
  }
}

}  // namespace
}  // namespace zorvalin
