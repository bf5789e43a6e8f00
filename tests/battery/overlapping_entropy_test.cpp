// Overlapping entropy: the worked examples of NIST SP 800-22, a hand-computed wrap-around case,
// agreement with the plain approximate-entropy reference, the accuracy of X against a
// quadruple-precision evaluation of the textbook formula, labels and sweep limits, rejection of
// structured input and uniform p-values on a strong generator.
#include <gtest/gtest.h>
#include <quadmath.h>

#include <cmath>
#include <cstdio>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "battery/entropy_tests.h"
#include "stats/tail_functions.h"
#include "tests/battery/battery_fixture.h"
#include "tests/battery/entropy_references.h"

namespace zorvalin {
namespace {

using namespace battery_test;

std::vector<uint8_t> bits_of(const std::string& text) {
  std::vector<uint8_t> bits;
  for (char ch : text) bits.push_back(ch == '1');
  return bits;
}

// The binary digits of a hexadecimal string, most significant first.
std::string binary_of_hex(const std::string& hex) {
  std::string out;
  for (char ch : hex) {
    const int v = ch <= '9' ? ch - '0' : ch - 'A' + 10;
    for (int b = 3; b >= 0; --b) out += ((v >> b) & 1) ? '1' : '0';
  }
  return out;
}

// Counts of the n cyclic k-bit patterns, first bit highest, by a sliding window.
std::vector<uint32_t> cyclic_counts(const CurrentSequence& seq, int k) {
  const uint64_t n = seq.bits();
  std::vector<uint32_t> counts(std::size_t{1} << k, 0);
  const uint64_t mask = (uint64_t{1} << k) - 1;
  uint64_t v = 0;
  for (uint64_t i = 0; i + 1 < static_cast<uint64_t>(k); ++i)
    v = (v << 1) | entropy_reference::ref_bit(seq, i % n);
  for (uint64_t i = 0; i < n; ++i) {
    v = ((v << 1) | entropy_reference::ref_bit(seq, (i + k - 1) % n)) & mask;
    ++counts[v];
  }
  return counts;
}

// X = 2 n (ln 2 - ApEn) by the textbook formula in quadruple precision (113-bit significand):
// its own rounding is far below the double result's.
double quad_statistic(const CurrentSequence& seq, int m) {
  const uint64_t n = seq.bits();
  auto phi = [&](int k) {
    __float128 sum = 0;
    for (uint32_t c : cyclic_counts(seq, k))
      if (c > 0) sum += static_cast<__float128>(c) * logq(static_cast<__float128>(c) / n);
    return sum;
  };
  const __float128 apen = (phi(m) - phi(m + 1)) / n;
  const __float128 ln2 = logq(static_cast<__float128>(2));
  return static_cast<double>(2 * static_cast<__float128>(n) * (ln2 - apen));
}

class OverlappingEntropy : public ::testing::Test {
 protected:
  BatteryHarness h_;
};

// ---- Published and hand-computed cases ---------------------------------------------------------

TEST_F(OverlappingEntropy, WorkedExamplesOfSp80022) {
  struct Case {
    std::string bits;
    int m;
    double x, p;
  };
  // The 100-bit example is the binary expansion of pi without its binary point.
  const std::string pi_bits = binary_of_hex("3243F6A8885A308D313198A2E0").substr(2, 100);
  ASSERT_EQ(pi_bits.substr(0, 16), "1100100100001111");
  const Case cases[] = {
      {"0100110101", 3, 10.043859, 0.261961},
      {pi_bits, 2, 5.550792, 0.235301},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.m);
    h_.set_bits(bits_of(c.bits));
    h_.config.oet = {c.m, c.m, 1};
    const ResultList r = h_.run<OET>();
    ASSERT_EQ(r.labels, std::vector<std::string>{"OET " + std::to_string(c.m)});
    // The statistic and its chi-square p-value are NIST's; the test's p-value reads X with
    // Williams' correction, which over so few patterns moves it.
    const double x = entropy_reference::approximate_entropy_statistic(h_.sequence, c.m);
    EXPECT_NEAR(x, c.x, 5e-7);
    EXPECT_NEAR(gamma_q(std::ldexp(1.0, c.m) / 2, x / 2), c.p, 5e-7);
    const double corrected = entropy_reference::williams_corrected_statistic(h_.sequence, c.m);
    EXPECT_LT(corrected, x);
    EXPECT_NEAR(r.pvalues[0], gamma_q(std::ldexp(1.0, c.m) / 2, corrected / 2), 1e-12);
  }
}

TEST_F(OverlappingEntropy, PatternsStartingInTheLastPositionsWrapAround) {
  // 1000 0000, m = 2. Cyclic 3-bit patterns: 100, 000 x5, 001 (bits 6, 7, 0), 010 (bits 7, 0, 1).
  // X = 2 sum over 2-bit prefixes of a ln(2a / C) + b ln(2b / C), each term divided by
  // Williams' 1 + 1 / (2C): 00 -> (5, 1), C = 6; 01 -> (1, 0), C = 1; 10 -> (1, 0), C = 1;
  // 11 -> (0, 0).
  h_.set_bits({1, 0, 0, 0, 0, 0, 0, 0});
  h_.config.oet = {2, 2, 1};
  const double x = 2 * ((5 * std::log(10.0 / 6) + std::log(2.0 / 6)) / (13.0 / 12) + 2 * std::log(2.0) / 1.5);
  // Q(2, y) = e^-y (1 + y).
  const double p = std::exp(-x / 2) * (1 + x / 2);
  const ResultList r = h_.run<OET>();
  ASSERT_EQ(r.size(), 1u);
  EXPECT_NEAR(r.pvalues[0], p, 1e-14);
  // Without wrap-around the patterns at 6 and 7 would be missing or zero-filled; with it, every
  // rotation of the sequence has the same cyclic patterns and so exactly the same p-value.
  Xoshiro256 rng(77);
  const std::vector<uint8_t> bits = battery_test::random_bits(1000, rng);
  h_.config.oet = {1, 9, 1};
  h_.set_bits(bits);
  const ResultList base = h_.run<OET>();
  ASSERT_EQ(base.size(), 9u);
  for (std::size_t shift : {1u, 3u, 31u, 32u, 33u, 500u, 999u}) {
    SCOPED_TRACE(shift);
    std::vector<uint8_t> rotated(bits.size());
    for (std::size_t i = 0; i < bits.size(); ++i) rotated[i] = bits[(i + shift) % bits.size()];
    h_.set_bits(rotated);
    battery_test::expect_identical(h_.run<OET>(), base);
  }
}

TEST_F(OverlappingEntropy, SplitTermsAreExactInSimpleCases) {
  // Counts of (m+1)-bit patterns for m = 1: prefixes 0 -> (a, b) = (3, 1), 1 -> (2, 2).
  const uint32_t counts[] = {3, 1, 2, 2};
  const double x = 2 * (3 * std::log(6.0 / 4) + std::log(2.0 / 4));
  EXPECT_NEAR(OET::statistic(counts, 1), x, 1e-15 * x);
  const uint32_t even[] = {7, 7, 1000, 1000};
  EXPECT_EQ(OET::statistic(even, 1), 0.0);
  const uint32_t one_sided[] = {0, 5, 9, 0};
  EXPECT_NEAR(OET::statistic(one_sided, 1), 2 * 14 * std::log(2.0), 1e-13);
}

// ---- Agreement with the plain reference and accuracy ------------------------------------------

TEST_F(OverlappingEntropy, AgreesWithThePlainReference) {
  struct Source {
    const char* name;
    uint32_t n;
    std::function<bool(uint64_t)> bit;
  };
  Xoshiro256 rng(4242);
  std::vector<uint8_t> period(37);
  for (auto& b : period) b = rng.next() & 1;
  const std::vector<uint8_t> random = battery_test::random_bits(100003, rng);
  const Source sources[] = {
      {"random", 100003, [&](uint64_t i) { return random[i] != 0; }},
      {"random short", 97, [&](uint64_t i) { return random[i] != 0; }},
      {"zeros", 4099, [](uint64_t) { return false; }},
      {"alternating", 4099, [](uint64_t i) { return i % 2 == 1; }},
      {"period 37", 20011, [&](uint64_t i) { return period[i % 37] != 0; }},
  };
  const RangeParams sweeps[] = {{1, 12, 1}, {2, 14, -1}, {3, 11, 4}};
  for (const Source& s : sources) {
    SCOPED_TRACE(s.name);
    h_.fill(s.n, s.bit);
    for (const RangeParams& prm : sweeps) {
      h_.config.oet = prm;
      const ResultList got = h_.run<OET>();
      const ResultList want = entropy_reference::overlapping_entropy(h_.sequence, prm);
      ASSERT_EQ(got.labels, want.labels);
      for (std::size_t i = 0; i < want.size(); ++i) {
        // The reference forms X as a difference of sums near 2 n ln 2; its own error in p is
        // below 1e-9 here.
        if (want.pvalues[i] == kFailMarker)
          EXPECT_TRUE(got.pvalues[i] == kFailMarker || got.pvalues[i] < 1e-300) << want.labels[i];
        else
          EXPECT_NEAR(got.pvalues[i], want.pvalues[i], 1e-9) << want.labels[i];
      }
    }
  }
}

// m = 7 at 8 kbit (the largest m set-up allows there): 64 patterns continue each 7-bit one. The
// uncorrected X's p-values lie D = 0.025 to 0.033 from uniform, and a KS test of 16,000 of them
// falls below 1e-7; with Williams' correction (D = 0.009) they pass.
TEST_F(OverlappingEntropy, FewContinuationsPerPatternStayUniform) {
  constexpr uint32_t kBits = 1 << 13;
  h_.config.seq_length = kBits;
  h_.config.oet = {7, 7, 1};
  auto oet = h_.make<OET>();
  Xoshiro256 rng(88);
  const int sequences = 16000;
  expect_uniform(h_.sample_pvalues({oet.get()}, sequences, kBits, rng), sequences);
}

TEST_F(OverlappingEntropy, StatisticIsAccurateToAFewUnitsInTheLastPlace) {
  // X from the folded counts against the textbook formula in quadruple precision. Small m on a
  // long sequence is the hard case: ln 2 - ApEn is about 2^m / (2n), 10^-6 of ln 2 here.
  Xoshiro256 rng(1);
  h_.fill_random(1 << 20, rng);
  auto oet = h_.make<OET>();
  double worst = 0, worst_textbook = 0;
  for (int m = 1; m <= 12; ++m) {
    h_.config.oet = {m, m, 1};
    const std::vector<uint32_t> counts = cyclic_counts(h_.sequence, m + 1);
    const double exact = quad_statistic(h_.sequence, m);
    const double fast = OET::statistic(counts.data(), m);
    worst = std::max(worst, std::fabs(fast - exact) / exact);
    const double textbook = entropy_reference::approximate_entropy_statistic(h_.sequence, m);
    worst_textbook = std::max(worst_textbook, std::fabs(textbook - exact) / exact);
    EXPECT_NEAR(fast, exact, 1e-14 * exact) << m;
    EXPECT_EQ(h_.run(*oet).pvalues.at(0),
              gamma_q(std::ldexp(1.0, m) / 2, OET::corrected_statistic(counts.data(), m) / 2))
        << m;
  }
  // For the record: the textbook formula evaluated in double loses several digits here.
  char text[64];
  std::snprintf(text, sizeof text, "%.2e (textbook formula in double: %.2e)", worst,
                worst_textbook);
  RecordProperty("worst_relative_error", text);
}

// ---- Labels and sweep limits -------------------------------------------------------------------

TEST_F(OverlappingEntropy, LabelsFollowTheSweep) {
  struct Case {
    RangeParams prm;
    std::vector<std::string> labels;
  };
  const Case cases[] = {
      {{2, 14, -1}, {"OET 2", "OET 4", "OET 8"}},
      {{3, 5, 1}, {"OET 3", "OET 4", "OET 5"}},
      {{1, 1, 1}, {"OET 1"}},
      {{17, 25, 1}, {"OET 17", "OET 18", "OET 19"}},   // lengths above 19 are not swept
      {{6, 5, 1}, {}},
  };
  Xoshiro256 rng(5);
  h_.fill_random(1 << 12, rng);
  for (const Case& c : cases) {
    h_.config.oet = c.prm;
    EXPECT_EQ(h_.run<OET>().labels, c.labels);
  }
}

TEST_F(OverlappingEntropy, OneObjectServesManySequencesAndLeavesThemUnchanged) {
  Xoshiro256 rng(8);
  h_.config.oet = {2, 10, 2};
  h_.fill_random(30001, rng);
  auto oet = h_.make<OET>();
  for (int s = 0; s < 3; ++s) {
    h_.fill_random(30001, rng);
    const std::vector<uint32_t> before(h_.sequence.words(),
                                       h_.sequence.words() + h_.sequence.word_count());
    const ResultList got = h_.run(*oet);
    const ResultList want = entropy_reference::overlapping_entropy(h_.sequence, h_.config.oet);
    ASSERT_EQ(got.labels, want.labels);
    for (std::size_t i = 0; i < want.size(); ++i)
      EXPECT_NEAR(got.pvalues[i], want.pvalues[i], 1e-9);
    EXPECT_EQ(std::vector<uint32_t>(h_.sequence.words(),
                                    h_.sequence.words() + h_.sequence.word_count()),
              before);
  }
}

// ---- Structured sources and uniformity ---------------------------------------------------------

TEST_F(OverlappingEntropy, StructuredAndBiasedSequencesAreRejected) {
  struct Case {
    const char* name;
    std::function<bool(uint64_t)> bit;
  };
  Xoshiro256 rng(12);
  const Case cases[] = {
      {"zeros", [](uint64_t) { return false; }},
      {"alternating", [](uint64_t i) { return i % 2 == 1; }},
      {"period 1021", [](uint64_t i) { return ((i % 1021) * 2654435761u >> 13) & 1; }},
      {"biased 0.53", [&](uint64_t) { return rng.uniform() < 0.53; }},
  };
  h_.config.oet = {2, 10, 2};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    h_.fill(1 << 18, c.bit);
    EXPECT_TRUE(rejects(smallest(h_.run<OET>())));
  }
}

TEST_F(OverlappingEntropy, PvaluesAreUniformOnAStrongGenerator) {
  constexpr int kSequences = 200;
  Xoshiro256 rng(20240612);
  h_.config.oet = {1, 9, 2};
  h_.fill_random(1 << 16, rng);
  auto oet = h_.make<OET>();
  std::vector<std::vector<double>> samples(5);
  for (int s = 0; s < kSequences; ++s) {
    h_.fill_random(1 << 16, rng);
    const ResultList r = h_.run(*oet);
    ASSERT_EQ(r.size(), samples.size());
    for (std::size_t i = 0; i < r.size(); ++i) samples[i].push_back(r.pvalues[i]);
  }
  for (std::size_t i = 0; i < samples.size(); ++i)
    EXPECT_GT(ks_uniform_pvalue(samples[i]), 1e-4) << "m = " << 2 * i + 1;
}

}  // namespace
}  // namespace zorvalin
