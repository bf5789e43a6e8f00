// The Kolmogorov-Smirnov distance's pieces that the goodness-of-fit statistics share: the
// deviation at one value and the bounded search that evaluates a costly F only where the distance
// can change. Internal to stats/.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace zorvalin {

// The deviation of the empirical distribution function from F at the k-th (0-based) of n
// ascending values, where F = f: max(|k/n - f|, |(k + 1)/n - f|).
inline double ks_deviation(std::size_t k, double n, double f) {
  const double i = static_cast<double>(k + 1);
  return std::max(std::fabs((i - 1.0) / n - f), std::fabs(i / n - f));
}

// Stephens' finite-n form of the KS statistic: lambda = (sqrt(n) + 0.12 + 0.11 / sqrt(n)) D.
inline double stephens_lambda(double d, std::size_t count) {
  const double root_n = std::sqrt(static_cast<double>(count));
  return (root_n + 0.12 + 0.11 / root_n) * d;
}

// The margin that the bounds below carry: far above the rounding of F and of the deviations, so
// a value passed over can never hold the largest deviation.
inline constexpr double kKsBoundMargin = 1e-9;

// The largest deviation over a stretch of ascending values, with F evaluated only where it can
// change; f_at(k) is F at the k-th value of the stretch, which holds ranks first .. first +
// count - 1 of the whole sample of n values. `known` is a deviation already found elsewhere in
// the sample (0 for none); the result is the larger of it and the stretch's largest deviation.
// F rises, so for the values strictly between positions a and b it lies within [F(x_a), F(x_b)],
// and no deviation there can exceed max(F(x_b) - a/n, (b + 1)/n - F(x_a)). A stretch whose
// bound stays below the largest deviation found so far is passed over; any other is halved
// until it is short enough to evaluate point by point. With the margin, the result is the one
// the plain maximum gives, to the bit.
template <typename FAt>
class BoundedKsDistance {
 public:
  BoundedKsDistance(std::size_t count, FAt f_at, std::size_t first = 0, double n = -1,
                    double known = 0.0)
      : count_(count),
        first_(first),
        n_(n < 0 ? static_cast<double>(count) : n),
        f_at_(f_at),
        d_(known) {}

  double operator()() {
    if (count_ == 0) return d_;
    // First the block ends alone: their deviations are part of D and make a good first maximum.
    for (std::size_t k = 0; k < count_; k += kBlock) visit(k);
    visit(count_ - 1);
    std::size_t a = 0;
    double fa = f_at_(0);
    while (a < count_ - 1) {
      const std::size_t b = std::min(a + kBlock, count_ - 1);
      const double fb = f_at_(b);
      refine(a, fa, b, fb);
      a = b;
      fa = fb;
    }
    return d_;
  }

 private:
  static constexpr std::size_t kBlock = 64;
  static constexpr std::size_t kPointwise = 8;

  double visit(std::size_t k) {
    const double f = f_at_(k);
    d_ = std::max(d_, ks_deviation(first_ + k, n_, f));
    return f;
  }

  // Raises d_ to the largest deviation strictly between a and b, given fa = F(x_a), fb = F(x_b).
  void refine(std::size_t a, double fa, std::size_t b, double fb) {
    if (b - a < 2) return;
    const double bound = std::max(fb - static_cast<double>(first_ + a) / n_,
                                  static_cast<double>(first_ + b + 1) / n_ - fa);
    if (bound + kKsBoundMargin < d_) return;
    if (b - a <= kPointwise) {
      for (std::size_t k = a + 1; k < b; ++k) visit(k);
      return;
    }
    const std::size_t m = a + (b - a) / 2;
    const double fm = visit(m);
    refine(a, fa, m, fm);
    refine(m, fm, b, fb);
  }

  std::size_t count_;
  std::size_t first_;
  double n_;
  FAt f_at_;
  double d_;
};

}  // namespace zorvalin
