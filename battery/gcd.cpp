#include <algorithm>

#include "battery/number_tests.h"
#include "stats/tail_functions.h"

namespace zorvalin {

namespace {

// Marsaglia and Tsang's probabilities of the step classes 3..35, times 1e10.
constexpr std::array<double, 36> kStepProbabilities = {
    0,         0,         0,         5506,      29532,     144541,    590691,    2065333,
    6277273,   16797273,  39964829,  85160313,  163520964, 284315128, 449367802, 647663189,
    853365977, 1030017639, 1140689999, 1160424679, 1085307890, 933657875, 738971259, 538010076,
    360199303, 221583256, 125137422, 64787412,  30697488,  13285746,  5238570,   1876493,
    608568,    177920,    46632,     13674};

}  // namespace

GCD::GCD(const TestEnvironment& env) : TESTthd(env) {}

const std::array<double, 36>& GCD::step_probabilities() { return kStepProbabilities; }

void GCD::count(const uint32_t* words, uint64_t word_count, uint64_t pairs, Counts& counts) {
  counts = Counts{};
  const uint64_t margin = 2 * pairs;
  uint64_t next = 0;
  // The next non-zero word, or 0 when the words ran out.
  auto next_nonzero = [&]() -> uint32_t {
    while (next < word_count && words[next] == 0) ++next;
    return next < word_count ? words[next++] : 0u;
  };
  for (uint64_t p = 1; p <= pairs; ++p) {
    uint32_t u = next_nonzero();
    uint32_t v = next_nonzero();
    if (v == 0) return;   // out of words while looking for a non-zero one: drawing stops
    if (2 * p + (word_count - next) < margin) return;   // skipped zeros used up the margin
    uint32_t steps = 0;
    do {
      const uint32_t r = u % v;
      ++steps;
      u = v;
      v = r;
    } while (v != 0);
    ++counts.steps[std::clamp<uint32_t>(steps, 3, 35)];
    ++counts.divisors[std::min<uint32_t>(u, 100)];
    ++counts.pairs;
  }
}

double GCD::steps_pvalue(const Counts& counts) {
  double x = 0.0;
  for (int k = 3; k <= 35; ++k) {
    const double e = kStepProbabilities[k] * 1e-10 * static_cast<double>(kPairs);
    const double d = static_cast<double>(counts.steps[k]) - e;
    x += d * d / e;
  }
  return chi2_pvalue(x, 32);
}

double GCD::divisors_pvalue(const Counts& counts) {
  double x = 0.0;
  for (int g = 1; g <= 100; ++g) {
    const double e = g < 100 ? 6079271.000000001 / (static_cast<double>(g) * g) : 61097.691;
    const double d = static_cast<double>(counts.divisors[g]) - e;
    x += d * d / e;
  }
  return chi2_pvalue(x, 99);
}

void GCD::RunTest() {
  const uint64_t word_count = sequence().bits() / 32;
  if (word_count < kWordsNeeded) return;
  Counts counts;
  count(sequence().words(), word_count, kPairs, counts);
  results().add("GCD stp", steps_pvalue(counts));
  results().add("GCD dst", divisors_pvalue(counts));
}


// ---- Descriptors ------------------------------------------------------------------------------

namespace {

std::optional<uint64_t> gcd_minimum(const RunConfig&, const std::filesystem::path&) {
  return 32 * GCD::kWordsNeeded;
}

}  // namespace

constinit const TestDescriptor kGcdTest = {
    .slot = slot::gcd,
    .name = "GCD",
    .class_name = "GCD",
    .factory = make_test<GCD>,
    .label_stems = "GCD stp|GCD dst",
    .detects =
        "greatest common divisors and Euclid's step counts of word pairs: arithmetic dependence",
    .minimum_bits = &gcd_minimum,
};

}  // namespace zorvalin
