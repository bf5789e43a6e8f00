// Special functions: every formula, constant, operation order and branch condition is fixed so
// that p-values are reproducible to the last bit. Loop exits are written as "continue while the
// error is above the limit", which also ends a loop that meets a NaN.
#include "stats/tail_functions.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace zorvalin {

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kLogPi = 1.1447298858494002;       // ln pi
constexpr double kLogSqrt2Pi = 0.9189385332046728;  // ln sqrt(2 pi)

// log_gamma, x in [2, 3): ln Gamma(2 + t) = t B(t) / C(t) (rational form).
constexpr double kLgamB[6] = {-1378.2515256912086, -38801.631513463784, -331612.9927388712,
                              -1162370.974927623,  -1721737.0082083966, -853555.6642457654};
constexpr double kLgamC[6] = {-351.81570143652345, -17064.210665188115, -220528.59055385445,
                              -1139334.4436798252, -2532523.0717758294, -2018891.4143353277};
// log_gamma, 13 <= x < 1000: Stirling correction A(1/x^2) / x.
constexpr double kLgamA[5] = {0.0008116141674705085, -0.0005950619042843014, 0.0007936503404577169,
                              -0.002777777777300997, 0.08333333333333319};

// normal_cdf: Schonfelder's Chebyshev coefficients of exp(b^2) erfc(b) in (b - 3.75)/(b + 3.75).
constexpr double kErfcCheb[25] = {
    0.6101430819232004,     -0.4348412727125775,    0.1763511936436055,
    -0.06071079560924941,   0.017712068995694115,   -0.004321119385567294,
    0.0008542166768870987,  -0.00012715509060916275, 1.1248167243671189e-05,
    3.1306388542182096e-07, -2.70988068537762e-07,  3.073762270140769e-08,
    2.515620384817623e-09,  -1.0289299213203192e-09, 2.994405211994994e-11,
    2.6051789687266936e-11, -2.6348399241719693e-12, -6.434045098906365e-13,
    1.1245740180166345e-13, 1.7281533389986097e-14, -4.264101694942375e-15,
    -5.45371977880191e-16,  1.58697607761671e-16,   2.0899837844334e-17,
    -5.900526869409e-18};

}  // namespace

double log_gamma(double x) {
  if (x < -34.0) {
    // Reflection: ln|Gamma(x)| = ln pi - ln|q sin(pi z)| - ln Gamma(q), q = -x.
    const double q = -x;
    const double w = log_gamma(q);
    double p = std::floor(q);
    if (p == q) return MAXNUM;  // pole at a negative integer
    double z = q - p;
    if (z > 0.5) {
      p = p + 1.0;
      z = p - q;
    }
    z = q * std::sin(kPi * z);
    if (z == 0.0) return MAXNUM;
    return kLogPi - std::log(z) - w;
  }
  if (x < 13.0) {
    // Shift into [2, 3) by the recurrence Gamma(x + 1) = x Gamma(x), then the rational B/C.
    double z = 1.0;
    double p = 0.0;
    double u = x;
    while (u >= 3.0) {
      p = p - 1.0;
      u = x + p;
      z = z * u;
    }
    while (u < 2.0) {
      if (u == 0.0) return MAXNUM;  // pole at zero or a negative integer
      z = z / u;
      p = p + 1.0;
      u = x + p;
    }
    if (z < 0.0) z = -z;
    if (u == 2.0) return std::log(z);
    const double t = x + p - 2.0;
    double b = kLgamB[0];
    for (int k = 1; k < 6; ++k) b = b * t + kLgamB[k];
    double c = t + kLgamC[0];
    for (int k = 1; k < 6; ++k) c = c * t + kLgamC[k];
    return std::log(z) + t * b / c;
  }
  // x >= 13: Stirling's series.
  if (x > 2.556348e305) return MAXNUM;  // Gamma overflows even in logarithm form
  const double q = (x - 0.5) * std::log(x) - x + kLogSqrt2Pi;
  if (x > 1e8) return q;  // the correction is below half an ulp of q
  const double p = 1.0 / (x * x);
  if (x >= 1000.0) {
    return q + ((0.0007936507936507937 * p - 0.002777777777777778) * p + 0.08333333333333333) / x;
  }
  double a = kLgamA[0];
  for (int k = 1; k < 5; ++k) a = a * p + kLgamA[k];
  return q + a / x;
}

