/*
 * Turns a scaled KS distance into a p-value by interpolating a simulated tail table in the
 * logarithm of the probability.
 */
#include "battery/dft_ks_law.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace zorvalin {
namespace {

struct TailPoint {
  double lambda;
  double tail;   // P(Lambda >= lambda)
};

#include "data/dft_ks_law.inc"

}  // namespace

double dft_ks_pvalue(double lambda) {
  const TailPoint* first = std::begin(kDftKsTail);
  const TailPoint* last = std::end(kDftKsTail) - 1;
  if (lambda <= first->lambda) return 1.0;
  if (lambda >= last->lambda)
    return last->tail * std::exp(-2.0 * (lambda * lambda - last->lambda * last->lambda));
  // The returns above leave lambda strictly inside the grid, so above is neither the first point
  // nor past the last, and both neighbours exist.
  const TailPoint* above = std::upper_bound(
      first, last + 1, lambda, [](double l, const TailPoint& p) { return l < p.lambda; });
  const TailPoint* below = above - 1;
  const double t = (lambda - below->lambda) / (above->lambda - below->lambda);
  return std::exp(std::log(below->tail) + t * (std::log(above->tail) - std::log(below->tail)));
}

}  // namespace zorvalin
