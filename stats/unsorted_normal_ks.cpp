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
    top = classes - 1.0;
  }
  // Clamped to [0, classes - 1] before the truncation, without a branch: a NaN or anything
  // below 1 goes to class 0 (the comparisons are false for a NaN), anything from classes - 1
  // up to the last class.
  uint32_t of(double x) const {
    double t = x * per_unit + offset;   // (x / scale + kReach) classes / (2 kReach)
    t = t > 0.0 ? t : 0.0;
    t = t < top ? t : top;
    return static_cast<uint32_t>(static_cast<int32_t>(t));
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
  double top;
};

}  // namespace

UnsortedNormalKs::UnsortedNormalKs() : slots_(kFinest), marked_(kFinest / 64) {}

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
  // A bit per class marks the candidates: the pass over the values reads it from a small
  // array (32 KB at most) and the slots only for the few values it gathers.
  std::fill_n(marked_.begin(), (grid.classes + 63) / 64, uint64_t{0});
  for (const Candidate& c : candidates_) marked_[c.index / 64] |= uint64_t{1} << (c.index % 64);
  for (const double x : values) {
    const uint32_t j = grid.of(x);
    if ((marked_[j / 64] >> (j % 64)) & 1u) scratch[slots_[j]++] = x;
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
