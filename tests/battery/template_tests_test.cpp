// Template matching tests: the aperiodic words against a brute-force list and the recurrence of
// their counts, the template selection and its labels, block counts and lengths, hand-computed
// statistics, agreement with a direct per-template scan on random and structured sequences,
// OTM's class probabilities against an exact computation, rejection of planted patterns and
// uniform p-values on a strong generator.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "battery/template_tests.h"
#include "stats/exact_law.h"
#include "stats/goodness_of_fit.h"
#include "stats/tail_functions.h"
#include "tests/battery/battery_fixture.h"
#include "tests/battery/template_references.h"

namespace zorvalin {
namespace {

using namespace battery_test;

// ---- Aperiodic templates -----------------------------------------------------------------------

TEST(AperiodicTemplates, CountsFollowTheRecurrenceOfUnborderedWords) {
  // u(1) = 2, u(2k + 1) = 2 u(2k), u(2k) = 2 u(2k - 1) - u(k). A shortest border is at most
  // half the word, so it never involves the middle bit of an odd length: both middle bits of
  // an unbordered word of length 2k leave it unbordered. Inserting a bit after the first k - 1
  // bits of an unbordered word of length 2k - 1 leaves no border shorter than k; of the results
  // exactly the u(k) squares xx of unbordered x have one (of length k).
  std::vector<uint64_t> u(32);
  u[1] = 2;
  for (int m = 2; m <= 31; ++m) u[m] = m % 2 ? 2 * u[m - 1] : 2 * u[m - 1] - u[m / 2];
  for (int m = 2; m <= 31; ++m) EXPECT_EQ(AperiodicCounts[m], u[m]) << "m = " << m;
}

TEST(AperiodicTemplates, EnumeratorListsEveryAperiodicWordInOrder) {
  for (int m = 2; m <= 16; ++m) {
    SCOPED_TRACE(m);
    const std::vector<uint32_t> brute = template_reference::aperiodic_words(m);
    EXPECT_EQ(brute.size(), AperiodicCounts[m]);
    AperiodicTemplateEnumerator next;
    next.reset(m, 1);
    std::vector<uint32_t> listed;
    for (std::size_t t = 0; t < brute.size(); ++t) listed.push_back(next.next_aperiodic_template());
    EXPECT_EQ(listed, brute);
  }
}

TEST(AperiodicTemplates, StrideSelectsTheFirstAndEveryStrideThAfterIt) {
  struct Case {
    int m;
    uint32_t stride, count;
  };
  const Case cases[] = {{9, 14, 10}, {2, 2, 1}, {8, 18, 4}, {16, 4405, 4}, {12, 1, 1116},
                        {13, 2232, 1}, {11, 3, 189}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.m);
    const std::vector<uint32_t> brute = template_reference::aperiodic_words(c.m);
    AperiodicTemplateEnumerator next;
    next.reset(c.m, c.stride);
    for (uint32_t t = 0; t < c.count; ++t)
      ASSERT_EQ(next.next_aperiodic_template(), brute[t * c.stride]) << t;
  }
}

// ---- NOTM: plan and labels ---------------------------------------------------------------------

TEST(NotmPlan, BlockCountAndLengthPerTemplateLength) {
  struct Case {
    uint64_t n;
    int m;
    uint32_t blocks, block_length;
  };
  const Case cases[] = {
      {1000000, 9, 19, 52631},      // 1000000 / 51208 = 19.5
      {450000, 9, 8, 56250},
      {1 << 20, 16, 3, 349525},     // below 3 blocks: raised to 3
      {1 << 20, 2, 1000, 1048},     // 2608 blocks: lowered to 1000
      {401 * 7, 2, 7, 401},         // exactly 7 blocks of 100 2^2 + 1 bits
      {401 * 7 - 1, 2, 6, 467},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.n);
    const NOTM::Length len = NOTM::length_for(c.n, c.m);
    EXPECT_EQ(len.blocks, c.blocks);
    EXPECT_EQ(len.block_length, c.block_length);
    EXPECT_EQ(len.mu, (c.block_length - c.m + 1) / std::ldexp(1.0, c.m));
  }
  EXPECT_NEAR(NOTM::length_for(1000000, 9).mu, 102.78, 0.01);   // 52623 / 512
}

