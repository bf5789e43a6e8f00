#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "battery/entropy_tests.h"
#include "battery/parameter_checks.h"
#include "core/sweep_range.h"
#include "stats/tail_functions.h"

namespace zorvalin {

namespace {

// a ln(2a / C) + b ln(2b / C), C = a + b: C times the divergence of the split (a, b) from an
// even one. Near an even split the two logarithms nearly cancel, so there it is evaluated as
// (C / 2) (2x atanh x + log1p(-x^2)) with x = (a - b) / C, whose two parts are about 2x^2 and
// -x^2: at most one bit is lost. Elsewhere (|x| > 1/2) the direct form loses at most about two
// bits. Every case is accurate to a few units in the last place.
double split_divergence(uint32_t a, uint32_t b) {
  if (a == b) return 0.0;
  const double da = a, db = b;
  const double c = da + db;   // exact: both are below 2^32
  if (a == 0 || b == 0) return c * LN2;
  const double d = da - db;   // exact
  if (2.0 * std::fabs(d) <= c) {
    const double x = d / c;
    return 0.5 * c * (2.0 * x * std::atanh(x) + std::log1p(-x * x));
  }
  return da * std::log(2.0 * da / c) + db * std::log(2.0 * db / c);
}

// Turns the counts of (k+1)-bit patterns into those of k-bit patterns, in place.
void fold_counts(uint32_t* counts, int k) {
  const std::size_t cells = std::size_t{1} << k;
  for (std::size_t v = 0; v < cells; ++v) counts[v] = counts[2 * v] + counts[2 * v + 1];
}

// 2 sum over the m-bit patterns v of their split divergences, each divided by Williams' factor
// 1 + 1 / (2 C_v) when `williams`; compensated (Neumaier) summation of the non-negative terms.
double twice_divergence_sum(const uint32_t* counts, int m, bool williams) {
  double sum = 0.0, carry = 0.0;
  const std::size_t cells = std::size_t{1} << m;
  for (std::size_t v = 0; v < cells; ++v) {
    double term = split_divergence(counts[2 * v], counts[2 * v + 1]);
    const double both = static_cast<double>(counts[2 * v]) + static_cast<double>(counts[2 * v + 1]);
    if (williams && both > 0) term /= 1.0 + 1.0 / (2.0 * both);
    const double t = sum + term;
    carry += sum >= term ? (sum - t) + term : (term - t) + sum;
    sum = t;
  }
  return 2.0 * (sum + carry);
}

}  // namespace

double OET::statistic(const uint32_t* counts, int m) { return twice_divergence_sum(counts, m, false); }

double OET::corrected_statistic(const uint32_t* counts, int m) {
  return twice_divergence_sum(counts, m, true);
}

OET::OET(const TestEnvironment& env) : TESTthd(env) {
  const int top = std::min(config().oet.smax, kMaxLength) + 1;
  if (top >= 2) {
    counts_.reserve(std::size_t{1} << top);
    msb_.reserve(config().seq_length, static_cast<uint64_t>(top - 1));
  }
}

void OET::RunTest() {
  const uint64_t n = sequence().bits();
  const RangeParams& prm = config().oet;
  if (n == 0) return;

  std::array<int, kMaxLength + 1> lengths{};
  int count = 0;
  sweep_range(prm.smin, std::min(prm.smax, kMaxLength), prm.sstp, [&](int64_t m) {
    if (m >= 1 && count < static_cast<int>(lengths.size())) lengths[count++] = static_cast<int>(m);
  });
  if (count == 0) return;

  // Count the (m+1)-bit patterns of the largest m in one pass over the cyclic sequence.
  const int top = lengths[count - 1] + 1;
  counts_.assign(std::size_t{1} << top, 0u);
  msb_.assign(BitSpan(sequence()), static_cast<uint64_t>(top - 1));
  uint32_t* counts = counts_.data();
  msb_.for_each_overlapping(0, n, static_cast<unsigned>(top),
                            [counts](uint32_t v) { ++counts[v]; });

  // Largest length first, folding the counts down; results are appended in sweep order.
  std::array<double, kMaxLength + 1> x{};
  int k = top;
  for (int i = count - 1; i >= 0; --i) {
    for (; k > lengths[i] + 1; --k) fold_counts(counts, k - 1);
    x[i] = corrected_statistic(counts, lengths[i]);
  }
  for (int i = 0; i < count; ++i) {
    char label[16];
    std::snprintf(label, sizeof label, "OET %d", lengths[i]);
    results().add(label, chi2_pvalue(x[i], std::ldexp(1.0, lengths[i])));
  }
}


namespace {

// ---- Checks of the parameters ----

// Overlapping entropy: pattern lengths beyond ln(n) * 0.963 - 1.63 are cut off.
int check_oet(ValidationContext& c) {
  RangeParams& r = c.config.oet;
  if (!is_sweep(r.smin, r.smax, r.sstp, 1)) return reject(c, slot::oet, kMinMaxStep);
  const int u = static_cast<int>(std::log(static_cast<double>(n_of(c))) * 0.963 - 1.63);
  if (u < r.smax) {
    r.smax = u;
    if (u < r.smin) r.smin = u;
  }
  return 0;
}

int check_oet_length(ValidationContext& c) {
  if (n_of(c) >= 64) return 0;
  return length_error(c, slot::oet, strprintf("%s: %s\n\n", test_name(slot::oet), "n < 64"));
}

}  // namespace

// ---- Descriptors ------------------------------------------------------------------------------

namespace {

using K = ControlKind;

constexpr ControlSpec kOverlappingEntropyTestControls[] = {
    {"Smin", "smin", K::spin, 2, 19, 2,
     {field<&RunConfig::oet, &RangeParams::smin>(), Conversion::as_is},
     kBlockBits},
    {"Smax", "smax", K::spin, 2, 19, 14,
     {field<&RunConfig::oet, &RangeParams::smax>(), Conversion::as_is},
     kBlockBits},
    {"Sstep", "sstp", K::spin, -99, 99, -1,
     {field<&RunConfig::oet, &RangeParams::sstp>(), Conversion::as_is}},
};

}  // namespace

constinit const TestDescriptor kOverlappingEntropyTest = {
    .slot = slot::oet,
    .name = "Overlapping entropy",
    .class_name = "OET",
    .enable_key = "OET",
    .section = "OET",
    .factory = make_test<OET>,
    .label_stems = "OET",
    .detects =
        "low approximate entropy: overlapping patterns over- or under-represented",
    .panel_label = "OET",
    .panel_tooltip = "Overlapping Entropy Test",
    .controls = kOverlappingEntropyTestControls,
    .check_parameters = check_oet,
    .check_length = check_oet_length,
};

}  // namespace zorvalin