double gamma_p(double a, double x) {
  if (x <= 0.0 || a <= 0.0) return 0.0;
  // Large x: the continued fraction of the complement converges faster. When the complement
  // underflows (the -1 marker), P is 1.
  if (x > 1.0 && x > a) {
    const double q = gamma_q(a, x);
    return q == kFailMarker ? 1.0 : 1.0 - q;
  }
  // Power series x^a e^-x / Gamma(a + 1) * sum x^k / ((a + 1)...(a + k)).
  double ax = a * std::log(x) - x - log_gamma(a);
  if (ax < -MAXLOG) return 0.0;  // x^a e^-x / Gamma(a) underflows
  ax = std::exp(ax);
  double r = a;
  double c = 1.0;
  double s = 1.0;
  do {
    r = r + 1.0;
    c = c * x / r;
    s = s + c;
  } while (c / s > MACHEP);
  return s * ax / a;
}

double gamma_q(double a, double x) {
  if (x <= 0.0 || a <= 0.0) return 1.0;
  // Small x: the power series of the complement converges faster.
  if (x < 1.0 || x < a) return 1.0 - gamma_p(a, x);
  // Continued fraction (Legendre), evaluated by its convergents pk / qk.
  double ax = a * std::log(x) - x - log_gamma(a);
  if (ax < -MAXLOG) return kFailMarker;  // the tail is below what a double holds
  ax = std::exp(ax);
  double y = 1.0 - a;
  double z = x + y + 1.0;
  double c = 0.0;
  double pkm2 = 1.0;
  double qkm2 = x;
  double pkm1 = x + 1.0;
  double qkm1 = z * x;
  double ans = pkm1 / qkm1;
  double t;
  do {
    c = c + 1.0;
    y = y + 1.0;
    z = z + 2.0;
    const double yc = y * c;
    const double pk = pkm1 * z - pkm2 * yc;
    const double qk = qkm1 * z - qkm2 * yc;
    if (qk != 0.0) {
      const double r = pk / qk;
      t = std::fabs((ans - r) / r);
      ans = r;
    } else {
      t = 1.0;
    }
    pkm2 = pkm1;
    pkm1 = pk;
    qkm2 = qkm1;
    qkm1 = qk;
    if (std::fabs(pk) > BIG) {  // rescale the convergents before they overflow
      pkm2 = pkm2 * BIGINV;
      pkm1 = pkm1 * BIGINV;
      qkm2 = qkm2 * BIGINV;
      qkm1 = qkm1 * BIGINV;
    }
  } while (t > MACHEP);
  return ans * ax;
}

double chi2_pvalue(double x, double df) { return gamma_q(df * 0.5, x * 0.5); }

double normal_cdf(double x) {
  // Far tails: Phi is 0 or 1 in double precision.
  if (x <= -1000.0) return 0.0;
  if (x >= 1000.0) return 1.0;
  // erfc(|x| / sqrt 2) / 2 from Schonfelder's Chebyshev expansion, by Clenshaw's recurrence.
  const double a = x / (-1.4142135623730951);
  const double b = std::fabs(a);
  const double t = 2.0 * (b - 3.75) / (b + 3.75);
  double d1 = 0.0;
  double d2 = 0.0;
  double e0 = 0.0;
  double e2 = 0.0;
  for (int k = 24; k >= 0; --k) {
    const double d = t * d1 - d2 + kErfcCheb[k];
    d2 = d1;
    d1 = d;
    if (k == 2) e2 = d;
  }
  e0 = d1;
  const double y = std::exp(-b * b) * (e0 - e2) * 0.25;
  return a >= 0.0 ? y : 1.0 - y;
}

// AS 241 PPND7: |error| <= 1.5e-7 * max(|z|, 1) in z (tested from p = 1e-300 to 1 - 1e-16).
double normal_quantile(double p) {
  const double q = p - 0.5;
  if (std::fabs(q) <= 0.425) {
    // Central region: rational function of 0.180625 - q^2 (AS 241, PPND7).
    const double r = 0.180625 - q * q;
    return q * (((59.10937472 * r + 159.29113202) * r + 50.434271938) * r + 3.3871327179) /
           (((67.1875636 * r + 78.757757664) * r + 17.895169469) * r + 1.0);
  }
  double r = q < 0.0 ? p : 1.0 - p;
  if (r <= 0.0) return 0.0;  // p = 0, p = 1 or outside [0, 1]: AS 241's fault value
  r = std::sqrt(-std::log(r));
  double v;
  if (r <= 5.0) {
    // Intermediate tail: rational function of sqrt(-ln r) - 1.6.
    r = r - 1.6;
    v = (((0.17023821103 * r + 1.3067284816) * r + 2.75681539) * r + 1.4234372777) /
        ((0.12021132975 * r + 0.7370016425) * r + 1.0);
  } else {
    // Far tail: rational function of sqrt(-ln r) - 5.
    r = r - 5.0;
    v = (((0.017337203997 * r + 0.42868294337) * r + 3.081226386) * r + 6.657905115) /
        ((0.012258202635 * r + 0.24197894225) * r + 1.0);
  }
  return q < 0.0 ? -v : v;
}