// The count's variance against every string of `bits` fair bits: exact for aperiodic templates
// of 2, 3 and 4 bits (01, 001, 0011 and 0111), where the textbook M (2^-m - (2m - 1) 2^-2m) is not.
TEST(NotmLengths, CountVarianceIsExactForEveryBlockLength) {
  struct Case {
    int m;
    uint32_t tpl;
  };
  for (const Case c : {Case{2, 0b01}, Case{3, 0b001}, Case{4, 0b0011}, Case{4, 0b0111}}) {
    for (const int bits : {8, 13, 16}) {
      SCOPED_TRACE(std::to_string(c.m) + " bits, template " + std::to_string(c.tpl) + ", " +
                   std::to_string(bits) + " bits");
      const uint32_t mask = (1u << c.m) - 1;
      double sum = 0, sum_sq = 0;
      for (uint32_t s = 0; s < (1u << bits); ++s) {
        int count = 0;
        for (int j = 0; j + c.m <= bits; ++j) count += ((s >> j) & mask) == c.tpl;
        sum += count;
        sum_sq += static_cast<double>(count) * count;
      }
      const double strings = std::ldexp(1.0, bits);
      const double variance = sum_sq / strings - (sum / strings) * (sum / strings);
      EXPECT_NEAR(NOTM::aperiodic_count_variance(bits - c.m + 1, c.m), variance, 1e-12);
    }
  }
}

class Notm : public ::testing::Test {
 protected:
  void fill_random(uint32_t n, uint64_t seed) {
    Xoshiro256 rng(seed);
    h_.fill_random(n, rng);
  }
  BatteryHarness h_;
};

TEST_F(Notm, LabelsOfTheSelectedTemplates) {
  struct Case {
    NotmParams prm;
    std::vector<std::string> first;   // the first labels, in order
    std::string last;
    std::size_t count;
  };
  const Case cases[] = {
      {{2, 2, 1, 0}, {"NOTM 2_1", "NOTM 2_2"}, "NOTM 2_2", 2},
      {{2, 2, 1, 1}, {"NOTM 2_1"}, "NOTM 2_1", 1},
      {{9, 9, 1, 0}, {"NOTM 9_1", "NOTM 9_3", "NOTM 9_5"}, "NOTM 9_1FE", 148},
      {{9, 9, 1, 10},
       {"NOTM 9_1", "NOTM 9_1D", "NOTM 9_3D", "NOTM 9_65", "NOTM 9_93", "NOTM 9_D7", "NOTM 9_150",
        "NOTM 9_184", "NOTM 9_1B0", "NOTM 9_1D2"},
       "NOTM 9_1D2",
       10},
      // The window's initial parameters: lengths 2, 4, 8, 16 with at most 4 templates each.
      {{2, 31, -1, 4},
       {"NOTM 2_1", "NOTM 2_2", "NOTM 4_1", "NOTM 4_3", "NOTM 4_7", "NOTM 4_8", "NOTM 8_1",
        "NOTM 8_2B", "NOTM 8_7F", "NOTM 8_D2", "NOTM 16_1", "NOTM 16_287F", "NOTM 16_7FFF",
        "NOTM 16_D77C"},
       "NOTM 16_D77C",
       14},
  };
  fill_random(1 << 20, 3);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.count);
    h_.config.notm = c.prm;
    const ResultList r = h_.run<NOTM>();
    ASSERT_EQ(r.size(), c.count);
    EXPECT_EQ(std::vector<std::string>(r.labels.begin(), r.labels.begin() + c.first.size()),
              c.first);
    EXPECT_EQ(r.labels.back(), c.last);
  }
}

TEST_F(Notm, LengthsStopAtTheFirstMeanBelowFive) {
  // n = 2^20: mu = 5.33 at m = 16 (3 blocks of 349525 bits), 2.67 at m = 17.
  fill_random(1 << 20, 4);
  h_.config.notm = {14, 31, 1, 1};
  EXPECT_EQ(h_.run<NOTM>().labels,
            (std::vector<std::string>{"NOTM 14_1", "NOTM 15_1", "NOTM 16_1"}));
  // Too short for the first length: nothing at all.
  h_.config.notm = {2, 31, 1, 1};
  fill_random(62, 5);   // 3 blocks of 20 bits: mu = 19 / 4 < 5
  EXPECT_TRUE(h_.run<NOTM>().labels.empty());
  fill_random(63, 5);   // 3 blocks of 21 bits: mu = 5
  EXPECT_EQ(h_.run<NOTM>().labels, (std::vector<std::string>{"NOTM 2_1"}));
}

// ---- NOTM: statistics --------------------------------------------------------------------------

