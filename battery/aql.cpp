#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdio>
#include <new>
#include <string>

#include "battery/entropy_tests.h"
#include "battery/parameter_checks.h"
#include "core/sweep_range.h"
#include "stats/tail_functions.h"

namespace zorvalin {

namespace {

constexpr double kSlope = 0.03975;
constexpr double kStopMass = 1e-7;

// Calls f(s, b) for every (S, B) the sweeps give: S in 1..31, M >= 1, B = min(H, M), the M loop
// ending once B reaches H.
template <typename F>
void for_each_pair(const AqlParams& prm, F&& f) {
  for (int64_t s = prm.smin; s <= prm.smax; s = sweep_next(s, prm.sstp)) {
    if (s < 1 || s > 31) continue;
    const uint64_t h = AQL::top(static_cast<int>(s));
    for (int64_t m = prm.mmin; m <= prm.mmax; m = sweep_next(m, prm.mstp)) {
      if (m < 1) continue;
      const uint64_t b = std::min(h, static_cast<uint64_t>(m));
      f(static_cast<int>(s), b);
      if (b >= h) break;
    }
  }
}

// The first k >= 1 with lo_k >= c.
uint64_t first_low_exit(uint64_t c) {
  const double estimate = (static_cast<double>(c) + 0.9) / kSlope;
  uint64_t k = std::max<uint64_t>(1, static_cast<uint64_t>(estimate));
  while (k > 1 && AQL::corridor_low(k - 1) >= static_cast<int64_t>(c)) --k;
  while (AQL::corridor_low(k) < static_cast<int64_t>(c)) ++k;
  return k;
}

}  // namespace

int64_t AQL::corridor_low(uint64_t k) {
  return static_cast<int64_t>(std::floor(kSlope * static_cast<double>(k) - 0.9));
}

int64_t AQL::corridor_high(uint64_t k) {
  return static_cast<int64_t>(std::ceil(kSlope * static_cast<double>(k) + 0.9145));
}

// A[c] is the probability that the first k values hold c collected ones and the scan has not
// stopped before k. The corridor is at most four counts wide, so A and the next step's A' live
// in rings of eight indexed by c mod 8; counts outside the corridor hold zero.
void AQL::exit_distribution(int s, uint64_t b, double* p) {
  const uint64_t k_all = uint64_t{1} << s;
  const int64_t h = corridor_high(k_all);
  const auto bi = static_cast<int64_t>(b);
  std::fill(p, p + b + 1, 0.0);
  std::array<double, 8> a{}, next{};
  a[0] = 1.0;
  double u = 0.0;
  for (uint64_t k = 0; k <= k_all; ++k) {
    const uint64_t kb = k == 0 ? 1 : k;
    const int64_t lo = corridor_low(kb), hi = corridor_high(kb);
    const int64_t first = std::max<int64_t>(lo, 0);
    if (k < k_all) {
      // Value k is collected with probability (B - c) / (K - k).
      const double left = static_cast<double>(k_all - k);
      for (int64_t c = std::max<int64_t>(lo + 1, 0); c <= std::min(hi - 1, bi); ++c) {
        const double ac = a[c & 7];
        next[c & 7] += ac * static_cast<double>(static_cast<int64_t>(k_all - k) - (bi - c)) / left;
        next[(c + 1) & 7] += ac * static_cast<double>(bi - c) / left;
      }
    }
    u = 0.0;
    for (int64_t c = first; c <= hi; ++c) u += a[c & 7];
    for (int64_t c = first; c <= hi; ++c) {
      if ((c == lo || c == hi) && c <= bi) p[c] += a[c & 7];
      a[c & 7] = next[c & 7];
      next[c & 7] = 0.0;
    }
    if (u < kStopMass) break;
  }
  // What was left at the last step is given to B. That u also holds the boundary counts the last
  // step recorded, so up to 1e-7 is counted twice at an early stop: well below the chi-square's
  // resolution.
  if (bi < h) p[b] += u;
}

AQL::AQL(const TestEnvironment& env) : TESTthd(env) {
  uint64_t largest_b = 0;
  int largest_s = 0;
  for_each_pair(config().aql, [&](int s, uint64_t b) {
    largest_b = std::max(largest_b, b);
    largest_s = std::max(largest_s, s);
  });
  if (largest_b == 0) return;
  try {
    exit_.resize(largest_b + 1);
    stops_.resize(largest_b + 1);
    first_low_.resize(largest_b + 1);
    values_.resize(largest_b);
    collected_.assign(((uint64_t{1} << largest_s) + 63) / 64, 0);
  } catch (const std::bad_alloc&) {
    log().append("AQL: not enough memory for the parameters of this run\n\n");
    status = 1;
  }
}

void AQL::RunTest() {
  if (exit_.empty()) return;
  msb_ = MsbFirstView(sequence());
  for_each_pair(config().aql, [&](int s, uint64_t b) { run_pair(s, b); });
}

void AQL::run_pair(int s, uint64_t b) {
  const uint64_t n = sequence().bits();
  double* p = exit_.data();
  exit_distribution(s, b, p);

  // At most floor(n / (B S)) trials fit: could they fill two cells?
  const double most = static_cast<double>(n / (b * static_cast<uint64_t>(s)));
  int feasible = 0;
  double sum = 0.0;
  for (uint64_t c = b + 1; c-- > 0;) {
    sum += most * p[c];
    if (sum >= 5.0) {
      ++feasible;
      sum = 0.0;
    }
  }
  if (!(p[0] < 0.6 && feasible >= 2)) return;

  count_trials(s, b);
  // The cells are fixed by the expected number of trials, not by this sequence's count, so that
  // every sequence of a run gets the same cells (and label); their expectations use the count.
  const double planned = expected_trials(n, s, b);
  const double trials = static_cast<double>(trials_);
  int cells = 0;
  double x = 0.0, planned_sum = 0.0, expected = 0.0, observed = 0.0;
  for (uint64_t c = b + 1; c-- > 0;) {
    planned_sum += planned * p[c];
    expected += trials * p[c];
    observed += static_cast<double>(stops_[c]);
    if (planned_sum >= 5.0) {
      ++cells;
      if (expected > 0.0) x += (observed - expected) * (observed - expected) / expected;
      planned_sum = 0.0;
      expected = 0.0;
      observed = 0.0;
    }
  }
  char label[48];
  std::snprintf(label, sizeof label, "AQL %d_%d %d", s, static_cast<int>(b), cells);
  results().add(label, chi2_pvalue(x, cells - 1));
}

double AQL::expected_trials(uint64_t n, int s, uint64_t b) {
  // Numbers that can be read: those at positions p = j S with p + S < n. A trial reads on
  // average sum_{j<B} K / (K - j) of them (a coupon collector's wait for B distinct values).
  const double k_all = std::ldexp(1.0, s);
  double reads = 0.0;
  for (uint64_t j = 0; j < b; ++j) reads += k_all / (k_all - static_cast<double>(j));
  const double numbers = n == 0 ? 0.0 : static_cast<double>((n - 1) / static_cast<uint64_t>(s));
  return numbers / reads;
}

void AQL::count_trials(int s, uint64_t b) {
  const uint64_t n = sequence().bits();
  const uint64_t k_all = uint64_t{1} << s;
  const std::size_t words = static_cast<std::size_t>((k_all + 63) / 64);
  for (uint64_t c = 0; c <= b; ++c) first_low_[c] = first_low_exit(c);
  std::fill(stops_.begin(), stops_.begin() + static_cast<std::ptrdiff_t>(b + 1), 0u);
  trials_ = 0;

  MsbNumberReader reader(msb_, static_cast<unsigned>(s));
  uint64_t position = 0;
  for (;;) {
    // Collect B distinct values.
    uint64_t got = 0;
    bool complete = true;
    while (got < b) {
      if (position + static_cast<uint64_t>(s) >= n) {
        complete = false;
        break;
      }
      const uint32_t v = reader.next();
      position += static_cast<uint64_t>(s);
      uint64_t& word = collected_[v >> 6];
      const uint64_t bit = uint64_t{1} << (v & 63);
      if ((word & bit) == 0) {
        word |= bit;
        values_[got++] = v;
      }
    }
    if (complete) {
      // Scan the values in increasing order; the count changes only at collected values, and
      // between two of them it can only leave the corridor through the bottom.
      uint64_t c = 0;
      std::size_t w = 0;
      uint64_t pending = collected_[0];
      for (;;) {
        while (pending == 0 && ++w < words) pending = collected_[w];
        if (pending == 0) break;
        const uint64_t v = 64 * w + static_cast<uint64_t>(std::countr_zero(pending));
        pending &= pending - 1;
        if (first_low_[c] <= v) break;
        const uint64_t k = v + 1;
        ++c;
        const auto ci = static_cast<int64_t>(c);
        if (k >= k_all || ci >= corridor_high(k) || ci <= corridor_low(k)) break;
      }
      ++stops_[c];
      ++trials_;
    }
    for (uint64_t i = 0; i < got; ++i) collected_[values_[i] >> 6] = 0;
    if (!complete) return;
  }
}


namespace {

// ---- Checks of the parameters ----

int check_aql(ValidationContext& c) {
  const AqlParams& a = c.config.aql;
  return a.sstp == 0 || a.mstp == 0 ? reject(c, slot::aql, "step != 0") : 0;
}

}  // namespace

// ---- Descriptors ------------------------------------------------------------------------------

namespace {

using K = ControlKind;

constexpr ControlSpec kAqlTestControls[] = {
    {"Smin", "smin", K::spin, 1, 31, 9,
     {field<&RunConfig::aql, &AqlParams::smin>(), Conversion::as_is}},
    {"Smax", "smax", K::spin, 1, 31, 9,
     {field<&RunConfig::aql, &AqlParams::smax>(), Conversion::as_is}},
    {"Sstep", "sstp", K::spin, -32, 32, 1,
     {field<&RunConfig::aql, &AqlParams::sstp>(), Conversion::as_is}},
    {"Mmin", "mmin", K::spin, 1, 999999999, 1,
     {field<&RunConfig::aql, &AqlParams::mmin>(), Conversion::as_is}},
    {"Mmax", "mmax", K::spin, 1, 999999999, 100,
     {field<&RunConfig::aql, &AqlParams::mmax>(), Conversion::as_is}},
    {"Mstep", "mstp", K::spin, -999999, 999999, 5,
     {field<&RunConfig::aql, &AqlParams::mstp>(), Conversion::as_is}},
};

}  // namespace

constinit const TestDescriptor kAqlTest = {
    .slot = slot::aql,
    .name = "AQL",
    .class_name = "AQL",
    .enable_key = "AQL",
    .section = "AQL",
    .factory = make_test<AQL>,
    .label_stems = "AQL",
    .detects =
        "distinct S-bit values that turn up out of their expected order",
    .panel_label = "AQL",
    .panel_tooltip = "AQL",
    .controls = kAqlTestControls,
    .panel_layout = "mmin mmax mstp | smin smax sstp",
    .check_parameters = check_aql,
};

}  // namespace zorvalin
