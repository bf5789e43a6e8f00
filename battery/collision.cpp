#include "battery/collision.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <new>
#include <string>

#include "battery/data_files.h"
#include "battery/parameter_checks.h"
#include "core/sweep_range.h"
#include "stats/tail_functions.h"

namespace zorvalin {

namespace {

constexpr double kNegligible = 1e-15;

// A data line: s in the first three characters, minBalls from the fourth, maxBalls after the
// last tab. False for a line that does not name an s of 1..31.
bool parse_limits_line(const std::string& line, int& s, int32_t& min_balls, int32_t& max_balls) {
  s = std::atoi(line.substr(0, 3).c_str());
  if (s < 1 || s > 31 || line.size() < 4) return false;
  min_balls = std::atoi(line.c_str() + 3);
  const std::size_t tab = line.rfind('\t');
  max_balls = tab == std::string::npos ? 0 : std::atoi(line.c_str() + tab + 1);
  return true;
}

}  // namespace

std::optional<CollisionLimits> read_collision_limits(const std::filesystem::path& path,
                                                     int sequences) {
  if (!is_regular_file_to_read(path)) return std::nullopt;
  std::ifstream in(path);
  if (!in) return std::nullopt;
  return read_collision_limits(in, sequences);
}

std::optional<CollisionLimits> read_collision_limits(std::istream& in, int sequences) {
  CollisionLimits block;
  bool at_block_start = true;
  std::string line;
  while (std::getline(in, line)) {
    if (line.size() > 998) line.resize(998);
    if (at_block_start) {
      // Each block stands alone: a size missing from the block is not run, whatever an
      // earlier block said about it.
      block = CollisionLimits{};
      block.largest_count = std::atoi(line.c_str());
      at_block_start = false;
      continue;
    }
    if (!line.empty() && line[0] == '#') {
      if (block.largest_count >= sequences) return block;
      at_block_start = true;
      continue;
    }
    int s = 0;
    int32_t lo = 0, hi = 0;
    if (!parse_limits_line(line, s, lo, hi) || lo < 1 || hi < lo) continue;
    block.min_balls[s] = lo;
    block.max_balls[s] = hi;
    if (block.smallest_s == 0 || s < block.smallest_s) block.smallest_s = s;
    block.largest_s = std::max(block.largest_s, s);
  }
  return std::nullopt;
}

void OccupancyDistribution::start(double d, int64_t balls) {
  d_ = d;
  // Only the window of non-negligible entries is stored (it is about 16 standard deviations
  // wide), so the memory does not grow with the ball count.
  a_.assign(static_cast<std::size_t>(std::min<int64_t>(std::max<int64_t>(balls, 1) + 2, 4096)),
            0.0);
  base_ = 0;
  a_[1] = 1.0;
  balls_ = 1;
  j0_ = j1_ = 1;
  work_ = 0;
}

// Makes room for index j1 + 1 while keeping index j0 - 1 (a zero the recurrence reads):
// the window is moved down to start at j0 - 1, and doubled when it is still too small.
void OccupancyDistribution::make_room() {
  if (j1_ + 1 - base_ < static_cast<int64_t>(a_.size())) return;
  const int64_t new_base = j0_ - 1;
  const auto shift = static_cast<std::size_t>(new_base - base_);
  std::copy(a_.begin() + static_cast<std::ptrdiff_t>(shift), a_.end(), a_.begin());
  std::fill(a_.end() - static_cast<std::ptrdiff_t>(shift), a_.end(), 0.0);
  base_ = new_base;
  if (j1_ + 1 - base_ >= static_cast<int64_t>(a_.size())) a_.resize(2 * a_.size(), 0.0);
}

void OccupancyDistribution::add_ball() {
  make_room();
  double* a = a_.data();   // a[j - base_] is P(j occupied)
  const int64_t lo = j0_ - base_, hi = j1_ + 1 - base_;
  // d is a power of two, so j * (1/d) is exactly j/d.
  const double inv_d = 1.0 / d_;
  const double keep_new = 1.0 + inv_d;
  for (int64_t k = hi; k >= lo; --k) {
    const double x = static_cast<double>(k + base_) * inv_d;
    a[k] = x * a[k] + (keep_new - x) * a[k - 1];
  }
  work_ += static_cast<uint64_t>(hi - lo + 1);
  if (a[lo] < kNegligible) {
    a[lo] = 0.0;
    ++j0_;
  }
  if (a[hi] < kNegligible)
    a[hi] = 0.0;
  else
    ++j1_;
  ++balls_;
}

double OccupancyDistribution::upper_tail(int64_t occupied) const {
  if (occupied > j1_) return 0.0;
  if (occupied < j0_) return 1.0;
  double sum = 0.0;
  for (int64_t j = occupied; j <= j1_; ++j) sum += a_[static_cast<std::size_t>(j - base_)];
  return sum;
}

double collision_normal_threshold(int s) {
  const double x = s;
  return (((0.00018060983 * x - 0.019003239) * x + 0.74699262) * x - 12.757544) * x + 98.463661;
}

bool collision_uses_normal(int s, int64_t m) {
  return s > 17 && std::log2(static_cast<double>(m)) > collision_normal_threshold(s);
}

void collision_count_moments(double d, int64_t m, double& mean, double& variance) {
  // With h = (1 - 1/d)^m and l = (1 - 2/d)^m the count has mean d h - d + m and variance
  // d (d l + h - l - d h^2). Written so, both cancel: at d = 2^31 the terms of the variance are
  // near d while their sum is near m^2 / (2 d), and a tenth of it would be rounding. The same
  // quantities in a form without cancellation: d h - d = d expm1(m log1p(-1/d)),
  // l - h^2 = h^2 expm1(m log1p(-1/(d - 1)^2)) (as (1 - 2/d) / (1 - 1/d)^2 = 1 - 1/(d - 1)^2),
  // and variance = d h (1 - h) + d (d - 1) (l - h^2).
  const double balls = static_cast<double>(m);
  const double log_h = balls * std::log1p(-1.0 / d);
  const double h = std::exp(log_h);
  const double one_minus_h = -std::expm1(log_h);
  const double l_minus_h2 = h * h * std::expm1(balls * std::log1p(-1.0 / ((d - 1.0) * (d - 1.0))));
  mean = balls - d * one_minus_h;
  variance = d * h * one_minus_h + d * (d - 1.0) * l_minus_h2;
}

double collision_normal_pvalue(double d, int64_t m, int64_t c) {
  double mean = 0, variance = 0;
  collision_count_moments(d, m, mean, variance);
  return normal_cdf((static_cast<double>(c) - mean) / std::sqrt(variance));
}

namespace {

// The least s * minBalls over the sizes of the sweep that `limits` lists, and that s; 0 and 0
// when it lists none of them.
std::pair<uint64_t, int> shortest_serving(const CollisionLimits& limits, int64_t smin, int64_t smax,
                                          int64_t sstp) {
  uint64_t needed = 0;
  int needed_s = 0;
  for (int64_t s = smin; s >= 1 && s <= smax; s = sweep_next(s, sstp)) {
    if (!limits.has(static_cast<int>(s))) continue;
    const uint64_t bits = static_cast<uint64_t>(s) * static_cast<uint64_t>(limits.min_balls[s]);
    if (needed == 0 || bits < needed) needed = bits, needed_s = static_cast<int>(s);
  }
  return {needed, needed_s};
}

}  // namespace

std::optional<uint64_t> COLLISION::minimum_bits(const RunConfig& config,
                                                const std::filesystem::path& program_dir) {
  const std::optional<CollisionLimits> limits =
      read_collision_limits(program_dir / kLimitsName, config.whole_run_count());
  if (!limits) return std::nullopt;
  const RangeParams& range = config.collision;
  const uint64_t needed = shortest_serving(*limits, std::max(range.smin, limits->smallest_s),
                                           std::min(range.smax, limits->largest_s), range.sstp)
                              .first;
  if (needed == 0) return std::nullopt;
  return needed;
}

COLLISION::COLLISION(const TestEnvironment& env) : TESTthd(env) {
  const std::optional<CollisionLimits> limits =
      read_collision_limits(program_dir() / kLimitsName, config().whole_run_count());
  if (!limits) {
    // The parameter check found the file and a block for N; it went away since.
    log().append(std::string("\n\t!! ERROR !!\nCollision: file '") + kLimitsName +
                 "' not found.\n");
    status = 1;
    return;
  }
  limits_ = *limits;
  // The narrowed range is the run's: construction comes before any test thread reads it, and
  // the configuration the driver hands over is its own modifiable object.
  RangeParams& range = const_cast<RangeParams&>(config().collision);
  range.smin = std::max(range.smin, limits_.smallest_s);
  range.smax = std::min(range.smax, limits_.largest_s);
  smin_ = range.smin;
  smax_ = range.smax;
  sstp_ = range.sstp;

  const uint64_t n = config().seq_length;
  int largest = 0;
  for (int64_t s = smin_; s >= 1 && s <= smax_; s = sweep_next(s, sstp_)) {
    if (limits_.has(static_cast<int>(s)) &&
        n / static_cast<uint64_t>(s) >= static_cast<uint64_t>(limits_.min_balls[s]))
      largest = static_cast<int>(s);
  }
  if (largest == 0) {
    // Name the shortest sequence that would serve this N, so the user knows what to set.
    const auto [needed, needed_s] = shortest_serving(limits_, smin_, smax_, sstp_);
    if (needed > 0)
      log().append("Collision: sequence length too short for " + std::to_string(config().whole_run_count()) +
                   " sequences; the test needs at least " + std::to_string(needed) +
                   " bits in 'Seq. len.' (numbers of " + std::to_string(needed_s) + " bits)\n\n");
    show_setup_warning("Zorvalin - COLLISION test ERROR",
                       "Sequence too short.\nThe test will be disabled.");
    status = 1;
    return;
  }
  try {
    seen_.assign(std::max<std::size_t>((std::size_t{1} << largest) / 64, 1), 0);
  } catch (const std::bad_alloc&) {
    log().append("Collision: not enough memory for the parameters of this run\n\n");
    status = 1;
  }
}

int64_t COLLISION::count_collisions(const MsbFirstView& bits, int s, int64_t m,
                                    std::vector<uint64_t>& seen) {
  MsbNumberReader reader(bits, static_cast<unsigned>(s));
  uint64_t* flags = seen.data();
  int64_t collisions = 0;
  for (int64_t i = 0; i < m; ++i) {
    const uint32_t v = reader.next();
    const uint64_t mask = uint64_t{1} << (v & 63);
    uint64_t& word = flags[v >> 6];
    collisions += (word & mask) != 0;
    word |= mask;
  }
  // Leave the set clear: all of it when that is cheaper than revisiting the numbers.
  const std::size_t words = std::max<std::size_t>((std::size_t{1} << s) / 64, 1);
  if (words <= static_cast<std::size_t>(m)) {
    std::fill(flags, flags + words, uint64_t{0});
  } else {
    MsbNumberReader again(bits, static_cast<unsigned>(s));
    for (int64_t i = 0; i < m; ++i) flags[again.next() >> 6] = 0;
  }
  return collisions;
}

double COLLISION::collision_pvalue(int s, double d, int64_t m, int64_t c) {
  // Large urn counts: the normal law with the count's exact mean and variance.
  if (collision_uses_normal(s, m)) return collision_normal_pvalue(d, m, c);
  // Otherwise the exact occupancy distribution, built on first use and kept for the run.
  OccupancyDistribution& dist = occupancy_[s];
  if (dist.balls() != m) {
    dist.start(d, m);
    dist.grow_to(m);
  }
  return dist.upper_tail(m - c);
}

void COLLISION::RunTest() {
  const uint64_t n = sequence().bits();
  bool copied = false;
  for (int64_t s = smin_; s >= 1 && s <= smax_; s = sweep_next(s, sstp_)) {
    const int size = static_cast<int>(s);
    if (!limits_.has(size)) continue;
    const uint64_t x = n / static_cast<uint64_t>(size);
    if (x < static_cast<uint64_t>(limits_.min_balls[size])) continue;
    if ((std::size_t{1} << size) / 64 > seen_.size()) continue;   // beyond set-up's sizing
    const int64_t m = static_cast<int64_t>(std::min<uint64_t>(limits_.max_balls[size], x));
    if (!copied) {
      msb_ = MsbFirstView(sequence());
      copied = true;
    }
    const int64_t c = count_collisions(msb_, size, m, seen_);
    char label[40];
    std::snprintf(label, sizeof label, "Collision %d_%.1f", size,
                  std::log2(static_cast<double>(m)));
    results().add(label, collision_pvalue(size, std::ldexp(1.0, size), m, c));
  }
}


namespace {

// ---- Checks of the parameters ----

int check_collision(ValidationContext& c) {
  const RangeParams& r = c.config.collision;
  return !is_sweep(r.smin, r.smax, r.sstp, 1) ? reject(c, slot::collision, kMinMaxStep) : 0;
}

int check_collision_limits(ValidationContext& c) {
  const std::optional<int> limit =
      collision_limit_for(c.program_dir / "DAT_collision_limits.txt", c.config.whole_run_count());
  if (!limit) {
    c.log.append(strprintf("\n\t!! ERROR !!\n%s: file 'DAT_collision_limits.txt' not found.\n",
                           test_name(slot::collision)));
    disable(c, slot::collision);
    return 1;
  }
  if (c.config.whole_run_count() > *limit) {
    c.log.append(strprintf("The maximum number of sequences currently supported by the\nCOLLISION "
                           "test is %d.\nYou chosen %d sequences.\n",
                           *limit, c.config.whole_run_count()));
    disable(c, slot::collision);
  }
  return 0;
}

int check_collision_parameters(ValidationContext& c) {
  int errors = 0;
  errors += check_collision(c);
  errors += check_collision_limits(c);
  return errors;
}

}  // namespace

// ---- Descriptors ------------------------------------------------------------------------------

namespace {

using K = ControlKind;

constexpr ControlSpec kCollisionTestControls[] = {
    {"Smin", "smin", K::spin, 1, 31, 1,
     {field<&RunConfig::collision, &RangeParams::smin>(), Conversion::as_is},
     kBlockBits},
    {"Smax", "smax", K::spin, 1, 31, 31,
     {field<&RunConfig::collision, &RangeParams::smax>(), Conversion::as_is},
     kBlockBits},
    {"Sstep", "sstp", K::spin, -32, 32, -1,
     {field<&RunConfig::collision, &RangeParams::sstp>(), Conversion::as_is}},
};

}  // namespace

constinit const TestDescriptor kCollisionTest = {
    .slot = slot::collision,
    .name = "Collision",
    .class_name = "COLLISION",
    .enable_key = "Collision",
    .section = "Collision",
    .factory = make_test<COLLISION>,
    .label_stems = "Collision",
    .detects =
        "too many or too few repeats among s-bit numbers",
    .minimum_bits = &COLLISION::minimum_bits,
    .panel_label = "Collision",
    .controls = kCollisionTestControls,
    .check_parameters = check_collision_parameters,
};

}  // namespace zorvalin