TEST_F(Notm, HandComputedBlocksOfLengthTwo) {
  // n = 63, m = 2: 3 blocks of 21 bits, mu = 20 / 4 = 5, sigma^2 = (21 + 1) / 16 (the count of
  // 01 over 20 positions: 20 (3/16) less 2 (1/16) for each of the 19 neighbouring pairs).
  // Block 0: zeros (01: 0, 10: 0); block 1: 0101...0 (01: 10, 10: 10); block 2: ten ones and
  // eleven zeros (01: 0, 10: 1). Three blocks: X is judged by its exact law, here built by
  // counting 01 in all 2^21 blocks and adding three blocks' terms every way.
  h_.fill(63, [](uint64_t i) {
    if (i < 21) return false;
    if (i < 42) return (i - 21) % 2 == 1;
    return i < 52;
  });
  h_.config.notm = {2, 2, 1, 0};
  const ResultList r = h_.run<NOTM>();
  ASSERT_EQ(r.labels, (std::vector<std::string>{"NOTM 2_1", "NOTM 2_2"}));
  std::vector<double> count_law(11, 0.0);
  for (uint32_t block = 0; block < (1u << 21); ++block) {
    int count = 0;
    for (int j = 0; j + 2 <= 21; ++j) count += ((block >> j) & 3u) == 1u;
    count_law[static_cast<std::size_t>(count)] += std::ldexp(1.0, -21);
  }
  const double sigma2 = 22.0 / 16.0;
  const auto tails = [&](double x) {   // P(X > x), P(X = x)
    double greater = 0, equal = 0;
    for (int a = 0; a <= 10; ++a)
      for (int b = 0; b <= 10; ++b)
        for (int c = 0; c <= 10; ++c) {
          const double value = ((a - 5.0) * (a - 5.0) + (b - 5.0) * (b - 5.0) + (c - 5.0) * (c - 5.0)) / sigma2;
          const double p = count_law[a] * count_law[b] * count_law[c];
          if (value > x + 1e-9) greater += p;
          else if (value > x - 1e-9) equal += p;
        }
    return std::make_pair(greater, equal);
  };
  const double x01 = (25.0 + 25.0 + 25.0) / sigma2;
  const double x10 = (25.0 + 25.0 + 16.0) / sigma2;
  const auto [g01, e01] = tails(x01);
  const auto [g10, e10] = tails(x10);
  EXPECT_NEAR(r.pvalues[0], g01 + randomisation_uniform(h_.sequence.number(), "NOTM 2_1") * e01, 1e-12);
  EXPECT_NEAR(r.pvalues[1], g10 + randomisation_uniform(h_.sequence.number(), "NOTM 2_2") * e10, 1e-12);
}

TEST(NotmLengths, CountLawIsExactForEveryString) {
  // P(W = w) from the generating function's recurrence against all strings of 13 and 16 bits,
  // for aperiodic templates of 2 to 4 bits (the law does not depend on which).
  struct Case {
    int m;
    uint32_t tpl;
  };
  for (const Case c : {Case{2, 0b01}, Case{3, 0b001}, Case{4, 0b0011}, Case{4, 0b0111}}) {
    for (const int bits : {13, 16}) {
      SCOPED_TRACE(std::to_string(c.m) + " bits, template " + std::to_string(c.tpl) + ", " +
                   std::to_string(bits) + " bits");
      const uint32_t mask = (1u << c.m) - 1;
      std::vector<double> want(static_cast<std::size_t>(bits / c.m) + 1, 0.0);
      for (uint32_t s = 0; s < (1u << bits); ++s) {
        int count = 0;
        for (int j = 0; j + c.m <= bits; ++j) count += ((s >> j) & mask) == c.tpl;
        want[static_cast<std::size_t>(count)] += std::ldexp(1.0, -bits);
      }
      const std::vector<double> got = NOTM::aperiodic_count_law(static_cast<uint64_t>(bits), c.m, 1e9);
      ASSERT_LE(got.size(), want.size());
      for (std::size_t w = 0; w < want.size(); ++w)
        EXPECT_NEAR(w < got.size() ? got[w] : 0.0, want[w], 1e-15) << w;
    }
  }
  // A long block: the law sums to 1 and has the count's mean and exact variance.
  const std::vector<double> law = NOTM::aperiodic_count_law(349525, 16, 1e9);
  double total = 0, mean = 0, square = 0;
  for (std::size_t w = 0; w < law.size(); ++w) {
    total += law[w];
    mean += static_cast<double>(w) * law[w];
    square += static_cast<double>(w * w) * law[w];
  }
  const double positions = 349525 - 16 + 1;
  EXPECT_NEAR(total, 1.0, 1e-12);
  EXPECT_NEAR(mean, positions / 65536, 1e-10);
  EXPECT_NEAR(square - mean * mean, NOTM::aperiodic_count_variance(positions, 16), 1e-9);
  EXPECT_TRUE(NOTM::aperiodic_count_law(349525, 16, 1e6).empty());   // over the work allowed
}

