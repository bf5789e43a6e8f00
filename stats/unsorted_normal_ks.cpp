#include "stats/unsorted_normal_ks.h"

#include <algorithm>
#include <bit>

#include "stats/ks_distance.h"
#include "stats/tail_functions.h"

namespace zorvalin {

namespace {

// The finest grid: 2^18 classes of z over [-kReach, kReach]. A call uses every stride-th edge
// of it, with about one class per value and at most these, so the counts stay in a fast cache.
constexpr unsigned kFinestLog2 = 18;
constexpr uint32_t kFinest = uint32_t{1} << kFinestLog2;
constexpr uint32_t kCoarsest = 1024;
constexpr double kReach = 8.0;
constexpr uint32_t kPassedOver = UINT32_MAX;

// Phi at the finest grid's edges z_j = -kReach + j 2 kReach / kFinest, j = 0 .. kFinest: made
// once per process (thread-safe initialisation), read-only afterwards.
const std::vector<double>& normal_cdf_at_edges() {
  static const std::vector<double> edges = [] {
    std::vector<double> f(kFinest + 1);
    for (uint32_t j = 0; j <= kFinest; ++j)
      f[j] = normal_cdf(-kReach + 2.0 * kReach * static_cast<double>(j) / kFinest);
    return f;
  }();
  return edges;
}

// The classes of one call: `classes` of them, class j between edges j and j + 1 of the call's
// grid, the outermost ones open to infinity.
struct Grid {
  Grid(std::size_t values, double scale) {
    classes = std::clamp<uint32_t>(
        std::bit_ceil(static_cast<uint32_t>(std::min<std::size_t>(values, kFinest))), kCoarsest,
        kFinest);
    stride = kFinest / classes;
    per_unit = classes / (2.0 * kReach * scale);
    offset = classes / 2.0;
  }
  uint32_t of(double x) const {
    const double t = x * per_unit + offset;   // (x / scale + kReach) classes / (2 kReach)
    if (!(t >= 1.0)) return 0;                 // also a NaN
    return t < classes - 1 ? static_cast<uint32_t>(t) : classes - 1;
  }
  double lower_cdf(uint32_t j, const std::vector<double>& edges) const {
    return j == 0 ? 0.0 : edges[std::size_t{j} * stride];
  }
  double upper_cdf(uint32_t j, const std::vector<double>& edges) const {
    return j == classes - 1 ? 1.0 : edges[std::size_t{j + 1} * stride];
  }

  uint32_t classes;
  uint32_t stride;
  double per_unit;
  double offset;
};

}  // namespace

UnsortedNormalKs::UnsortedNormalKs() : slots_(kFinest) {}

double UnsortedNormalKs::lambda(std::span<const double> values, double scale,
                                std::span<double> scratch) {
  const std::size_t m = values.size();
  gathered_share_ = 0;
  if (m == 0) return 0.0;
  const std::vector<double>& edges = normal_cdf_at_edges();
  const Grid grid(m, scale);
  const double n = static_cast<double>(m);

  std::fill_n(slots_.begin(), grid.classes, 0u);
  for (const double x : values) ++slots_[grid.of(x)];

  // Ranks, bounds, and the largest lower bound.
  candidates_.clear();
  double floor = 0;
  uint32_t rank = 0;
  for (uint32_t j = 0; j < grid.classes; ++j) {
    const uint32_t count = slots_[j];
    if (count == 0) continue;
    const double lo = grid.lower_cdf(j, edges);
    const double hi = grid.upper_cdf(j, edges);
    const double first = static_cast<double>(rank) / n;
    const double past = static_cast<double>(rank + count) / n;
    floor = std::max(floor, std::max(lo - first, past - hi));
    candidates_.push_back({std::max(hi - first, past - lo), j, rank, count, 0});
    rank += count;
  }
  std::erase_if(candidates_,
                [floor](const Candidate& c) { return c.bound + kKsBoundMargin < floor; });

  // Gather the candidates' values, class by class.
  std::fill_n(slots_.begin(), grid.classes, kPassedOver);
  uint32_t start = 0;
  for (Candidate& c : candidates_) {
    c.start = start;
    slots_[c.index] = start;
    start += c.count;
  }
  for (const double x : values) {
    uint32_t& slot = slots_[grid.of(x)];
    if (slot != kPassedOver) scratch[slot++] = x;
  }
  gathered_share_ = static_cast<double>(start) / n;

  // The highest bounds first: once a bound cannot reach the D found, none after it can.
  std::sort(candidates_.begin(), candidates_.end(),
            [](const Candidate& a, const Candidate& b) { return a.bound > b.bound; });
  double d = 0;
  for (const Candidate& c : candidates_) {
    if (c.bound + kKsBoundMargin < d) break;
    double* first = scratch.data() + c.start;
    std::sort(first, first + c.count);
    d = BoundedKsDistance(
        c.count, [first, scale](std::size_t k) { return normal_cdf(first[k] / scale); }, c.rank,
        n, d)();
  }
  return stephens_lambda(d, m);
}

}  // namespace zorvalin