// AS 245: |error| <= 1e-9 * max(|ln Gamma(x)|, 1) (worst 9.4e-10, at x = 4.11). Domain x > 0.
double log_gamma_rational(double x) {
  if (x < 1.5) {
    // [0, 1.5): rational function in y with factor x (below 0.5, after -ln x) or x - 1.
    double c;
    double y;
    double factor;
    if (x < 0.5) {
      c = -std::log(x);
      y = x + 1.0;
      if (y == 1.0) return c;  // x below machine epsilon: ln Gamma(x) = -ln x
      factor = x;
    } else {
      c = 0.0;
      y = x;
      factor = (x - 0.5) - 0.5;
    }
    return c + factor *
                   ((((3.13060547623 * y + 11.1667541262) * y - 21.9698958928) * y -
                     24.4387534237) * y - 2.66685511495) /
                   ((((y + 15.234687407) * y + 31.4690115749) * y + 11.9400905721) * y +
                    0.607771387771);
  }
  if (x < 4.0) {
    // [1.5, 4): (x - 2) times a rational function of x.
    return (x - 1.0 - 1.0) *
           ((((4.16438922228 * x + 78.6994924154) * x + 137.519416416) * x - 142.046296688) * x -
            78.3359299449) /
           ((((x + 43.3400022514) * x + 263.505074721) * x + 313.399215894) * x + 47.066876606);
  }
  if (x < 12.0) {
    // [4, 12): a rational function of x.
    return ((((-2296.6072978 * x - 40262.1119975) * x + 27464.7644705) * x + 230661.510616) * x -
            212159.572323) /
           ((((x - 570.691009324) * x - 24235.7409629) * x - 146025.937511) * x - 116328.495004);
  }
  // x >= 12: Stirling's formula with a rational correction in 1/x^2.
  const double y = std::log(x);
  const double v = x * (y - 1.0) - 0.5 * y + 0.918938533204673;
  if (x > 510000.0) return v;  // the correction is negligible
  const double u = 1.0 / x;
  const double w = u * u;
  return v + u * ((0.0692910599291889 * w + 0.4917317610505968) * w + 0.279195317918525) /
                 ((w + 6.012459259764103) * w + 3.350343815022304);
}

double incomplete_beta(double x, double p, double q, double log_beta, int& fault) {
  // Domain checks, written so that NaN arguments also count as outside the domain.
  fault = 0;
  if (!(p > 0.0) || !(q > 0.0)) {
    fault = 1;
    return x;
  }
  if (!(x >= 0.0 && x <= 1.0)) {
    fault = 2;
    return x;
  }
  if (x == 0.0 || x == 1.0) return x;

  // Work in the tail where the series converges fast: I_x(p, q) = 1 - I_{1-x}(q, p).
  double psq = p + q;
  double cx = 1.0 - x;
  double xx;
  double pp;
  double qq;
  bool swapped;
  if (p < psq * x) {
    xx = cx;
    cx = x;
    pp = q;
    qq = p;
    swapped = true;
  } else {
    xx = x;
    pp = p;
    qq = q;
    swapped = false;
  }

  // Soper's reduction formulae (AS 63), summed until a term is below 1e-15 absolute and relative.
  double term = 1.0;
  double ai = 1.0;
  double value = 1.0;
  int ns = static_cast<int>(qq + cx * psq);
  double rx = xx / cx;
  double temp = qq - ai;
  if (ns == 0) rx = xx;
  for (;;) {
    term = term * temp * rx / (pp + ai);
    value = value + term;
    if (std::fabs(term) <= 1e-15 && std::fabs(term) <= 1e-15 * value) break;
    ai = ai + 1.0;
    ns = ns - 1;
    if (ns >= 0) {
      temp = qq - ai;
      if (ns == 0) rx = xx;
    } else {
      temp = psq;
      psq = psq + 1.0;
    }
  }

  value = value * std::exp(pp * std::log(xx) + (qq - 1.0) * std::log(cx) - log_beta) / pp;
  if (swapped) value = 1.0 - value;
  return value;
}

double order_stat_median(int n, int i, int& fault) {
  // The i-th smallest of n uniforms is Beta(i, n - i + 1); bisect I_x(i, n - i + 1) = 1/2.
  const double g = static_cast<double>(n - i + 1);
  const double e = static_cast<double>(i);
  const double lb = log_gamma_rational(g) + log_gamma_rational(e) - log_gamma_rational(g + e);
  double h = incomplete_beta(0.5, e, g, lb, fault);
  double lo = 0.0;
  double hi = 1.0;
  double mid = 0.5;
  double prev;
  do {
    prev = mid;
    if (h > 0.5) {
      hi = mid;
    } else {
      lo = mid;
    }
    mid = (lo + hi) * 0.5;
    h = incomplete_beta(mid, e, g, lb, fault);
  } while (std::fabs(mid - prev) > 1e-9);
  return mid;
}