TEST_F(Notm, FewBlocksOfFewMatchesGiveUniformPvalues) {
  // m = 10 over 3 blocks of 5200 bits: mu = 5.07, so X takes few values. Judged by the
  // chi-square law, 20,000 sequences show its lumps (D = 0.03: KS p far below 1e-6); by its
  // exact law the p-values are uniform.
  Xoshiro256 rng(41);
  h_.config.notm = {10, 10, 1, 1};
  h_.fill_random(15600, rng);
  auto notm = h_.make<NOTM>();
  ASSERT_EQ(notm->lengths().size(), 1u);
  ASSERT_TRUE(notm->lengths()[0].law);
  std::vector<double> p;
  for (int i = 0; i < 20000; ++i) {
    h_.fill_random(15600, rng);
    h_.sequence.set_number(static_cast<uint64_t>(i) + 1);
    p.push_back(h_.run(*notm).pvalues.at(0));
  }
  std::sort(p.begin(), p.end());
  EXPECT_GT(ks_uniform_pvalue(p), 1e-3);
  EXPECT_GT(ad_uniform_pvalue(p), 1e-3);
}

TEST_F(Notm, AgreesWithADirectScanOfEveryTemplate) {
  struct Source {
    const char* name;
    std::function<bool(uint64_t)> bit;
  };
  Xoshiro256 rng(99);
  const std::vector<uint8_t> random = battery_test::random_bits(1 << 20, rng);
  std::vector<uint8_t> period(37);
  for (auto& b : period) b = rng.next() & 1;
  const Source sources[] = {
      {"random", [&](uint64_t i) { return random[i] != 0; }},
      {"zeros", [](uint64_t) { return false; }},
      {"alternating", [](uint64_t i) { return i % 2 == 1; }},
      {"period 37", [&](uint64_t i) { return period[i % 37] != 0; }},
      // 000000001 planted at every 23rd position over random bits.
      {"planted 9_1", [&](uint64_t i) { return i % 23 < 9 ? i % 23 == 8 : random[i] != 0; }},
  };
  struct Sweep {
    uint32_t n;
    NotmParams prm;
  };
  const Sweep sweeps[] = {
      {60013, {2, 9, 1, 0}},   // every template of lengths 2..9
      {60013, {3, 31, 2, 5}},
      {1 << 20, {2, 31, -1, 4}},   // the initial parameters
  };
  for (const Source& s : sources) {
    SCOPED_TRACE(s.name);
    for (const Sweep& sw : sweeps) {
      h_.fill(sw.n, s.bit);
      h_.config.notm = sw.prm;
      expect_identical(h_.run<NOTM>(), template_reference::non_overlapping_template(h_.sequence, sw.prm));
    }
  }
}

TEST_F(Notm, HashedCountsOfLongTemplatesAgreeWithADirectScan) {
  // m = 17 with three templates: 3 blocks of 699,050 bits, mu = 5.33; hashed, not a histogram.
  Xoshiro256 rng(17);
  const uint32_t n = 3 * 699050 + 2;
  const std::vector<uint8_t> random = battery_test::random_bits(n, rng);
  const std::vector<uint8_t> tpl =
      template_reference::bits_of(template_reference::aperiodic_words(17)[11748], 17);
  const std::function<bool(uint64_t)> sources[] = {
      [&](uint64_t i) { return random[i] != 0; },
      // The second selected template planted every 50 bits in the second half.
      [&](uint64_t i) { return i > n / 2 && i % 50 < 17 ? tpl[i % 50] != 0 : random[i] != 0; },
  };
  h_.config.notm = {17, 18, 1, 3};
  for (const auto& bit : sources) {
    h_.fill(n, bit);
    auto notm = h_.make<NOTM>();
    ASSERT_EQ(notm->lengths().size(), 1u);
    EXPECT_FALSE(notm->lengths()[0].histogram);
    EXPECT_EQ(notm->templates()[1], template_reference::aperiodic_words(17)[11748]);
    expect_identical(h_.run(*notm),
                     template_reference::non_overlapping_template(h_.sequence, h_.config.notm));
  }
  EXPECT_TRUE(rejects(h_.results.pvalues[1]));
}

