// Runs, Cumulative sum and SOB: exact agreement with bit-by-bit references that follow the
// algorithms literally, the published double-sum form of the cumulative-sums p-value,
// hand-computed cases, labels and parameter edge cases, rejection of structured and biased
// input, and uniform p-values on a strong generator.
#include "battery/runs_tests.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "core/sweep_range.h"
#include "stats/exact_law.h"
#include "stats/tail_functions.h"
#include "tests/battery/battery_fixture.h"

namespace zorvalin {
namespace {

using namespace battery_test;

// ---- Bit-by-bit references ---------------------------------------------------------------------

uint64_t ref_bit(const CurrentSequence& seq, uint64_t i) {
  return (seq.words()[i / 32] >> (i % 32)) & 1u;
}

// s bits from position b, first bit highest.
uint64_t ref_number(const CurrentSequence& seq, int64_t b, int64_t s) {
  uint64_t v = 0;
  for (int64_t j = 0; j < s; ++j) v = (v << 1) | ref_bit(seq, static_cast<uint64_t>(b + j));
  return v;
}

// The runs test step by step: a pass over the sequence for every (S, L, direction).
ResultList reference_runs(const CurrentSequence& seq, const RunsParams& prm) {
  const int64_t n = seq.bits();
  int64_t lend = prm.lmin;
  while (lend <= prm.lmax) lend = sweep_next(lend, prm.lstp);
  ResultList out;
  for (int64_t s = prm.smin; s <= prm.smax; s = sweep_next(s, prm.sstp)) {
    const double m = std::pow(2.0, static_cast<double>(s));
    std::vector<double> p(static_cast<std::size_t>(lend) + 2, 0.0);
    for (int64_t i = 1; i <= lend && i <= m; ++i) {
      p[i] = std::exp(log_gamma(m + 1) - log_gamma(i + 1.0) - log_gamma(m - i + 1) -
                      i * std::log(m));
    }
    const double j = static_cast<double>(n / s) * 0.27;
    for (int64_t l = prm.lmin; l <= prm.lmax && l <= m; l = sweep_next(l, prm.lstp)) {
      if (j * p[l] < 5 || (l == 2 && j * p[2] < 80)) break;
      for (int down = 0; down < 2; ++down) {
        std::vector<uint64_t> c(static_cast<std::size_t>(l) + 1, 0);
        uint64_t r = 0;
        int64_t b = 0;
        bool end = false;
        while (!end) {
          uint64_t x = ref_number(seq, b, s);
          b += s;
          int64_t len = 1;
          for (;;) {
            if (b >= n - s) {
              end = true;
              break;
            }
            const uint64_t y = ref_number(seq, b, s);
            b += s;
            if (down ? y < x : y > x) {
              ++len;
              x = y;
            } else {
              ++c[std::min(len, l)];
              ++r;
              break;
            }
          }
        }
        char label[48];
        std::snprintf(label, sizeof label, down ? "Runs dn %d_%d" : "Runs up %d_%d",
                      static_cast<int>(s), static_cast<int>(l));
        if (r == 0) {
          out.add(label, kFailMarker);
          continue;
        }
        const double rr = static_cast<double>(r);
        double x2 = 0;
        for (int64_t k = 1; k <= l; ++k) {
          const double e = k < l ? rr * p[k] - rr * p[k + 1] : rr * p[l];
          x2 += (static_cast<double>(c[k]) - e) * (static_cast<double>(c[k]) - e) / e;
        }
        if (l == 2 && r <= 50000) {   // two classes: the exact binomial law, randomised
          out.add(label, randomised_binomial_pvalue(r, c[1], 1.0 - p[2],
                                                    randomisation_uniform(seq.number(), label)));
          continue;
        }
        out.add(label, gamma_q((l - 1) / 2.0, x2 / 2.0));
      }
    }
  }
  return out;
}

// NIST's p-value, the Brownian limit of P(max |S_k| >= z): the alternating sum of every term,
// as written.
double limit_excursion_pvalue(uint64_t n, uint64_t z) {
  const double q = static_cast<double>(z) / std::sqrt(static_cast<double>(n));
  const uint64_t m = (n / z - 1) / 4;
  double a = 0;
  for (uint64_t k = 1; k <= 4 * m + 2; ++k) {
    a = normal_cdf(-static_cast<double>(4 * m + 1) * q + 2.0 * static_cast<double>(k) * q) - a;
  }
  return 2 * a - normal_cdf(-static_cast<double>(4 * m + 1) * q) -
         normal_cdf(static_cast<double>(4 * m + 3) * q) + 1;
}

// The walk one bit at a time: maximal excursions forward and backward.
std::pair<uint64_t, uint64_t> reference_excursions(const CurrentSequence& seq) {
  const uint64_t n = seq.bits();
  int64_t s = 0, zf = 1, zb = 1;
  for (uint64_t i = 0; i < n; ++i) {
    s += ref_bit(seq, i) ? 1 : -1;
    zf = std::max(zf, std::abs(s));
  }
  s = 0;
  for (uint64_t i = n; i-- > 0;) {
    s += ref_bit(seq, i) ? 1 : -1;
    zb = std::max(zb, std::abs(s));
  }
  return {static_cast<uint64_t>(zf), static_cast<uint64_t>(zb)};
}

// The excursions bit by bit, judged by the exact law (checked on its own below).
ResultList reference_cusum(const CurrentSequence& seq) {
  const auto [zf, zb] = reference_excursions(seq);
  const CUSUM::ExcursionLaw law(seq.bits());
  ResultList out;
  out.add("Cusum 1", law.randomised_pvalue(zf, randomisation_uniform(seq.number(), "Cusum 1")));
  out.add("Cusum 2", law.randomised_pvalue(zb, randomisation_uniform(seq.number(), "Cusum 2")));
  return out;
}

// P(max_k |S_k| >= z) for n fair steps by stepping the walk's distribution between absorbing
// barriers at -z and z: what has not been absorbed after n steps stayed inside.
double absorbed_walk_at_least(uint64_t n, uint64_t z) {
  const auto width = static_cast<std::size_t>(2 * z - 1);   // positions -(z-1) .. z-1
  std::vector<double> inside(width, 0.0), next(width);
  inside[z - 1] = 1.0;
  for (uint64_t step = 0; step < n; ++step) {
    std::fill(next.begin(), next.end(), 0.0);
    for (std::size_t i = 0; i < width; ++i) {
      if (i > 0) next[i - 1] += inside[i] / 2;
      if (i + 1 < width) next[i + 1] += inside[i] / 2;
    }
    inside.swap(next);
  }
  double stayed = 0;
  for (const double p : inside) stayed += p;
  return 1 - stayed;
}

// The missing 26-bit words, one bit at a time through a sliding window, each word marking the
// bitmap as its low 21 bits (word) and high 5 bits k (bit 31 - k) select; set bits counted
// through a table of byte counts.
uint64_t reference_sob_missing(const CurrentSequence& seq) {
  std::vector<uint32_t> bitmap(uint32_t{1} << 21, 0);
  uint32_t w = 0;
  for (uint64_t i = 0; i < 25; ++i) w |= static_cast<uint32_t>(ref_bit(seq, i)) << i;
  for (uint64_t i = 0; i < (uint64_t{1} << 26); ++i) {
    w |= static_cast<uint32_t>(ref_bit(seq, i + 25)) << 25;
    bitmap[w & 0x1FFFFF] |= uint32_t{1} << (31 - (w >> 21));
    w >>= 1;
  }
  int byte_count[256];
  for (int v = 0; v < 256; ++v) byte_count[v] = __builtin_popcount(static_cast<unsigned>(v));
  uint64_t set = 0;
  for (uint32_t x : bitmap) {
    for (int b = 0; b < 32; b += 8) set += byte_count[(x >> b) & 0xFF];
  }
  return (uint64_t{1} << 26) - set;
}

// ---- Helpers -----------------------------------------------------------------------------------

constexpr RunsParams kInitialRuns{2, 10, 2, 2, 32, 2};   // lmin lmax lstp smin smax sstp

class RunsTests : public ::testing::Test {
 protected:
  void SetUp() override { h_.config.runs = kInitialRuns; }
  BatteryHarness h_;
};

// A sequence of 8-bit numbers: bits 8 k .. 8 k + 7 hold number(k), first bit highest.
void fill_bytes(BatteryHarness& h, uint32_t n, const std::function<uint32_t(uint64_t)>& number) {
  h.fill(n, [&](uint64_t i) { return (number(i / 8) >> (7 - i % 8)) & 1; });
}

// ---- Agreement with the references -------------------------------------------------------------

TEST(MsbNumberReader, ReadsConsecutiveNumbersLikeMsb) {
  Xoshiro256 rng(32);
  BatteryHarness h;
  for (uint32_t n : {1u, 31u, 33u, 95u, 1000u, 4099u}) {
    h.fill_random(n, rng);
    MsbFirstBits bits;
    bits.assign(BitSpan(h.sequence));
    for (unsigned s = 1; s <= 32; ++s) {
      MsbNumberReader reader(bits, s);
      for (uint64_t pos = 0; pos + s <= n; pos += s) {
        ASSERT_EQ(reader.next(), static_cast<uint32_t>(ref_number(h.sequence, pos, s)))
            << n << " " << s << " " << pos;
      }
    }
  }
}


TEST_F(RunsTests, RunsAndCusumEqualBitByBitReferences) {
  struct Source {
    const char* name;
    uint32_t n;
    int kind;   // 0 random, 1 zeros, 2 alternating, 3 biased 0.55, 4 period 37
  };
  const Source sources[] = {{"random", 4099, 0},        {"random", 65539, 0},
                            {"random", 262147, 0},      {"zeros", 65539, 1},
                            {"alternating", 65539, 2},  {"biased", 65539, 3},
                            {"period 37", 65539, 4},    {"random", 1000003, 0}};
  const RunsParams params[] = {
      kInitialRuns, {2, 6, 1, 1, 32, 1}, {3, 12, -1, 4, 32, -1}, {2, 1000, 1, 8, 9, 1}};
  for (const Source& s : sources) {
    SCOPED_TRACE(std::string(s.name) + " n=" + std::to_string(s.n));
    Xoshiro256 rng(s.n + static_cast<uint64_t>(s.kind));
    std::vector<uint8_t> period(37);
    for (auto& b : period) b = rng.next() & 1;
    switch (s.kind) {
      case 0: h_.fill_random(s.n, rng); break;
      case 1: h_.fill(s.n, [](uint64_t) { return false; }); break;
      case 2: h_.fill(s.n, [](uint64_t i) { return i % 2 == 1; }); break;
      case 3: h_.fill_biased(s.n, 0.55, rng); break;
      default: h_.fill(s.n, [&](uint64_t i) { return period[i % 37] != 0; }); break;
    }
    expect_identical(h_.run<CUSUM>(), reference_cusum(h_.sequence));
    for (const RunsParams& prm : s.n > 300000 ? std::vector<RunsParams>{kInitialRuns}
                                              : std::vector<RunsParams>(std::begin(params),
                                                                        std::end(params))) {
      SCOPED_TRACE("smin " + std::to_string(prm.smin) + " sstp " + std::to_string(prm.sstp));
      h_.config.runs = prm;
      const ResultList got = h_.run<RUNS>();
      expect_identical(got, reference_runs(h_.sequence, prm));
      if (s.n >= 65539) {
        EXPECT_FALSE(got.labels.empty());
      }
    }
  }
}

TEST_F(RunsTests, OneObjectServesManySequences) {
  Xoshiro256 rng(42);
  h_.fill_random(100000, rng);
  auto runs = h_.make<RUNS>();
  auto cusum = h_.make<CUSUM>();
  for (int seq = 0; seq < 3; ++seq) {
    h_.fill_random(100000, rng);
    expect_identical(h_.run(*runs), reference_runs(h_.sequence, h_.config.runs));
    expect_identical(h_.run(*cusum), reference_cusum(h_.sequence));
  }
}

TEST_F(RunsTests, SobEqualsSlidingWindowReferenceAndUsesExactly67108889Bits) {
  ASSERT_EQ(SOB::kMinBits, 67108889u);
  Xoshiro256 rng(26);
  h_.fill_random(67108889 + 1000, rng);
  const ResultList longer = h_.run<SOB>();
  ASSERT_EQ(longer.labels, std::vector<std::string>{"SOB"});

  // The same first 67108889 bits alone: every bit is used, and no later bit matters.
  const std::vector<uint32_t> words(h_.sequence.words(), h_.sequence.words() + (67108889 / 32 + 1));
  h_.fill_words(67108889, [&](std::size_t w) { return words[w]; });
  const ResultList exact = h_.run<SOB>();
  ASSERT_EQ(exact.labels, std::vector<std::string>{"SOB"});
  EXPECT_EQ(exact.pvalues[0], longer.pvalues[0]);
  const double missing = static_cast<double>(reference_sob_missing(h_.sequence));
  EXPECT_EQ(exact.pvalues[0], normal_cdf((missing - 24687971.0) / 4170.0));
  EXPECT_GT(exact.pvalues[0], 1e-4);
  EXPECT_LT(exact.pvalues[0], 1 - 1e-4);

  // One bit fewer: no p-value at all.
  h_.fill_words(67108888, [&](std::size_t w) { return words[w]; });
  EXPECT_EQ(h_.run<SOB>().size(), 0u);
}

// ---- Cumulative sum: closed forms and hand cases -----------------------------------------------

TEST_F(RunsTests, CusumExcursionLawIsTheEnumeratedOne) {
  // Every walk of n <= 14 steps, counted by its maximal excursion.
  for (uint64_t n = 1; n <= 14; ++n) {
    std::vector<double> at_least(n + 2, 0.0);
    for (uint32_t walk = 0; walk < (1u << n); ++walk) {
      int64_t s = 0, z = 1;
      for (uint64_t i = 0; i < n; ++i) {
        s += ((walk >> i) & 1) ? 1 : -1;
        z = std::max(z, std::abs(s));
      }
      for (int64_t y = 1; y <= z; ++y) at_least[static_cast<std::size_t>(y)] += std::ldexp(1.0, -static_cast<int>(n));
    }
    const CUSUM::ExcursionLaw law(n);
    for (uint64_t z = 1; z <= n + 1; ++z)
      EXPECT_NEAR(law.at_least(z), at_least[z], 4e-15) << "n=" << n << " z=" << z;
  }
}

TEST_F(RunsTests, CusumExcursionLawIsTheAbsorbedWalksAndTendsToThePublishedLimit) {
  // Longer walks against the walk stepped between barriers (whose own rounding grows with n,
  // and whose 1 - survivors keeps only absolute digits in small tails).
  for (uint64_t n : {100u, 1001u, 4096u}) {
    const CUSUM::ExcursionLaw law(n);
    for (uint64_t z : {2u, 5u, 17u, 40u, 64u, 150u}) {
      if (z > n) continue;
      const double want = absorbed_walk_at_least(n, z);
      EXPECT_NEAR(law.at_least(z), want, 1e-11 * want + 1e-15) << "n=" << n << " z=" << z;
    }
  }
  // The published p-value is the Brownian limit: near the exact law for long walks, not on it.
  const uint64_t n = 1000000;
  const CUSUM::ExcursionLaw law(n);
  for (uint64_t z : {500u, 1000u, 2000u, 3000u, 4000u}) {
    const double exact = law.at_least(z), limit = limit_excursion_pvalue(n, z);
    EXPECT_NEAR(exact / limit, 1.0, 0.01) << z;
  }
}

// At 1 kbit the excursion takes some 100 values: read at the integers, the published limit's
// p-values come in lumps that KS sees over 20,000 sequences; the randomised exact ones do not.
TEST_F(RunsTests, CusumPvaluesAreUniformWhereThePublishedLimitIsLumpy) {
  constexpr uint32_t kBits = 1024;
  constexpr int kSequences = 20000;
  Xoshiro256 rng(2027);
  auto cusum = h_.make<CUSUM>();
  std::vector<double> exact, limit;
  for (int i = 0; i < kSequences; ++i) {
    h_.fill_random(kBits, rng);
    h_.sequence.set_number(static_cast<uint64_t>(i) + 1);
    exact.push_back(h_.run(*cusum).pvalues[0]);
    limit.push_back(limit_excursion_pvalue(kBits, reference_excursions(h_.sequence).first));
  }
  EXPECT_GT(ks_uniform_pvalue(exact), 1e-3);
  EXPECT_LT(ks_uniform_pvalue(limit), 1e-4);
}

TEST_F(RunsTests, CusumOnConstantAndAlternatingSequences) {
  // All ones or all zeros: z = n, which 2 of the 2^n walks reach: p = V 2^(1-n) (n >= 2).
  for (uint32_t n : {2u, 3u, 4u, 9u, 17u, 1000u}) {
    for (bool one : {true, false}) {
      SCOPED_TRACE(std::to_string(n) + (one ? " ones" : " zeros"));
      h_.fill(n, [one](uint64_t) { return one; });
      const ResultList r = h_.run<CUSUM>();
      ASSERT_EQ(r.labels, (std::vector<std::string>{"Cusum 1", "Cusum 2"}));
      for (std::size_t i = 0; i < 2; ++i) {
        const double v = randomisation_uniform(h_.sequence.number(), r.labels[i]);
        EXPECT_NEAR(r.pvalues[i], v * std::ldexp(1.0, 1 - static_cast<int>(n)), 1e-15);
      }
    }
  }
  h_.fill(1000, [](uint64_t) { return true; });
  for (double p : h_.run<CUSUM>().pvalues) EXPECT_LT(p, 1e-100);

  // 0101... (and 1010...): z = 1 both ways, which all but the 2 (or 1) alternating walks pass:
  // p next to 1.
  for (uint32_t n : {1000u, 1001u, 1u << 20}) {
    for (uint64_t first : {0u, 1u}) {
      h_.fill(n, [first](uint64_t i) { return i % 2 != first; });
      const auto [zf, zb] = reference_excursions(h_.sequence);
      EXPECT_EQ(zf, 1u);
      EXPECT_EQ(zb, 1u);
      for (double p : h_.run<CUSUM>().pvalues) EXPECT_GT(p, 1 - 1e-9) << n;
    }
  }
}

TEST_F(RunsTests, CusumBackwardWalkStartsAtTheLastBit) {
  // 1 1 1 0 0 0 0 0 0 0: forward the walk peaks at +3 and ends at -4 (z = 4); backward it
  // falls to -7 before the ones (z = 7).
  h_.set_bits({1, 1, 1, 0, 0, 0, 0, 0, 0, 0});
  const ResultList r = h_.run<CUSUM>();
  EXPECT_EQ(r.pvalues, reference_cusum(h_.sequence).pvalues);
  // Backward z = 7: P(Z > 7) + V P(Z = 7).
  const CUSUM::ExcursionLaw law(10);
  const double v = randomisation_uniform(h_.sequence.number(), "Cusum 2");
  EXPECT_NEAR(r.pvalues[1], law.at_least(8) + v * (law.at_least(7) - law.at_least(8)), 1e-15);
  EXPECT_NE(r.pvalues[0], r.pvalues[1]);
}

TEST_F(RunsTests, CusumOnAnEmptySequenceIsShort) {
  h_.set_bits({});
  const ResultList r = h_.run<CUSUM>();
  ASSERT_EQ(r.labels, (std::vector<std::string>{"Cusum 1", "Cusum 2"}));
  EXPECT_EQ(r.pvalues, (std::vector<double>{kShortMarker, kShortMarker}));
}

// ---- Runs: hand cases, labels and parameter edge cases -----------------------------------------

TEST_F(RunsTests, RunProbabilitiesAreTheChanceOfAnIncreasingStretch) {
  // C(M, i) / M^i = prod_{k < i} (M - k) / M / i!. log_gamma of M + 1 ~ 2^32 loses about
  // M ln M * 2^-53 in absolute terms, which bounds the relative error of the table.
  for (int s : {1, 2, 3, 8, 16, 24, 32}) {
    const auto p = RUNS::run_probabilities(s, RUNS::kMaxClass);
    const double m = std::ldexp(1.0, s);
    const double tolerance = 1e-14 + 8 * m * std::log(m + 1) * 0x1p-53;
    double exact = 1;
    for (int i = 1; i <= RUNS::kMaxClass; ++i) {
      exact *= (m - (i - 1)) / m / i;
      if (i > m) {
        EXPECT_EQ(p[i], 0.0) << s << " " << i;
      } else {
        EXPECT_NEAR(p[i] / exact, 1.0, tolerance) << s << " " << i;
      }
    }
  }
}

TEST_F(RunsTests, RunsOnHandCountedNumbers) {
  // 8-bit numbers 1 2 0 1 2 0 ...: every run up is (1 2), ended by the 0 that is discarded.
  // n = 8 (K + 1) bits hold K + 1 numbers, of which the last (at n - 8) is never read: with
  // K = 3 T + 2 the final run (1 2) is still open and not counted, so R = T. All R runs fall in
  // class ">= 2": X = R (1 - P2)^2 / P2 + R (P1 - P2) = R (1 - P2) / P2 with P1 = 1.
  const uint64_t t = 700, k = 3 * t + 2;
  const uint32_t n = static_cast<uint32_t>(8 * (k + 1));
  fill_bytes(h_, n, [&](uint64_t i) { return i == k ? 0u : static_cast<uint32_t>((i + 1) % 3); });
  h_.config.runs = {2, 2, 1, 8, 8, 1};
  const ResultList r = h_.run<RUNS>();
  ASSERT_EQ(r.labels, (std::vector<std::string>{"Runs up 8_2", "Runs dn 8_2"}));
  const double p2 = 255.0 / 512.0;   // C(256, 2) / 256^2
  const double x_up = static_cast<double>(t) * (1 - p2) / p2;
  EXPECT_NEAR(r.pvalues[0], std::erfc(std::sqrt(x_up / 2)), 1e-9);

  // Constant numbers: every run (up or down) has length 1 and ends at the next number, so the
  // K = 999 numbers of 8000 bits (the one at 7992 is not read) give R = 499 runs of length 1:
  // X = R P2^2 / (1 - P2) + R P2 = R P2 / (1 - P2). Reading the number at n - S would give 500.
  h_.fill(8000, [](uint64_t) { return false; });
  const ResultList c = h_.run<RUNS>();
  ASSERT_EQ(c.size(), 2u);
  const double x_const = 499 * p2 / (1 - p2);
  for (double p : c.pvalues) EXPECT_NEAR(p, std::erfc(std::sqrt(x_const / 2)), 1e-9);
}

TEST_F(RunsTests, TwoBitNumbersAllowOnlyRunLengthsUpToFour) {
  Xoshiro256 rng(2);
  h_.fill_random(100000, rng);
  h_.config.runs = {2, 10, 2, 2, 2, 1};
  EXPECT_EQ(h_.run<RUNS>().labels, (std::vector<std::string>{"Runs up 2_2", "Runs dn 2_2",
                                                             "Runs up 2_4", "Runs dn 2_4"}));
  // One-bit numbers: M = 2, so only L = 2.
  h_.config.runs = {2, 10, 1, 1, 1, 1};
  EXPECT_EQ(h_.run<RUNS>().labels, (std::vector<std::string>{"Runs up 1_2", "Runs dn 1_2"}));
}

TEST_F(RunsTests, LengthTwoNeedsEightyEstimatedRuns) {
  // S = 8: P2 = 255/512; J P2 >= 80 needs floor(n / 8) >= 595 (J = 160.65, J P2 = 80.01);
  // n = 4759 gives J P2 = 79.88. L = 3 needs only J P3 >= 5.
  Xoshiro256 rng(8);
  h_.config.runs = {2, 3, 1, 8, 8, 1};
  h_.fill_random(4760, rng);
  auto runs = h_.make<RUNS>();
  ASSERT_EQ(runs->status, 0);
  EXPECT_EQ(h_.run(*runs).labels, (std::vector<std::string>{"Runs up 8_2", "Runs dn 8_2",
                                                            "Runs up 8_3", "Runs dn 8_3"}));
  // A shorter sequence skips L = 2 and with it every longer L of this S.
  h_.fill_random(4759, rng);
  EXPECT_EQ(h_.run(*runs).size(), 0u);

  // Set up for 4759 bits, lmin = 2 is infeasible; lmin = 3 is not.
  auto refused = h_.make<RUNS>();
  EXPECT_NE(refused->status, 0);
  // Without a window the warning box goes to the log under its caption.
  EXPECT_NE(h_.log.text().find("Zorvalin - RUNS test ERROR: Sequence too short for the selected "
                               "parameters.\nThe test will be disabled.\n\n"),
            std::string::npos);
  h_.config.runs = {3, 3, 1, 8, 8, 1};
  auto accepted = h_.make<RUNS>();
  ASSERT_EQ(accepted->status, 0);
  EXPECT_EQ(h_.run(*accepted).labels,
            (std::vector<std::string>{"Runs up 8_3", "Runs dn 8_3"}));
}

TEST_F(RunsTests, SetUpRefusesParametersItCannotSweep) {
  Xoshiro256 rng(1);
  h_.fill_random(1 << 20, rng);
  const RunsParams bad[] = {{2, 10, 2, 0, 32, 2},  {2, 10, 2, 2, 33, 2}, {2, 10, 2, 2, 32, 0},
                            {2, 10, 2, 8, 4, 1},   {1, 10, 2, 2, 32, 2}, {2, 10, 0, 2, 32, 2},
                            {10, 2, 1, 2, 32, 2}, {0, 10, -1, 2, 32, 2}};
  for (const RunsParams& prm : bad) {
    h_.config.runs = prm;
    EXPECT_EQ(h_.make<RUNS>()->status, 1) << prm.lmin << " " << prm.smin;
  }
  // A long L progression is cut where no sequence of 32-bit length could fill the classes.
  h_.config.runs = {2, 2000000000, 1, 16, 16, 1};
  auto runs = h_.make<RUNS>();
  ASSERT_EQ(runs->status, 0);
  const ResultList r = h_.run(*runs);
  ASSERT_FALSE(r.labels.empty());
  EXPECT_LE(r.size(), 2u * 12);
}

// ---- Structured and defective sources ----------------------------------------------------------

TEST_F(RunsTests, StructuredAndBiasedSequencesAreRejected) {
  struct Case {
    const char* name;
    std::function<bool(uint64_t)> bit;
    bool cusum;   // whether the walk drifts
  };
  Xoshiro256 rng(77);
  std::vector<uint8_t> block(1000);
  for (auto& b : block) b = rng.next() & 1;
  block[0] = block[1] = block[2] = 1;   // an unbalanced block: the walk drifts
  const Case cases[] = {
      {"alternating", [](uint64_t i) { return i % 2 == 1; }, false},
      {"period 1000", [&](uint64_t i) { return block[i % 1000] != 0; }, true},
      {"zeros", [](uint64_t) { return false; }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    h_.fill(1 << 20, c.bit);
    EXPECT_TRUE(rejects(smallest(h_.run<RUNS>())));
    if (c.cusum) {
      EXPECT_TRUE(rejects(smallest(h_.run<CUSUM>())));
    }
  }
  // A bias drifts the walk (0.04 n against sqrt n). Runs compare neighbours and see a bias only
  // through sum p_i^2 of the numbers, a second-order effect: that is not their defect to catch.
  h_.fill_biased(1 << 20, 0.52, rng);
  for (double p : h_.run<CUSUM>().pvalues) EXPECT_TRUE(rejects(p));
}

TEST_F(RunsTests, AnIncreasingCounterEndsNoRunUp) {
  // 32-bit numbers 0, 1, 2, ...: the run up never ends, so there is no chi-square (fail marker);
  // every run down has length 1.
  h_.config.runs = {2, 4, 1, 32, 32, 1};
  h_.fill(32 * 2000, [](uint64_t i) { return ((i / 32) >> (31 - i % 32)) & 1; });
  const ResultList r = h_.run<RUNS>();
  ASSERT_EQ(r.labels, (std::vector<std::string>{"Runs up 32_2", "Runs dn 32_2", "Runs up 32_3",
                                                "Runs dn 32_3", "Runs up 32_4", "Runs dn 32_4"}));
  for (std::size_t i = 0; i < r.size(); ++i) EXPECT_TRUE(rejects(r.pvalues[i])) << r.labels[i];
  EXPECT_EQ(r.pvalues[0], kFailMarker);
  EXPECT_EQ(r.pvalues, reference_runs(h_.sequence, h_.config.runs).pvalues);
}

TEST_F(RunsTests, SobRejectsFullCoverageShortPeriodsAndBias) {
  // A maximal-length shift register of degree 26 (x^26 + x^6 + x^2 + x + 1) shows every nonzero
  // 26-bit word once per period: one word missing, far too few.
  uint32_t reg = 1;
  const auto lfsr_word = [&](std::size_t) {
    uint32_t out = 0;
    for (int b = 0; b < 32; ++b) {
      out |= (reg & 1u) << b;
      const uint32_t next = (reg ^ (reg >> 1) ^ (reg >> 2) ^ (reg >> 6)) & 1u;
      reg = (reg >> 1) | (next << 25);
    }
    return out;
  };
  h_.fill_words(SOB::kMinBits, lfsr_word);
  EXPECT_EQ(reference_sob_missing(h_.sequence), 1u);
  EXPECT_EQ(h_.run<SOB>().pvalues.at(0), 0.0);

  // Too many missing words: p next to 1.
  Xoshiro256 rng(5);
  std::vector<uint32_t> period(1 << 15);   // 2^20 bits repeated
  for (auto& w : period) w = static_cast<uint32_t>(rng.next());
  h_.fill_words(SOB::kMinBits, [&](std::size_t w) { return period[w % period.size()]; });
  EXPECT_GT(h_.run<SOB>().pvalues.at(0), 1 - 1e-12);
  h_.fill_words(SOB::kMinBits, [](std::size_t) { return 0u; });
  EXPECT_EQ(h_.run<SOB>().pvalues.at(0), 1.0);
  h_.fill_biased(SOB::kMinBits, 0.51, rng);
  EXPECT_GT(h_.run<SOB>().pvalues.at(0), 1 - 1e-6);
}

// ---- Uniform p-values on a strong generator ----------------------------------------------------

TEST_F(RunsTests, RunsAndCusumPvaluesAreUniformOnAStrongGenerator) {
  constexpr int kSequences = 100;
  constexpr uint32_t kBits = 1 << 18;
  Xoshiro256 rng(20240612);
  h_.fill_random(kBits, rng);
  auto runs = h_.make<RUNS>();
  auto cusum = h_.make<CUSUM>();
  std::map<std::string, std::vector<double>> samples;
  std::size_t labels_per_sequence = 0;
  for (int s = 0; s < kSequences; ++s) {
    h_.fill_random(kBits, rng);
    std::size_t count = 0;
    for (TESTthd* test : {static_cast<TESTthd*>(runs.get()), static_cast<TESTthd*>(cusum.get())}) {
      const ResultList r = h_.run(*test);
      count += r.size();
      for (std::size_t i = 0; i < r.size(); ++i) samples[r.labels[i]].push_back(r.pvalues[i]);
    }
    if (s == 0) labels_per_sequence = count;
    ASSERT_EQ(count, labels_per_sequence);
  }
  EXPECT_GT(samples.size(), 20u);
  for (const auto& [label, pvalues] : samples) {
    // About 50 sub-tests at 1e-5 each: a false alarm has probability about 0.05%.
    EXPECT_GT(ks_uniform_pvalue(pvalues), 1e-5) << label;
  }
}

TEST_F(RunsTests, SobPvaluesAreUniformOnAStrongGenerator) {
  constexpr int kSequences = 16;
  Xoshiro256 rng(1993);
  h_.fill_random(SOB::kMinBits, rng);
  auto sob = h_.make<SOB>();
  std::vector<double> pvalues;
  for (int s = 0; s < kSequences; ++s) {
    h_.fill_random(SOB::kMinBits, rng);
    pvalues.push_back(h_.run(*sob).pvalues.at(0));
  }
  EXPECT_GT(ks_uniform_pvalue(pvalues), 1e-3);
}

}  // namespace
}  // namespace zorvalin