double kolmogorov_q(double lambda) {
  if (std::isnan(lambda)) return lambda;  // the series below would not end
  if (lambda < 0.2) return 1.0;           // Q is 1 to double precision (the series' cut-off)
  // Alternating series 2 sum (-1)^(k-1) exp(-2 lambda^2 k^2), to the first term below 1e-7.
  double s = 0.0;
  for (int k = 1;; ++k) {
    const double term = std::exp(-2.0 * lambda * lambda * k * k);
    if (k % 2 == 1) {
      s = s + term;
    } else {
      s = s - term;
    }
    if (term < 1e-7) break;
  }
  return 2.0 * std::fabs(s);
}

void LogFactorials::ensure(int max) {
  if (!table_.empty() && max_ >= max) return;
  // Entries 0 and 1 always exist, so ensure(0) on an empty table gives a usable table.
  const std::size_t size = static_cast<std::size_t>(max < 1 ? 1 : max) + 1;
  std::vector<double>().swap(table_);
  table_.resize(size);
  table_[0] = 0.0;
  table_[1] = 0.0;
  for (std::size_t k = 2; k < size; ++k) {
    table_[k] = table_[k - 1] + std::log(static_cast<double>(k));
  }
  max_ = max < 0 ? 0 : max;
}

void LogFactorials::release() {
  std::vector<double>().swap(table_);
  max_ = 0;
}

double binomial_coefficient(const LogFactorials& lf, int n, int k) {
  if (k < 0 || k > n) return 0.0;  // C(n, k) = 0 outside 0..n
  return std::exp(lf[n] - lf[k] - lf[n - k]);
}

double binomial_half_prob(const LogFactorials& lf, int n, int k) {
  if (k < 0 || k > n) return 0.0;  // C(n, k) = 0 outside 0..n
  return std::exp(lf[n] - lf[k] - lf[n - k] - n * LN2);
}

double walk_end_prob(const LogFactorials& lf, int n, int k) {
  if ((n + k) % 2 != 0) return 0.0;  // n steps of +-1 end at a position of n's parity
  return binomial_half_prob(lf, n, (n + k) / 2);
}

// With B = s^2, s half-normal: P(A + w B > x) = integral over s >= 0 of
// sqrt(2 / pi) e^(-s^2 / 2) Q_A(x - w s^2) ds, where Q_A = 1 once w s^2 >= x; the part beyond
// s0 = sqrt(x / w) is P(B > x / w). On [0, s0] the integrand's slope is infinite at s0 (Q_A
// falls like (x - w s^2)^(df/2) there), so s = s0 sin(t) is integrated over t in [0, pi/2],
// which makes it smooth. Where s0 lies beyond 9 the normal density has vanished (below 1e-17)
// long before: plain s over [0, 9] then. Simpson's rule in both cases.
double chi2_plus_scaled_chi2_1_pvalue(double x, int df, double w) {
  if (x <= 0) return 1.0;
  const double a = 0.5 * df;
  // Where even A alone is beyond what a double holds, so is the sum: the fail marker, as
  // gamma_q gives it.
  if (const double alone = gamma_q(a, 0.5 * x); alone < 0) return alone;
  const double s0 = std::sqrt(x / w);
  const bool through_angle = s0 <= 9.0;
  const double beyond = through_angle ? std::max(gamma_q(0.5, x / (2.0 * w)), 0.0) : 0.0;
  constexpr int kIntervals = 256;   // even
  const double h = (through_angle ? 0.5 * std::numbers::pi : 9.0) / kIntervals;
  double sum = 0;
  for (int i = 0; i <= kIntervals; ++i) {
    const double t = i * h;
    const double s = through_angle ? s0 * std::sin(t) : t;
    const double ds = through_angle ? s0 * std::cos(t) : 1.0;
    const double q = std::max(gamma_q(a, 0.5 * std::max(x - w * s * s, 0.0)), 0.0);
    sum += std::exp(-0.5 * s * s) * q * ds * (i == 0 || i == kIntervals ? 1 : (i % 2 == 1 ? 4 : 2));
  }
  const double inside = std::sqrt(2.0 / std::numbers::pi) * sum * h / 3.0;
  return std::min(1.0, inside + beyond);
}

}  // namespace zorvalin