TEST_F(Notm, OneObjectServesManySequencesAndLeavesThemUnchanged) {
  h_.config.notm = {3, 10, 1, 7};
  fill_random(70001, 1);
  auto notm = h_.make<NOTM>();
  Xoshiro256 rng(2);
  for (int s = 0; s < 3; ++s) {
    h_.fill_random(70001, rng);
    const std::vector<uint32_t> before(h_.sequence.words(),
                                       h_.sequence.words() + h_.sequence.word_count());
    expect_identical(h_.run(*notm),
                     template_reference::non_overlapping_template(h_.sequence, h_.config.notm));
    EXPECT_EQ(std::vector<uint32_t>(h_.sequence.words(),
                                    h_.sequence.words() + h_.sequence.word_count()),
              before);
  }
}

TEST_F(Notm, StructuredAndPlantedSequencesAreRejected) {
  struct Case {
    const char* name;
    std::function<bool(uint64_t)> bit;
    std::string label;   // a sub-test that must reject; empty: the smallest p-value must
  };
  Xoshiro256 rng(31);
  const Case cases[] = {
      {"zeros", [](uint64_t) { return false; }, "NOTM 9_1"},
      {"alternating", [](uint64_t i) { return i % 2 == 1; }, ""},
      {"biased 0.52", [&](uint64_t) { return rng.uniform() < 0.52; }, ""},
      // 000000001 planted once in every 1000 bits, about 1/512 of the positions more.
      {"planted 9_1", [&](uint64_t i) { return i % 1000 < 9 ? i % 1000 == 8 : rng.next() & 1; },
       "NOTM 9_1"},
  };
  h_.config.notm = {9, 9, 1, 0};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    h_.fill(1000000, c.bit);
    const ResultList r = h_.run<NOTM>();
    ASSERT_EQ(r.size(), 148u);
    if (c.label.empty()) {
      EXPECT_TRUE(rejects(smallest(r)));
    } else {
      EXPECT_EQ(r.labels[0], c.label);
      EXPECT_TRUE(rejects(r.pvalues[0])) << r.pvalues[0];
    }
  }
}

TEST_F(Notm, PvaluesAreUniformOnAStrongGenerator) {
  constexpr int kSequences = 300;
  Xoshiro256 rng(20240613);
  // m = 4 (81 blocks, mu = 101) and m = 9 (3 blocks, mu = 85), two templates each.
  h_.config.notm = {4, 9, 5, 2};
  h_.fill_random(1 << 17, rng);
  auto notm = h_.make<NOTM>();
  const auto samples = h_.sample_pvalues({notm.get()}, kSequences, 1 << 17, rng);
  EXPECT_EQ(samples.size(), 4u);
  expect_uniform(samples, kSequences);
}

// ---- OTM ---------------------------------------------------------------------------------------

class Otm : public ::testing::Test {
 protected:
  BatteryHarness h_;
};

TEST(OtmProbabilities, AreTheExactClassProbabilitiesToSixDigits) {
  // The number of starts of nine ones among the 1024 positions of 1032 fair bits, by a dynamic
  // programme over (length of the trailing run of ones, capped at 9; count, capped at 5).
  std::array<std::array<double, 6>, 10> p{};
  p[0][0] = 1.0;
  for (int i = 0; i < 1032; ++i) {
    std::array<std::array<double, 6>, 10> next{};
    for (int run = 0; run <= 9; ++run) {
      for (int c = 0; c <= 5; ++c) {
        next[0][c] += p[run][c] / 2;
        const int longer = std::min(run + 1, 9);
        next[longer][std::min(c + (longer == 9), 5)] += p[run][c] / 2;
      }
    }
    p = next;
  }
  double sum = 0;
  for (int c = 0; c <= 5; ++c) {
    double exact = 0;
    for (int run = 0; run <= 9; ++run) exact += p[run][c];
    // Each constant is the exact value rounded to six significant digits.
    const double digits = c == 4 ? 5e-8 : 5e-7;
    EXPECT_NEAR(OTM::kClassProbabilities[c], exact, digits) << c;
    sum += OTM::kClassProbabilities[c];
  }
  EXPECT_NEAR(sum, 1.0, 1e-6);
}

