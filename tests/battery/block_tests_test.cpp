// Long blocks, Short blocks, Blocks'n'gaps and Block gap distance: exact agreement with
// bit-by-bit references that follow the algorithms literally, closed forms of the frequency and
// block-frequency tests, hand-computed cases, sweep limits and labels, rejection of biased and
// structured input, and uniform p-values on a strong generator.
#include "battery/block_tests.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <numbers>
#include <string>
#include <vector>

#include "core/sweep_range.h"
#include "stats/goodness_of_fit.h"
#include "stats/tail_functions.h"
#include "tests/battery/battery_fixture.h"
#include "tests/battery/block_references.h"

namespace zorvalin {
namespace {

using namespace battery_test;
using namespace block_reference;

// ---- Helpers ------------------------------------------------------------------------------------


// Q(a, x) for a = N / 2 from its closed forms: for integer a, e^-x sum_{k<a} x^k / k!; for
// half-integer a, erfc(sqrt x) + e^-x sum_{k=1}^{a-1/2} x^(k-1/2) / Gamma(k + 1/2).
double upper_gamma_half_integer(int twice_a, double x) {
  double sum = 0;
  if (twice_a % 2 == 0) {
    double term = 1;
    for (int k = 0; k < twice_a / 2; ++k) {
      sum += term;
      term *= x / (k + 1);
    }
    return std::exp(-x) * sum;
  }
  double term = std::sqrt(x) / (0.5 * std::sqrt(std::numbers::pi));  // x^(1/2) / Gamma(3/2)
  for (int k = 1; k <= twice_a / 2; ++k) {
    sum += term;
    term *= x / (k + 0.5);
  }
  return std::erfc(std::sqrt(x)) + std::exp(-x) * sum;
}

// The configuration the window starts with, as validation leaves it for n bits.
void set_initial_parameters(RunConfig& config, uint32_t n) {
  config.longblk = {8, 1u << 30, -2};
  config.shortblk = narrowed(ShortBlkParams{1024, 1u << 30, -1, 1, 31, -1}, n);
  config.blkgapdst = narrowed(RangeParams{1, 12, -1}, n);
}

class BlockTests : public ::testing::Test {
 protected:
  BatteryHarness h_;
};

// ---- Agreement with the references --------------------------------------------------------------

TEST_F(BlockTests, FastPathsEqualBitByBitReferences) {
  struct Source {
    uint32_t n;
    int kind;  // 0 random, 1 zeros, 2 ones, 3 biased 0.6, 4 period 37
  };
  const Source sources[] = {{1, 0},    {63, 0},   {64, 2},     {65, 0},    {1000, 0},
                            {4097, 1}, {4099, 4}, {100003, 3}, {300007, 0}};
  const LongBlkParams longs[] = {{8, 1u << 30, -2}, {8, 80, 1}, {9, 5000, 37}, {63, 4100, -1}};
  const ShortBlkParams shorts[] = {{1, 200, 7, 1, 12, 1},
                                   {63, 1100, 65, 2, 9, 1},
                                   {1024, 1u << 30, -1, 1, 31, -1},
                                   {1, 4, 1, 1, 6, -1},
                                   {25000, 150000, 1, 12, 12, 1}};
  const RangeParams gaps[] = {{1, 12, -1}, {1, 12, 1}, {3, 12, 2}};

  for (const Source& src : sources) {
    SCOPED_TRACE("n=" + std::to_string(src.n) + " kind=" + std::to_string(src.kind));
    Xoshiro256 rng(src.n);
    switch (src.kind) {
      case 0: h_.fill_random(src.n, rng); break;
      case 1: h_.fill(src.n, [](uint64_t) { return false; }); break;
      case 2: h_.fill(src.n, [](uint64_t) { return true; }); break;
      case 3: h_.fill_biased(src.n, 0.6, rng); break;
      default: h_.fill(src.n, [](uint64_t i) { return (0x1B5D3A2F9ull >> (i % 37)) & 1; }); break;
    }
    for (const LongBlkParams& prm : longs) {
      h_.config.longblk = prm;
      expect_identical(h_.run<LONGBLK>(), reference_long_blocks(h_.sequence, prm));
    }
    for (const ShortBlkParams& raw : shorts) {
      h_.config.shortblk = narrowed(raw, src.n);
      if (h_.config.shortblk.dmin < 1) continue;
      expect_identical(h_.run<SHORTBLK>(), reference_short_blocks(h_.sequence, h_.config.shortblk));
    }
    expect_identical(h_.run<BLKGAP>(), reference_blocks_gaps(h_.sequence));
    for (const RangeParams& raw : gaps) {
      h_.config.blkgapdst = narrowed(raw, src.n);
      if (h_.config.blkgapdst.smax == 0) continue;
      expect_identical(h_.run<BLKGAPDIS>(),
                       reference_block_gap_distance(h_.sequence, h_.config.blkgapdst));
    }
  }
}

TEST_F(BlockTests, ShortBlocksOfSeventeenBitsEqualTheReference) {
  // Numbers wider than 16 bits need n / 17 >= 5 * 2^17, about 11.1 Mbits.
  Xoshiro256 rng(17);
  h_.fill_random(11200003, rng);
  for (const ShortBlkParams& prm :
       {ShortBlkParams{1, 64, 63, 17, 17, 1}, ShortBlkParams{3, 3, 1, 17, 17, 1},
        ShortBlkParams{1000, 1000, 1, 17, 17, 1}}) {
    h_.config.shortblk = prm;
    const ResultList got = h_.run<SHORTBLK>();
    EXPECT_FALSE(got.labels.empty());
    expect_identical(got, reference_short_blocks(h_.sequence, prm));
  }
}

TEST_F(BlockTests, OneObjectServesManySequences) {
  Xoshiro256 rng(99);
  h_.fill_random(70001, rng);
  set_initial_parameters(h_.config, 70001);
  auto shortblk = h_.make<SHORTBLK>();
  auto gapdist = h_.make<BLKGAPDIS>();
  for (int seq = 0; seq < 3; ++seq) {
    h_.fill_random(70001, rng);
    expect_identical(h_.run(*shortblk), reference_short_blocks(h_.sequence, h_.config.shortblk));
    expect_identical(h_.run(*gapdist),
                     reference_block_gap_distance(h_.sequence, h_.config.blkgapdst));
  }
}

// ---- Closed forms and hand-computed cases -------------------------------------------------------

TEST_F(BlockTests, SingleBitsAreTheFrequencyTest) {
  // p = erfc(|S_n| / sqrt(2 n)), S_n = ones - zeros (NIST SP 800-22, 2.1).
  Xoshiro256 rng(5);
  for (const uint32_t n : {100u, 1001u, 65536u, 1000003u}) {
    for (const double bias : {0.5, 0.505}) {
      h_.fill_biased(n, bias, rng);
      h_.config.shortblk = narrowed(ShortBlkParams{1, 1024, -1, 1, 1, 1}, n);
      const ResultList r = h_.run<SHORTBLK>();
      ASSERT_EQ(r.labels, std::vector<std::string>{"Short blk 1_1"});
      double s_n = 0;
      for (uint64_t i = 0; i < n; ++i) s_n += ref_bit(h_.sequence, i) ? 1 : -1;
      const double want = std::erfc(std::fabs(s_n) / std::sqrt(2.0 * n));
      EXPECT_NEAR(r.pvalues[0], want, 1e-13 + 1e-10 * want) << n;
    }
  }
}

TEST_F(BlockTests, LongBlocksIsTheBlockFrequencyTest) {
  // chi^2 = 4 M sum_i (pi_i - 1/2)^2 with pi_i the fraction of ones of block i, judged as
  // (1 - 1/M) chi-square(N / (1 - 1/M)): p = Q(N / (2 a), chi^2 / (2 a)), a = 1 - 1/M.
  struct Case {
    uint32_t m;
    std::vector<int> ones;  // ones at the start of each block
    uint32_t spare;         // bits after the last block
  };
  const Case cases[] = {
      {8, {0, 8, 4, 4, 5, 3, 6, 2, 7, 1}, 0},
      {8, {4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 5}, 7},
      {100, {50, 47, 55, 60, 41, 50, 49, 52, 38, 66, 50, 51, 45}, 99},
      {20, std::vector<int>(40, 13), 3},
  };
  for (const Case& c : cases) {
    const auto blocks = static_cast<uint32_t>(c.ones.size());
    h_.fill(blocks * c.m + c.spare, [&](uint64_t i) {
      return i / c.m < blocks && static_cast<int>(i % c.m) < c.ones[i / c.m];
    });
    h_.config.longblk = {c.m, c.m, 1};
    const ResultList r = h_.run<LONGBLK>();
    ASSERT_EQ(r.labels, std::vector<std::string>{label_of("Long blk %d", c.m)});
    double chi2 = 0;
    for (int k : c.ones) chi2 += 4.0 * c.m * std::pow(static_cast<double>(k) / c.m - 0.5, 2);
    const double a = 1.0 - 1.0 / c.m;
    const double want = gamma_q(blocks / (2 * a), chi2 / (2 * a));
    EXPECT_NEAR(r.pvalues[0], want, 1e-12 + 1e-9 * want) << c.m;
  }
}

TEST_F(BlockTests, ShortBlocksBuildNumbersFromBitsDApart) {
  // S = 2, D = 3: super-block b0..b5 gives (b0 b3), (b1 b4), (b2 b5). Super-blocks 100011 (four
  // times: numbers 10, 01, 01), 111111 (twice: 11, 11, 11) and 000000 (once) give counts
  // 00: 3, 01: 8, 10: 4, 11: 6 over 21 numbers (n = 42, floor(n/2) = 21 >= 5 * 4).
  const std::vector<std::vector<uint8_t>> superblocks = {
      {1, 0, 0, 0, 1, 1}, {1, 1, 1, 1, 1, 1}, {1, 0, 0, 0, 1, 1}, {0, 0, 0, 0, 0, 0},
      {1, 0, 0, 0, 1, 1}, {1, 1, 1, 1, 1, 1}, {1, 0, 0, 0, 1, 1}};
  std::vector<uint8_t> bits;
  for (const auto& sb : superblocks) bits.insert(bits.end(), sb.begin(), sb.end());
  h_.set_bits(bits);
  h_.config.shortblk = {3, 3, 1, 2, 2, 1};
  const ResultList r = h_.run<SHORTBLK>();
  ASSERT_EQ(r.labels, std::vector<std::string>{"Short blk 2_3"});
  const double e = 21.0 / 4;
  double x = 0;
  for (double c : {3.0, 8.0, 4.0, 6.0}) x += (c - e) * (c - e) / e;
  EXPECT_NEAR(r.pvalues[0], upper_gamma_half_integer(3, x / 2), 1e-14);
}

// P(Z1^2 + w Z2^2 > x) for independent standard normals, from the polar form: R^2 is
// exponential with mean 2, so the probability is the mean over the angle t of
// exp(-x / (2 (cos^2 t + w sin^2 t))). The trapezoid rule is exact to rounding for this
// periodic integrand.
double two_chi2_1_tail(double x, double w) {
  constexpr int kSteps = 4096;
  double sum = 0;
  for (int i = 0; i < kSteps; ++i) {
    const double t = 2 * std::numbers::pi * i / kSteps;
    sum += std::exp(-x / (2 * (std::cos(t) * std::cos(t) + w * std::sin(t) * std::sin(t))));
  }
  return sum / kSteps;
}

TEST_F(BlockTests, BlocksAndGapsOnNineBits) {
  // 001100010, n = 9, b = 2 (10 / 16 < 5). Blocks: lengths 2 and 1; gaps: lengths 2 and 3 (the
  // final zero touches bit 8 and is not counted). E_1 = E_2 = 11/8.
  // X_blk = 2 (1 - 11/8)^2 / (11/8) = 9/44; X_gap = ((11/8)^2 + (2 - 11/8)^2) / (11/8) = 73/44.
  // With b - 1 = 1 degree of freedom and the runs' count term: p = P(Z1^2 + Z2^2 / 4 > X).
  h_.set_bits({0, 0, 1, 1, 0, 0, 0, 1, 0});
  EXPECT_EQ(BLKGAP::class_count(9), 2);
  const ResultList r = h_.run<BLKGAP>();
  ASSERT_EQ(r.labels, (std::vector<std::string>{"BlkGap BLK", "BlkGap GAP"}));
  EXPECT_NEAR(r.pvalues[0], two_chi2_1_tail(9.0 / 44, 0.25), 1e-9);
  EXPECT_NEAR(r.pvalues[1], two_chi2_1_tail(73.0 / 44, 0.25), 1e-9);
}

TEST_F(BlockTests, BlocksAndGapsClassCount) {
  // The first b >= 2 with (n - b + 3) / 2^(b+2) < 5.
  EXPECT_EQ(BLKGAP::class_count(1000000), 16);  // 999987 / 2^18 = 3.81; 999988 / 2^17 = 7.63
  EXPECT_EQ(BLKGAP::class_count(0), 2);
  EXPECT_EQ(BLKGAP::class_count(78), 2);            // 79 / 16 = 4.94
  EXPECT_EQ(BLKGAP::class_count(79), 3);            // 80 / 16 = 5
  EXPECT_EQ(BLKGAP::class_count(0xFFFFFFFFu), 28);  // 2^32 / 2^30 < 5 <= 2^32 / 2^29
  EXPECT_LE(BLKGAP::class_count(0xFFFFFFFFu), BLKGAP::kMaxClasses);
}

// ---- Sweeps, labels and set-up ------------------------------------------------------------------

TEST_F(BlockTests, LongBlocksStopBelowTenBlocks) {
  Xoshiro256 rng(1);
  h_.fill_random(1000, rng);
  h_.config.longblk = {8, 1u << 30, -2};  // 8, 32 (31 blocks), 128 (7 blocks: stop)
  EXPECT_EQ(h_.run<LONGBLK>().labels, (std::vector<std::string>{"Long blk 8", "Long blk 32"}));
  h_.config.longblk = {95, 200, 5};  // 95, 100 (10 blocks), 105 (9 blocks: stop)
  EXPECT_EQ(h_.run<LONGBLK>().labels, (std::vector<std::string>{"Long blk 95", "Long blk 100"}));
  h_.config.longblk = {101, 200, 1};
  EXPECT_EQ(h_.run<LONGBLK>().size(), 0u);
}

TEST_F(BlockTests, ShortBlocksSweepLimits) {
  Xoshiro256 rng(2);
  h_.fill_random(1000, rng);
  // S = 1 once (at D = 1); S = 2..5 while floor(1000 / S) >= 5 * 2^S (S = 6: 166 < 320); D
  // doubles while D <= floor(1000 / S): up to 256 for S = 2, 3 and 128 for S = 4, 5.
  h_.config.shortblk = narrowed(ShortBlkParams{1, 1u << 30, -1, 1, 31, 1}, 1000);
  std::vector<std::string> want{"Short blk 1_1"};
  for (const auto& [s, top] :
       std::vector<std::pair<int, int>>{{2, 256}, {3, 256}, {4, 128}, {5, 128}})
    for (int d = 1; d <= top; d *= 2) want.push_back(label_of("Short blk %d_%d", s, d));
  EXPECT_EQ(h_.run<SHORTBLK>().labels, want);
  // Single bits at a first distance of 1024: still tested once, with that distance.
  h_.config.shortblk = narrowed(ShortBlkParams{1024, 1u << 30, -1, 1, 1, 1}, 1000);
  EXPECT_EQ(h_.run<SHORTBLK>().labels, std::vector<std::string>{"Short blk 1_500"});
}

TEST_F(BlockTests, InitialParametersGiveTheExpectedSubTests) {
  Xoshiro256 rng(3);
  h_.fill_random(1 << 20, rng);
  set_initial_parameters(h_.config, 1 << 20);
  // M = 8 * 4^k up to 2^17 (8 blocks at 2^17 end the sweep).
  EXPECT_EQ(h_.run<LONGBLK>().size(), 7u);
  // S = 1 (D = 1024), 2 (D = 2^10..2^19), 4 (..2^18), 8 (..2^17); S = 16 needs 5 * 2^16 * 16 bits.
  EXPECT_EQ(h_.run<SHORTBLK>().size(), 1u + 10 + 9 + 8);
  EXPECT_EQ(h_.config.blkgapdst.smax, 4);  // sizes 1, 2, 4 are feasible, 8 is not
  EXPECT_EQ(h_.run<BLKGAPDIS>().labels,
            (std::vector<std::string>{"BGdst 1", "BGdst 2", "BGdst 4"}));
}

// The conditioned statistic gives p-values at every N, S = 1 (the ones' distances) included.
TEST_F(BlockTests, BlockGapDistanceJudgesEverySizeAtEveryN) {
  Xoshiro256 rng(5);
  h_.fill_random(1 << 16, rng);
  h_.config.blkgapdst = {1, 4, 1};
  for (const int sequences : {1, 1000, 1001, 3001, 9999}) {
    SCOPED_TRACE(sequences);
    h_.config.seq_count = sequences;
    const ResultList r = h_.run<BLKGAPDIS>();
    ASSERT_EQ(r.size(), 4u);
    for (int s = 1; s <= 4; ++s) EXPECT_GE(r.pvalues[s - 1], 0.0) << s;
  }
}

// At 8 kbit the plain statistic, its expectations c pi_k for every value, has p-values D = 0.02
// and 0.014 from uniform for S = 2 and 4: a KS test of 20,000 S = 2 p-values gives about 1e-6
// (S = 1 conditioned over both values: D = 0.029). Conditioned on each value's own count (S = 1: on the
// ones' count, over the ones' distances) they are uniform.
TEST_F(BlockTests, BlockGapDistanceConditionedOnEachValuesCountStaysUniform) {
  constexpr uint32_t kBits = 8192;
  h_.config.seq_length = kBits;
  h_.config.blkgapdst = {1, 4, 1};
  ASSERT_EQ(narrowed(h_.config.blkgapdst, kBits).smax, 4);
  auto test = h_.make<BLKGAPDIS>();
  Xoshiro256 rng(56);
  const int sequences = 20000;
  const auto samples = h_.sample_pvalues({test.get()}, sequences, kBits, rng);
  ASSERT_EQ(samples.size(), 4u);
  const std::vector<double>& ones = samples.at("BGdst 1");
  EXPECT_TRUE(std::none_of(ones.begin(), ones.end(), [](double p) { return p == kShortMarker; }));
  expect_uniform(samples, sequences);
}

TEST_F(BlockTests, BlockGapDistanceBeyondTheFeasibleSizeIsShort) {
  // Without validation's narrowing: sizes whose classes cannot be formed get the short marker.
  Xoshiro256 rng(4);
  h_.fill_random(1 << 16, rng);
  h_.config.blkgapdst = {1, 12, 1};
  const int feasible = narrowed(h_.config.blkgapdst, 1 << 16).smax;
  const ResultList r = h_.run<BLKGAPDIS>();
  ASSERT_EQ(r.size(), 12u);
  for (int s = 1; s <= 12; ++s) {
    EXPECT_EQ(r.labels[s - 1], label_of("BGdst %d", s));
    if (s <= feasible)
      EXPECT_GE(r.pvalues[s - 1], 0.0) << s;
    else
      EXPECT_EQ(r.pvalues[s - 1], kShortMarker) << s;
  }
}

TEST_F(BlockTests, SetUpRefusesUnusableParameters) {
  struct Case {
    const char* name;
    std::function<void(RunConfig&)> set;
    bool ok;
  };
  const Case cases[] = {
      {"long ok",
       [](RunConfig& c) {
         c.longblk = {8, 8, 1};
       },
       true},
      {"long M < 8",
       [](RunConfig& c) {
         c.longblk = {7, 100, 1};
       },
       false},
      {"long max < min",
       [](RunConfig& c) {
         c.longblk = {16, 8, 1};
       },
       false},
      {"long step 0",
       [](RunConfig& c) {
         c.longblk = {8, 100, 0};
       },
       false},
      {"short ok", [](RunConfig& c) { c.shortblk = {1, 5, 1, 1, 31, -1}; }, true},
      {"short S 0", [](RunConfig& c) { c.shortblk = {1, 5, 1, 0, 4, 1}; }, false},
      {"short S 32", [](RunConfig& c) { c.shortblk = {1, 5, 1, 1, 32, 1}; }, false},
      {"short D 0", [](RunConfig& c) { c.shortblk = {0, 5, 1, 1, 4, 1}; }, false},
      {"short D step 0", [](RunConfig& c) { c.shortblk = {1, 5, 0, 1, 4, 1}; }, false},
      {"short S step 0", [](RunConfig& c) { c.shortblk = {1, 5, 1, 1, 4, 0}; }, false},
      {"gap ok",
       [](RunConfig& c) {
         c.blkgapdst = {1, 32, -1};
       },
       true},
      {"gap S 0",
       [](RunConfig& c) {
         c.blkgapdst = {0, 4, 1};
       },
       false},
      {"gap S 33",
       [](RunConfig& c) {
         c.blkgapdst = {1, 33, 1};
       },
       false},
      {"gap step 0",
       [](RunConfig& c) {
         c.blkgapdst = {1, 4, 0};
       },
       false},
  };
  for (const Case& c : cases) {
    BatteryHarness h;
    h.config.longblk = {8, 8, 1};
    h.config.shortblk = {1, 1, 1, 1, 1, 1};
    h.config.blkgapdst = {1, 1, 1};
    c.set(h.config);
    Xoshiro256 rng(6);
    h.fill_random(5000, rng);
    const int status = h.make<LONGBLK>()->status | h.make<SHORTBLK>()->status |
                       h.make<BLKGAPDIS>()->status | h.make<BLKGAP>()->status;
    EXPECT_EQ(status == 0, c.ok) << c.name;
    // Even unusable parameters must not crash a run.
    h.run<LONGBLK>();
    h.run<SHORTBLK>();
    h.run<BLKGAPDIS>();
  }
}

// ---- Biased, structured and strong sources ------------------------------------------------------

TEST_F(BlockTests, BiasedSourceIsRejected) {
  Xoshiro256 rng(55);
  h_.fill_biased(1 << 20, 0.52, rng);
  set_initial_parameters(h_.config, 1 << 20);
  // 4 n (0.02)^2 = 1677 excess over N degrees of freedom: plain for the larger blocks.
  EXPECT_TRUE(rejects(smallest(h_.run<LONGBLK>())));
  EXPECT_TRUE(rejects(h_.run<SHORTBLK>().pvalues.at(0)));
  const ResultList gaps = h_.run<BLKGAP>();
  EXPECT_TRUE(rejects(gaps.pvalues.at(0)));
  EXPECT_TRUE(rejects(gaps.pvalues.at(1)));
  EXPECT_TRUE(rejects(smallest(h_.run<BLKGAPDIS>())));
}

TEST_F(BlockTests, StructuredSequencesAreRejected) {
  constexpr uint32_t n = 1 << 20;
  set_initial_parameters(h_.config, n);
  Xoshiro256 rng(8);
  std::vector<uint8_t> block(1024);
  for (auto& b : block) b = rng.next() & 1;

  // Runs of 64 ones and 64 zeros: balanced, but every block of 8 is constant.
  h_.fill(n, [](uint64_t i) { return (i / 64) % 2 == 1; });
  EXPECT_TRUE(rejects(h_.run<LONGBLK>().pvalues.at(0)));
  EXPECT_TRUE(rejects(smallest(h_.run<BLKGAP>())));

  // One random 1024-bit block repeated: bits 1024 apart are equal, so at D = 1024 only the
  // numbers 0...0 and 1...1 occur.
  h_.fill(n, [&](uint64_t i) { return block[i % 1024] != 0; });
  const ResultList s = h_.run<SHORTBLK>();
  EXPECT_TRUE(rejects(s.pvalues.at(1))) << s.labels.at(1);  // "Short blk 2_1024"

  // Alternating bits: every run has length 1.
  h_.fill(n, [](uint64_t i) { return i % 2 == 1; });
  const ResultList alt = h_.run<BLKGAP>();
  EXPECT_TRUE(rejects(alt.pvalues.at(0)));
  EXPECT_TRUE(rejects(alt.pvalues.at(1)));

  // A 4-bit counter: every value recurs exactly 16 blocks later.
  h_.fill(n, [](uint64_t i) { return ((i / 4) % 16 >> (3 - i % 4)) & 1; });
  const ResultList g = h_.run<BLKGAPDIS>();
  ASSERT_EQ(g.labels.at(2), "BGdst 4");
  EXPECT_TRUE(rejects(g.pvalues.at(2)));

  // The strong source passes the same tests.
  h_.fill_random(n, rng);
  for (const ResultList& r :
       {h_.run<LONGBLK>(), h_.run<SHORTBLK>(), h_.run<BLKGAP>(), h_.run<BLKGAPDIS>()})
    EXPECT_GT(smallest(r), 1e-5);
}

// The null laws that the plain chi-squares get wrong, on enough sequences to see it: Long blk 8's
// terms have variance 1.75, not 2, and Blocks'n'gaps' X has mean b - 0.75, not b - 1 (with the
// plain laws KS gives 1e-15 and 1e-30 here).
TEST_F(BlockTests, LongBlocksOfEightBitsAndBlocksAndGapsAreCalibrated) {
  constexpr int kSequences = 30000;
  constexpr uint32_t kBits = 1024;
  Xoshiro256 rng(8);
  h_.fill_random(kBits, rng);
  h_.config.longblk = {8, 8, 1};
  auto longblk = h_.make<LONGBLK>();
  auto blkgap = h_.make<BLKGAP>();
  const auto samples = h_.sample_pvalues({longblk.get(), blkgap.get()}, kSequences, kBits, rng);
  ASSERT_EQ(samples.size(), 3u);
  for (const auto& [label, pvalues] : samples) {
    std::vector<double> sorted = pvalues;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_GT(ks_uniform_pvalue(sorted), 1e-4) << label;
    EXPECT_GT(zorvalin::ad_uniform_pvalue(sorted), 1e-4) << label;
  }
}

TEST_F(BlockTests, PvaluesAreUniformOnAStrongGenerator) {
  constexpr int kSequences = 200;
  constexpr uint32_t kBits = 1 << 16;
  Xoshiro256 rng(20240612);
  h_.fill_random(kBits, rng);
  set_initial_parameters(h_.config, kBits);
  auto longblk = h_.make<LONGBLK>();
  auto shortblk = h_.make<SHORTBLK>();
  auto blkgap = h_.make<BLKGAP>();
  auto gapdist = h_.make<BLKGAPDIS>();
  const auto samples = h_.sample_pvalues({longblk.get(), shortblk.get(), blkgap.get(), gapdist.get()},
                                         kSequences, kBits, rng);
  EXPECT_GE(samples.size(), 20u);
  expect_uniform(samples, kSequences);
}

}  // namespace
}  // namespace zorvalin
