// Windowed autocorrelation: the job list (the modal-count rule, max_pv, the end at B), the
// classical autocorrelation test for s = 1 and its exact law, the chi-square's mean, distances
// with a single cell left out, histograms
// and p-values against a plain bit-by-bit reference for block sizes on every path (1, below 64,
// 64 and above) and chunk lengths, uniform p-values on a strong source and rejection of correlation at one lag.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "battery/worker_tests.h"
#include "stats/exact_law.h"
#include "stats/goodness_of_fit.h"
#include "tests/battery/battery_fixture.h"
#include "tests/battery/worker_references.h"

namespace zorvalin {
namespace {

using namespace battery_test;

class AutoW : public ::testing::Test {
 protected:
  AutoW() { h_.log_factorials.ensure(1024); }

  // dmin, dmax, dstp, smin, smax, sstp, max_pv
  std::unique_ptr<AUTOW> make(AutoWParams p) {
    h_.config.autow = p;
    return h_.make<AUTOW>();
  }
  ResultList run(AutoWParams p) {
    auto test = make(p);
    return h_.run(*test);
  }
  static std::vector<uint32_t> distances(const AUTOW& t, int s) {
    std::vector<uint32_t> d;
    for (const auto& j : t.jobs())
      if (j.s == s) d.push_back(j.d);
    return d;
  }

