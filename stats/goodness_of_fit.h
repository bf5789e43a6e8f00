// Goodness-of-fit statistics for sets of values, in IEEE double precision.
//
// Under the null hypothesis the p-values that one sub-test produces over the sequences of a run
// are independent and uniform on [0, 1]; the functions here judge such a set. The spectral test
// uses the normal variant of Kolmogorov-Smirnov on its normalised values.
//
// Every function is reentrant (no static or shared state) and may be called from several threads
// at once on different arrays. Results are p-values in [0, 1]; -1 (kFailMarker) and -2
// (kShortMarker) are the markers of tail_functions.h where a function says so.
#pragma once

#include <cstddef>
#include <span>

namespace zorvalin {

// Sorts v[lo..hi] (both inclusive) ascending in place. Quicksort with the middle element as pivot
// and a partition that stops on keys equal to the pivot, so sorted, reversed and constant input
// split evenly; it recurses into the smaller part and loops on the larger, so the recursion depth
// stays below log2(hi - lo + 1) whatever the input. Inputs that keep defeating the middle pivot
// (organ pipes) are finished by heap sort after 2 log2(hi - lo + 1) partition levels, so the time
// is O(n log n) for every input. Nothing happens when hi <= lo.
// Requires 0 <= lo and hi < v.size() when hi > lo.
void sort_ascending(std::span<double> v, std::ptrdiff_t lo, std::ptrdiff_t hi);

// Sorts the whole of v ascending.
inline void sort_ascending(std::span<double> v) {
  sort_ascending(v, 0, static_cast<std::ptrdiff_t>(v.size()) - 1);
}

// Kolmogorov-Smirnov test of a sample against U(0, 1). `sorted` must be ascending.
// Statistic: D = max over i = 1..n of max(|(i - 1)/n - u_i|, |i/n - u_i|), the largest distance
// between the empirical distribution function and the identity.
// Null distribution: Kolmogorov's distribution of D for n independent U(0, 1) values.
// Tail: Stephens' finite-n correction lambda = (sqrt(n) + 0.12 + 0.11/sqrt(n)) D fed to the
// limiting tail kolmogorov_q(lambda), capped at 1. Against simulated quantiles for n = 3 to
// 13625 it is within 0.01 absolute near p = 0.5 and within 0.003 at p = 0.01 and p = 0.99.
// An empty sample gives kShortMarker.
double ks_uniform_pvalue(std::span<const double> sorted);

// Anderson-Darling test of a sample against U(0, 1). `sorted` must be ascending.
// Statistic: A^2 = -n - (1/n) sum_{i=1..n} (2i - 1) ln(u_i (1 - u_{n+1-i})), each log argument
// clamped below at 1e-20 so that a value of exactly 0 gives a large finite A^2. A value of
// exactly 1 counts as 1 - 1/(2n), half the sample's resolution below 1: lattice statistics
// (a chi-square of exactly 0) give p = 1 with a probability that is part of their null law, and
// at 1e-20 those values alone would fail a good source once n reaches thousands. A value of 0
// is the evidence of a failing source and keeps its full weight.
// Null distribution: the limiting distribution of A^2 (it depends little on n).
// Tail: a three-piece fit to the limiting upper tail: 1 for A^2 < 0.01; for A^2 <= 2,
// 1 - 2 exp(-1.2337/A^2) (1 + A^2/8 - 0.04958 A^4/(1.325 + A^2)) / A; above 2, sums of two
// exponentials (separate coefficients for (2, 4] and beyond 4). Within 0.001 absolute of the
// limiting quantiles from p = 0.99 down to 0.01; the pieces meet with jumps below 3e-4.
// An empty sample gives kShortMarker.
double ad_uniform_pvalue(std::span<const double> sorted);

// The "Bino" statistic of a sample of p-values; order does not matter.
// Statistic: for the fifteen thresholds t = 0.001, 0.01, 0.05, 0.1, 0.2, ..., 0.9, 0.95, 0.99,
// 0.999 in turn, the count of values below t (over the whole sample, so cumulative) and its
// expectation n t are added to a running cell; when the cell's expectation reaches 5 it closes
// and adds (O - E)^2 / E to X. A cell still open after the last threshold is dropped.
// Reference distribution: chi-square with (cells - 1) degrees of freedom, p = gamma_q((cells -
// 1)/2, X/2). This reference is only nominal: the cumulative counts are correlated and their
// variance is n t (1 - t), not n t. Under the null hypothesis the rate of p < 0.05 is about 0.26
// for n = 2 and 0.075 for n = 5, and about 0.02 for n >= 20, where p-values crowd towards 1.
// A sample far from uniform still gives a tiny p-value.
// Returns kFailMarker (-1) when n < 2 and kShortMarker (-2) when fewer than two cells close (which
// cannot happen once n >= 2: n = 2 already closes two), and kFailMarker when gamma_q underflows.
double threshold_binomial_pvalue(std::span<const double> values);

// Kolmogorov-Smirnov test of a sample against N(0, 1). Sorts `z` in place first.
// Statistic: D as in ks_uniform_pvalue with u_i = Phi(z_i), Phi = normal_cdf.
// Null distribution and tail: as in ks_uniform_pvalue.
// An empty sample gives kShortMarker.
double ks_normal_pvalue(std::span<double> z);
// The same for a sample already in ascending order. D is found without evaluating Phi at every
// value, and is to the bit the D of the plain maximum over all values.
double ks_normal_sorted_pvalue(std::span<const double> sorted);
// The statistic alone, lambda = (sqrt(n) + 0.12 + 0.11/sqrt(n)) D, for the values sorted[i] /
// scale (scale > 0), for a caller whose values follow another
// null law of lambda than Kolmogorov's (0 for no values). D is the plain maximum's to the bit.
double ks_normal_sorted_lambda(std::span<const double> sorted, double scale);

}  // namespace zorvalin
