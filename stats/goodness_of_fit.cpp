#include "stats/goodness_of_fit.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

#include "stats/ks_distance.h"
#include "stats/tail_functions.h"

namespace zorvalin {

namespace {

// The thresholds of the "Bino" statistic, in the order in which cells are pooled.
constexpr std::array<double, 15> kBinoThresholds = {
    0.001, 0.01, 0.05, 0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8, 0.9, 0.95, 0.99, 0.999};

// Hoare partition of v[lo..hi] around the value of the middle element. Both scans stop on keys
// equal to the pivot, which splits runs of equal keys evenly. On return v[lo..j] <= pivot,
// v[i..hi] >= pivot, and anything between equals the pivot; j < i.
std::pair<std::ptrdiff_t, std::ptrdiff_t> partition_around_middle(std::span<double> v,
                                                                  std::ptrdiff_t lo,
                                                                  std::ptrdiff_t hi) {
  const double pivot = v[static_cast<std::size_t>(lo + (hi - lo) / 2)];
  std::ptrdiff_t i = lo;
  std::ptrdiff_t j = hi;
  while (i <= j) {
    while (v[static_cast<std::size_t>(i)] < pivot) ++i;
    while (v[static_cast<std::size_t>(j)] > pivot) --j;
    if (i <= j) {
      std::swap(v[static_cast<std::size_t>(i)], v[static_cast<std::size_t>(j)]);
      ++i;
      --j;
    }
  }
  return {i, j};
}

// Quicksort of v[lo..hi]. It recurses into the smaller part, so the stack holds at most log2 of
// the range's size frames, and loops on the larger. Inputs on which the middle pivot keeps
// splitting off a few elements (organ pipes, some saw-tooth patterns) would take quadratic time;
// once `budget` partition levels are used up the range is heap-sorted instead, which bounds the
// time by n log n. Sorted, reversed and constant ranges split evenly and never reach the bound.
void sort_range(std::span<double> v, std::ptrdiff_t lo, std::ptrdiff_t hi, int budget) {
  while (lo < hi) {
    if (budget == 0) {
      const auto first = v.begin() + lo;
      const auto last = v.begin() + hi + 1;
      std::make_heap(first, last);
      std::sort_heap(first, last);
      return;
    }
    --budget;
    const auto [i, j] = partition_around_middle(v, lo, hi);
    if (j - lo < hi - i) {
      sort_range(v, lo, j, budget);
      lo = i;
    } else {
      sort_range(v, i, hi, budget);
      hi = j;
    }
  }
}

// The Kolmogorov tail of D for n values with Stephens' finite-n correction.
double ks_tail(double d, std::size_t count) {
  // kolmogorov_q's truncated series overshoots 1 by up to 1.5e-8 for lambda in [0.2, 0.233];
  // a p-value stays within [0, 1].
  return std::min(1.0, kolmogorov_q(stephens_lambda(d, count)));
}

// D = max over i = 1..n of max(|(i - 1)/n - F(x_i)|, |i/n - F(x_i)|) for ascending x.
template <typename Cdf>
double ks_distance(std::span<const double> sorted, Cdf cdf) {
  const double n = static_cast<double>(sorted.size());
  double d = 0.0;
  for (std::size_t k = 0; k < sorted.size(); ++k) d = std::max(d, ks_deviation(k, n, cdf(sorted[k])));
  return d;
}

template <typename FAt>
double bounded_ks_pvalue(std::size_t count, FAt f_at) {
  if (count == 0) return kShortMarker;  // no evidence; the correction would divide by 0
  return ks_tail(BoundedKsDistance<FAt>(count, f_at)(), count);
}

}  // namespace

void sort_ascending(std::span<double> v, std::ptrdiff_t lo, std::ptrdiff_t hi) {
  if (lo >= hi) return;
  int budget = 2;  // partition levels allowed: twice the balanced depth log2(hi - lo + 1)
  for (std::ptrdiff_t size = hi - lo + 1; size > 1; size /= 2) budget += 2;
  sort_range(v, lo, hi, budget);
}

double ks_uniform_pvalue(std::span<const double> sorted) {
  if (sorted.empty()) return kShortMarker;  // no evidence; the correction would divide by 0
  return ks_tail(ks_distance(sorted, [](double u) { return u; }), sorted.size());
}

double ad_uniform_pvalue(std::span<const double> sorted) {
  if (sorted.empty()) return kShortMarker;  // no evidence; A^2 would be 0/0
  const std::size_t count = sorted.size();
  const double n = static_cast<double>(count);
  double a = -n * n;
  const double top_gap = 0.5 / n;   // 1 - u for a value of exactly 1
  for (std::size_t k = 0; k < count; ++k) {
    // A value of 0 would make the logarithm infinite; the clamp keeps A^2 finite.
    const double upper = sorted[count - 1 - k];
    double c = sorted[k] * (upper >= 1.0 ? top_gap : 1.0 - upper);
    if (c < 1e-20) c = 1e-20;
    a = a - (2.0 * static_cast<double>(k + 1) - 1.0) * std::log(c);
  }
  a = a / n;

  // Lower tail: the probability is 1 to the precision of the fit.
  if (a < 0.01) return 1.0;
  // Central region: a closed form matched to the limiting distribution.
  if (a <= 2.0) {
    return 1.0 - 2.0 * std::exp(-1.2337 / a) * (1.0 + a / 8.0 - 0.04958 * a * a / (1.325 + a)) /
                     std::sqrt(a);
  }
  // Upper tail: two exponentials, fitted separately on (2, 4] and beyond.
  if (a <= 4.0) return 0.6621361 * std::exp(-1.091638 * a) + 0.95059 * std::exp(-2.005138 * a);
  return 0.4938691 * std::exp(-1.050321 * a) + 0.5946335 * std::exp(-1.527198 * a);
}

double threshold_binomial_pvalue(std::span<const double> values) {
  const std::size_t count = values.size();
  if (count < 2) return kFailMarker;
  const double n = static_cast<double>(count);

  long long observed = 0;  // running cell: cumulative counts below each threshold
  double expected = 0.0;   // and their expectations n t
  int cells = 0;
  double x = 0.0;
  for (const double t : kBinoThresholds) {
    observed += std::count_if(values.begin(), values.end(), [t](double u) { return u < t; });
    expected = expected + n * t;
    if (expected >= 5.0) {
      const double diff = static_cast<double>(observed) - expected;
      x = x + diff * diff / expected;
      ++cells;
      observed = 0;
      expected = 0.0;
    }
  }
  if (cells <= 1) return kShortMarker;
  return chi2_pvalue(x, cells - 1);
}

double ks_normal_pvalue(std::span<double> z) {
  sort_ascending(z);
  return ks_normal_sorted_pvalue(z);
}

double ks_normal_sorted_pvalue(std::span<const double> sorted) {
  return bounded_ks_pvalue(sorted.size(), [sorted](std::size_t k) { return normal_cdf(sorted[k]); });
}

double ks_normal_sorted_lambda(std::span<const double> sorted, double scale) {
  if (sorted.empty()) return 0.0;
  const double d = BoundedKsDistance(sorted.size(), [sorted, scale](std::size_t k) {
    return normal_cdf(sorted[k] / scale);
  })();
  return stephens_lambda(d, sorted.size());
}

}  // namespace zorvalin