TEST_F(Otm, BlockCountsAgreeWithADirectScan) {
  Xoshiro256 rng(44);
  // Long runs are rare in fair bits; a 0.8 bias and long constant stretches give many.
  const std::vector<std::function<bool(uint64_t)>> sources = {
      [&](uint64_t) { return rng.next() & 1; },
      [&](uint64_t) { return rng.uniform() < 0.8; },
      [&](uint64_t) { return rng.uniform() < 0.2; },
      [](uint64_t i) { return (i / 13) % 3 == 0; },
  };
  for (const auto& bit : sources) {
    h_.fill(1032 * 40 + 17, bit);
    const BitSpan seq(h_.sequence);
    for (uint64_t b = 0; b < 40; ++b) {
      const OTM::BlockCounts c = OTM::count_block(seq, b * 1032);
      EXPECT_EQ(c.ones, template_reference::count_matches(h_.sequence, b * 1032, 1032,
                                                          std::vector<uint8_t>(9, 1)));
      EXPECT_EQ(c.zeros, template_reference::count_matches(h_.sequence, b * 1032, 1032,
                                                           std::vector<uint8_t>(9, 0)));
    }
  }
}

TEST_F(Otm, AgreesWithADirectScanOnWholeSequences) {
  Xoshiro256 rng(45);
  const std::vector<std::function<bool(uint64_t)>> sources = {
      [&](uint64_t) { return rng.next() & 1; },
      [&](uint64_t) { return rng.uniform() < 0.55; },
      [](uint64_t i) { return (i / 9) % 2 == 0; },
  };
  for (const auto& bit : sources) {
    h_.fill(200000, bit);
    const ResultList r = h_.run<OTM>();
    ASSERT_EQ(r.labels, (std::vector<std::string>{"OTM 9_0", "OTM 9_1"}));
    expect_identical(r, template_reference::overlapping_template(h_.sequence));
  }
}

TEST_F(Otm, AllZerosFillTheTopClassOfZerosAndTheBottomClassOfOnes) {
  h_.fill(73272, [](uint64_t) { return false; });   // 71 blocks
  const ResultList r = h_.run<OTM>();
  const BitSpan seq(h_.sequence);
  EXPECT_EQ(OTM::count_block(seq, 0).zeros, 1024u);
  EXPECT_EQ(OTM::count_block(seq, 70 * 1032).ones, 0u);
  auto chi2 = [](int full) {
    double x = 0;
    for (int c = 0; c < 6; ++c) {
      const double e = 71 * OTM::kClassProbabilities[c];
      const double v = c == full ? 71 : 0;
      x += (v - e) * (v - e) / e;
    }
    return x;
  };
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r.pvalues[0], gamma_q(2.5, chi2(5) / 2));
  EXPECT_EQ(r.pvalues[1], gamma_q(2.5, chi2(0) / 2));
  EXPECT_TRUE(rejects(r.pvalues[0]));
  EXPECT_TRUE(rejects(r.pvalues[1]));
}

TEST_F(Otm, BiasedAndPlantedSequencesAreRejected) {
  Xoshiro256 rng(46);
  struct Case {
    const char* name;
    std::function<bool(uint64_t)> bit;
    std::size_t index;   // the sub-test that must reject
  };
  const Case cases[] = {
      {"ones 0.53", [&](uint64_t) { return rng.uniform() < 0.53; }, 1},
      {"ones 0.47", [&](uint64_t) { return rng.uniform() < 0.47; }, 0},
      // Nine ones planted once per 1032-bit block: no block has 0 matches.
      {"planted ones", [&](uint64_t i) { return i % 1032 >= 500 && i % 1032 < 509 ? true : rng.next() & 1; },
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    h_.fill(1 << 20, c.bit);
    const ResultList r = h_.run<OTM>();
    ASSERT_EQ(r.size(), 2u);
    EXPECT_TRUE(rejects(r.pvalues[c.index])) << r.pvalues[c.index];
  }
}

TEST_F(Otm, PvaluesAreUniformOnAStrongGenerator) {
  constexpr int kSequences = 300;
  Xoshiro256 rng(20240614);
  auto otm = h_.make<OTM>();
  std::vector<std::vector<double>> samples(2);
  for (int s = 0; s < kSequences; ++s) {
    h_.fill_random(1 << 18, rng);
    const ResultList r = h_.run(*otm);
    ASSERT_EQ(r.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) samples[i].push_back(r.pvalues[i]);
  }
  for (std::size_t i = 0; i < 2; ++i) EXPECT_GT(ks_uniform_pvalue(samples[i]), 1e-4) << i;
}

}  // namespace
}  // namespace zorvalin