  BatteryHarness h_;
};

TEST_F(AutoW, DistancesEndWhereTheModalCountFallsBelowFive) {
  // n = 8000, s = 8: B = 1000, P_8 = 70/256; (1000 - 980 - 1) 70/256 = 5.20, for 981 it is 4.92.
  Xoshiro256 rng(1);
  h_.fill_random(8000, rng);
  auto test = make({975, 990, 1, 8, 8, 1, 0});
  EXPECT_EQ(distances(*test, 8), (std::vector<uint32_t>{975, 976, 977, 978, 979, 980}));
  // A distance beyond B ends the list as well: s = 1000 has B = 8 blocks.
  auto wide = make({1, 64, 1, 1000, 1000, 1, 0});
  EXPECT_TRUE(distances(*wide, 1000).empty());   // (8 - 1 - 1) P_1000 < 5 already
  h_.fill_random(40, rng);                        // B = 40 for s = 1
  auto short_run = make({1, 64, -1, 1, 1, 1, 0});
  // (40 - d - 1) / 2 >= 5 for d = 1, 2, 4, 8, 16; d = 32 gives 3.5.
  EXPECT_EQ(distances(*short_run, 1), (std::vector<uint32_t>{1, 2, 4, 8, 16}));
}

TEST_F(AutoW, MaxPvTakesTheFirstDistancesOfEveryBlockSize) {
  Xoshiro256 rng(2);
  h_.fill_random(1 << 16, rng);
  auto test = make({1, 16, 1, 1, 4, 1, 3});
  EXPECT_EQ(test->max_pv(), 3);
  ASSERT_EQ(test->jobs().size(), 12u);
  const ResultList r = h_.run(*test);
  std::vector<std::string> want;
  for (int s = 1; s <= 4; ++s)
    for (int d = 1; d <= 3; ++d) want.push_back("AutoW " + std::to_string(s) + "_" + std::to_string(d));
  EXPECT_EQ(r.labels, want);
  EXPECT_EQ(make({1, 16, 1, 1, 4, 1, 0})->jobs().size(), 64u);   // 0: no limit
}

TEST_F(AutoW, BlockSizeOneIsTheClassicalAutocorrelationTestJudgedByItsExactLaw) {
  // e = bit i XOR bit i - d: over the n - d pairs the count of differing bits is exactly
  // binomial(n - d, 1/2), and the p-value is P(farther from the mean) + v P(as far), v the
  // run's fixed randomisation for this sequence and label.
  Xoshiro256 rng(3);
  const uint32_t n = 100003;
  h_.fill_random(n, rng);
  const ResultList r = run({1, 1000, 1, 1, 1, 1, 0});
  ASSERT_EQ(r.size(), 1000u);
  for (uint32_t d : {1u, 2u, 31u, 32u, 33u, 64u, 999u, 1000u}) {
    uint64_t differ = 0;
    for (uint64_t i = d; i < n; ++i) differ += worker_reference::bit(h_.sequence, i) != worker_reference::bit(h_.sequence, i - d);
    const std::string label = "AutoW 1_" + std::to_string(d);
    const auto [greater, equal] = worker_reference::binomial_distance_tails(n - d, differ, 0.5);
    const double v = randomisation_uniform(h_.sequence.number(), label);
    EXPECT_EQ(r.labels[d - 1], label);
    EXPECT_NEAR(r.pvalues[d - 1], greater + v * equal, 1e-9) << d;
  }
}

TEST_F(AutoW, BlockSizeOnePvaluesAreExactlyUniform) {
  // 20,000 sequences of 512 bits at lag 1: the chi-square of two cells takes a few dozen
  // values there, and judged by its continuous law its p-values come in lumps that KS sees at
  // this N (KS p 1e-23); the exact law's randomised p-values are uniform.
  Xoshiro256 rng(11);
  h_.fill_random(512, rng);
  auto test = make({1, 1, 1, 1, 1, 1, 0});
  std::vector<double> p;
  for (int i = 0; i < 20000; ++i) {
    h_.fill_random(512, rng);
    h_.sequence.set_number(static_cast<uint64_t>(i) + 1);
    p.push_back(h_.run(*test).pvalues.at(0));
  }
  std::sort(p.begin(), p.end());
  EXPECT_GT(ks_uniform_pvalue(p), 1e-3);
}

TEST_F(AutoW, ChiSquareMeanIsItsDegreesOfFreedom) {
  // Pearson's X over cells whose expectations add up to the observations has mean cells - 1
  // exactly. n = 128, s = 4, d = 2: 30 pairs in three cells (e = 0..1, 2, 3..4), X = -2 ln p.
  // Expectations over one pair fewer, as first defined, put the mean near 2.1.
  Xoshiro256 rng(12);
  h_.fill_random(128, rng);
  auto test = make({2, 2, 1, 4, 4, 1, 0});
  const int sequences = 40000;
  double sum = 0;
  for (int i = 0; i < sequences; ++i) {
    h_.fill_random(128, rng);
    sum += -2 * std::log(h_.run(*test).pvalues.at(0));
  }
  EXPECT_NEAR(sum / sequences, 2.0, 0.04);
}

TEST_F(AutoW, DistancesWithASingleCellHaveNoEntry) {
  // n = 64, s = 2: B = 32; expectations T/4, T/2, T/4 with T = 32 - d pairs. d = 1..8 form three
  // cells (T/4 >= 5); d = 16 (T = 16) closes only e = 0..1, and e = 2 joins that cell: one cell,
  // no entry. d = 32 is B.
  Xoshiro256 rng(4);
  h_.fill_random(64, rng);
  auto test = make({1, 32, -1, 2, 2, 1, 0});
  EXPECT_EQ(distances(*test, 2), (std::vector<uint32_t>{1, 2, 4, 8, 16}));
  for (int repeat = 0; repeat < 3; ++repeat) {
    h_.fill_random(64, rng);
    EXPECT_EQ(h_.run(*test).labels,
              (std::vector<std::string>{"AutoW 2_1", "AutoW 2_2", "AutoW 2_4", "AutoW 2_8"}));
  }
}

TEST_F(AutoW, EqualsThePlainReferenceOnEveryPath) {
  Xoshiro256 rng(5);
  h_.fill_random(60013, rng);
  // Sizes through 1024 by doubling, and odd sizes that straddle words; distances 1, 3, 9, ...
  for (const AutoWParams& p : {AutoWParams{1, 30000, -1, 1, 1024, -1, 0},
                               AutoWParams{1, 30000, -1, 3, 130, 9, 0},
                               AutoWParams{5, 5000, 97, 63, 65, 1, 4}}) {
    auto test = make(p);
    ASSERT_FALSE(test->jobs().empty());
    const ResultList got = h_.run(*test);
    ResultList want;
    for (const auto& j : test->jobs()) {
      const auto r = worker_reference::autocorrelation(h_.sequence, j.s, j.d);
      if (r.cells < 2) continue;
      const std::string label = "AutoW " + std::to_string(j.s) + "_" + std::to_string(j.d);
      if (j.s == 1) {   // the exact binomial law, checked above; here only its place
        want.add(label, got.pvalues.at(want.size()));
      } else {
        want.add(label, r.pvalue());
      }
    }
    ASSERT_EQ(got.labels, want.labels);
    for (std::size_t i = 0; i < want.size(); ++i)
      EXPECT_NEAR(got.pvalues[i], want.pvalues[i], 1e-9 * std::max(1.0, want.pvalues[i])) << want.labels[i];
    // Jobs of very different lengths finish in varying order; the results stay in slot order.
    for (int repeat = 0; repeat < 4; ++repeat) battery_test::expect_identical(h_.run(*test), got);
  }
}

TEST_F(AutoW, HistogramsAreTheSameWhateverTheChunkLength) {
  // The run's scratch takes 4096 words (262144 bits) at a time; the smallest allowed one a block
  // or two. Both against the bit-by-bit count, on a sequence of several long chunks.
  Xoshiro256 rng(8);
  h_.fill_random(600011, rng);
  for (int s : {1, 3, 31, 64, 65, 200}) {
    for (uint32_t d : {1u, 7u, 1000u}) {
      const std::vector<uint64_t> want = worker_reference::distance_histogram(h_.sequence, s, d);
      for (std::size_t words : {AUTOW::scratch_words(s), static_cast<std::size_t>(s) / 64 + 4}) {
        std::vector<uint64_t> scratch(words), got(static_cast<std::size_t>(s) + 1);
        AUTOW::distance_histogram_by_blocks(h_.sequence, s, d, scratch, got.data());
        EXPECT_EQ(got, want) << s << " " << d << " " << words;
      }
    }
  }
}

TEST_F(AutoW, WordAtATimeCountsAreTheBlockCounts) {
  // Sizes that divide 64 or that 64 divides are counted a word at a time, with the first and
  // last words cut to the blocks compared: against the bit-by-bit count, at distances whose
  // shift is and is not a multiple of 64, the largest allowed, and on lengths that end inside a
  // word and inside a block.
  Xoshiro256 rng(9);
  for (uint64_t n : {uint64_t{600011}, uint64_t{4096}, uint64_t{64 * 7 + 40}}) {
    h_.fill_random(n, rng);
    for (int s : {1, 2, 4, 8, 16, 32, 64, 128, 256}) {
      ASSERT_TRUE(AUTOW::word_aligned(s));
      const uint64_t blocks = n / static_cast<uint64_t>(s);
      for (uint64_t d : {uint64_t{1}, uint64_t{3}, uint64_t{32}, uint64_t{33}, blocks / 2, blocks - 1}) {
        if (d < 1 || d >= blocks) continue;
        const auto distance = static_cast<uint32_t>(d);
        std::vector<uint64_t> got(static_cast<std::size_t>(s) + 1);
        AUTOW::aligned_distance_histogram(h_.sequence, s, distance, got.data());
        EXPECT_EQ(got, worker_reference::distance_histogram(h_.sequence, s, distance)) << n << " " << s << " " << d;
      }
    }
  }
  EXPECT_FALSE(AUTOW::word_aligned(3));
  EXPECT_FALSE(AUTOW::word_aligned(96));
}

TEST_F(AutoW, ShortSequencesRunTheJobsOnTheTestsThreadWithTheWorkersResults) {
  // Below a run's pooling length (1 Mbit) the jobs run one after another on the test's thread:
  // no worker, the same p-values in the same order.
  Xoshiro256 rng(12);
  h_.fill_random(1 << 16, rng);
  const AutoWParams p{1, 1 << 14, -1, 1, 1024, -1, 0};
  auto pooled = make(p);
  ASSERT_GT(pooled->workers(), 0);
  const ResultList by_workers = h_.run(*pooled);
  h_.pooled_from_bits = uint64_t{1} << 20;
  auto alone = make(p);
  EXPECT_EQ(alone->workers(), 0);
  battery_test::expect_identical(h_.run(*alone), by_workers);
}

TEST_F(AutoW, PvaluesAreUniformOnAStrongSource) {
  Xoshiro256 rng(6);
  h_.fill_random(1 << 15, rng);   // the set-up reads n
  auto test = make({1, 1 << 14, -2, 1, 256, -2, 0});
  const auto samples = h_.sample_pvalues({test.get()}, 200, 1 << 15, rng);
  EXPECT_GE(samples.size(), 20u);
  battery_test::expect_uniform(samples, 200);
}

TEST_F(AutoW, RejectsCorrelationAtOneLag) {
  // Bit i copies bit i - 24 with probability 0.05, else it is fresh: lag 24 (and only multiples
  // of it) carries the correlation.
  Xoshiro256 rng(7);
  const uint32_t n = 1 << 20;
  std::vector<uint8_t> bits = battery_test::random_bits(n, rng);
  for (uint32_t i = 24; i < n; ++i)
    if (rng.uniform() < 0.05) bits[i] = bits[i - 24];
  h_.set_bits(bits);
  const ResultList r = run({1, 64, 1, 1, 8, -1, 0});
  for (std::size_t i = 0; i < r.size(); ++i) {
    const std::string& label = r.labels[i];
    const bool at_lag = label == "AutoW 1_24" || label == "AutoW 2_12" || label == "AutoW 4_6" ||
                        label == "AutoW 8_3";
    if (at_lag) {
      EXPECT_TRUE(rejects(r.pvalues[i])) << label << " " << r.pvalues[i];
    } else if (label.rfind("AutoW 1_", 0) == 0) {
      EXPECT_GT(r.pvalues[i], 1e-6) << label;
    }
  }
}

}  // namespace
}  // namespace zorvalin
