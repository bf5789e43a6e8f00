// Special functions that turn test statistics into p-values, in IEEE double precision.
//
// gamma_q and normal_cdf are the two functions every test ends in; log_gamma and gamma_p serve
// them. normal_quantile, log_gamma_rational, incomplete_beta, order_stat_median and kolmogorov_q
// serve the statistics of p-value sets. LogFactorials and the binomial helpers serve the
// random-walk, weight and windowed-autocorrelation tests.
//
// A p-value is a double in [0, 1]; -1 is the "fail" marker (the tail probability underflowed).
// All functions are reentrant; only LogFactorials::ensure writes state.
#pragma once

#include <cstddef>
#include <vector>

namespace zorvalin {

inline constexpr double MAXLOG = 709.782712893384;            // ln of the largest double
inline constexpr double MACHEP = 1.1102230246251565e-16;      // 2^-53
inline constexpr double BIG = 4503599627370496.0;             // 2^52
inline constexpr double BIGINV = 2.220446049250313e-16;       // 2^-52
inline constexpr double MAXNUM = 1.7976931348623157e308;      // the largest double
inline constexpr double LN2 = 0.6931471805599453;
inline constexpr double kFailMarker = -1.0;
inline constexpr double kShortMarker = -2.0;

double log_gamma(double x);                    // ln |Gamma(x)|; MAXNUM at poles and overflow
double gamma_p(double a, double x);            // lower regularised incomplete gamma P(a, x)
double gamma_q(double a, double x);            // upper regularised Q(a, x); -1 on underflow
double chi2_pvalue(double x, double df);       // gamma_q(df / 2, x / 2): the chi-square tail
double normal_cdf(double x);                   // Phi(x)
double normal_quantile(double p);              // inverse of Phi, about 7 digits (AS 241)
double log_gamma_rational(double x);           // ln Gamma(x) for x > 0 (AS 245)
// Regularised incomplete beta I_x(p, q) (AS 63); log_beta must be ln B(p, q).
// fault: 0 ok, 1 p or q not positive, 2 x outside [0, 1]; on a fault x is returned.
double incomplete_beta(double x, double p, double q, double log_beta, int& fault);
// Median of the i-th smallest of n independent U(0,1) values, by bisection to 1e-9.
double order_stat_median(int n, int i, int& fault);
double kolmogorov_q(double lambda);            // limiting Kolmogorov upper tail
// P(A + w B > x) for independent A ~ chi-square(df) and B ~ chi-square(1), w > 0: a chi-square
// statistic whose expected counts fix a total that in fact varies.
double chi2_plus_scaled_chi2_1_pvalue(double x, int df, double w);

// ln(k!) for k = 0..max(), as a running sum of logarithms. Grown by the driver during set-up
// (before any test thread is woken) and read-only while tests run.
class LogFactorials {
 public:
  void ensure(int max);                        // grows the table to cover 0..max
  void release();                              // back to empty, max() = 0
  int max() const { return max_; }
  double operator[](std::size_t k) const { return table_[k]; }
  const double* data() const { return table_.data(); }

 private:
  std::vector<double> table_;
  int max_ = 0;
};

// The three binomial helpers read the table without checking its size: the caller has ensured
// that n is covered.
double binomial_coefficient(const LogFactorials& lf, int n, int k);   // C(n, k)
double binomial_half_prob(const LogFactorials& lf, int n, int k);     // C(n, k) / 2^n
double walk_end_prob(const LogFactorials& lf, int n, int k);          // P(n +-1 steps end at k)

}  // namespace zorvalin
