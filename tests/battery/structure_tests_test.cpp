// Rank, Linear complexity and Maurer: exact agreement with plain references, probabilities and
// moments against exhaustive enumeration, sequences of known linear complexity, the set-up
// edge cases, uniform p-values on a strong generator and the defects each test must catch.
#include "battery/structure_tests.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "stats/tail_functions.h"
#include "tests/battery/battery_fixture.h"
#include "tests/battery/structure_references.h"

namespace zorvalin {
namespace {

using namespace battery_test;
namespace ref = structure_reference;

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

// Marsaglia's xorshift32 as the bundled generator library runs it.
uint32_t xorshift32(uint32_t& x) {
  x ^= x << 13;
  x ^= x >> 17;
  x ^= x << 5;
  return x;
}

double pvalue_of(const ResultList& r, const std::string& label) {
  for (std::size_t i = 0; i < r.size(); ++i)
    if (r.labels[i] == label) return r.pvalues[i];
  ADD_FAILURE() << "no label " << label;
  return 0.5;
}

// Bits of a block as 0/1 bytes.
std::vector<uint8_t> bits_of(const CurrentSequence& seq, uint64_t start, int m) {
  std::vector<uint8_t> b(m);
  for (int j = 0; j < m; ++j) b[j] = ref::ref_bit(seq, start + j);
  return b;
}

class StructureTests : public ::testing::Test {
 protected:
  void SetUp() override {
    h_.config.rank = {16, 1024, -1, -2, 2, 1, 1};
    h_.config.lico = {1000, 0, 0};
    h_.config.maurer = {2, 16, -1};
  }
  BatteryHarness h_;
};

// ---- Rank --------------------------------------------------------------------------------------

TEST_F(StructureTests, RankProbabilitiesMatchExhaustiveCounts) {
  // Every matrix of a small shape, counted by rank.
  for (auto [m, q] : {std::pair{2, 2}, {2, 5}, {3, 3}, {3, 4}, {4, 4}, {5, 3}}) {
    SCOPED_TRACE(std::to_string(m) + "x" + std::to_string(q));
    std::vector<double> count(std::min(m, q) + 1, 0);
    for (uint32_t x = 0; x < (1u << (m * q)); ++x) {
      std::vector<std::vector<uint8_t>> a(m, std::vector<uint8_t>(q));
      for (int i = 0; i < m * q; ++i) a[i / q][i % q] = (x >> i) & 1;
      ++count[ref::plain_rank(a)];
    }
    for (int r = 0; r <= std::min(m, q); ++r)
      EXPECT_NEAR(RANK::rank_probability(m, q, r), count[r] / std::ldexp(1.0, m * q), 1e-15) << r;
  }
  // 32 x 32: the values of NIST SP 800-22, section 3.5.
  EXPECT_NEAR(RANK::rank_probability(32, 32, 32), 0.2888, 5e-5);
  EXPECT_NEAR(RANK::rank_probability(32, 32, 31), 0.5776, 5e-5);
  EXPECT_NEAR(RANK::rank_probability(32, 32, 30), 0.1284, 5e-5);
  EXPECT_NEAR(RANK::rank_probability(32, 32, 29), 0.00524, 5e-6);
}

TEST_F(StructureTests, MatrixRankEqualsGaussianElimination) {
  struct Shape {
    int64_t m, q;
  };
  const Shape shapes[] = {{1, 1}, {2, 3}, {32, 32}, {31, 33}, {64, 64}, {10, 64},
                          {65, 64}, {64, 65}, {70, 130}, {130, 70}, {129, 129}};
  std::vector<uint64_t> work(RANK::work_words(130));
  Xoshiro256 rng(11);
  for (const Shape& s : shapes) {
    SCOPED_TRACE(std::to_string(s.m) + "x" + std::to_string(s.q));
    for (int kind = 0; kind < 4; ++kind) {
      // random, random with a repeated row block (low rank), all zeros, one single one
      const uint64_t bits = static_cast<uint64_t>(s.m * s.q);
      switch (kind) {
        case 0: h_.fill_random(static_cast<uint32_t>(bits) + 77, rng); break;
        case 1: {
          std::vector<uint8_t> pattern = battery_test::random_bits(static_cast<uint64_t>(s.q) * 3, rng);
          h_.fill(static_cast<uint32_t>(bits), [&](uint64_t i) { return pattern[i % pattern.size()] != 0; });
          break;
        }
        case 2: h_.fill(static_cast<uint32_t>(bits), [](uint64_t) { return false; }); break;
        default: h_.fill(static_cast<uint32_t>(bits), [&](uint64_t i) { return i == bits / 2; }); break;
      }
      std::vector<std::vector<uint8_t>> a(s.m, std::vector<uint8_t>(s.q));
      for (int64_t i = 0; i < s.m; ++i)
        for (int64_t j = 0; j < s.q; ++j) a[i][j] = ref::ref_bit(h_.sequence, i * s.q + j);
      EXPECT_EQ(RANK::matrix_rank(BitSpan(h_.sequence), 0, s.m, s.q, work.data()),
                ref::plain_rank(a))
          << "kind " << kind;
    }
  }
}

TEST_F(StructureTests, SlicedRanksEqualTheMatrixAtATimeOnes) {
  // Shapes around the rows a window holds (4 of up to 16 bits, 3 of 17 to 21, 2 of up to 32, 1
  // of up to 64),
  // lane counts below and at a full group; random matrices, then lanes of low rank (repeated
  // rows), zeros and one single one side by side.
  struct Shape {
    int64_t m, q;
  };
  const Shape shapes[] = {{1, 1}, {3, 2}, {16, 16}, {17, 15}, {5, 17}, {16, 18},
                          {32, 30}, {31, 32}, {34, 32}, {40, 7}, {62, 64}, {66, 64}, {20, 33}};
  std::vector<uint64_t> work(RANK::work_words(64));
  SlicedRank sliced;
  int64_t ranks[SlicedRank::kLanes];
  Xoshiro256 rng(12);
  for (const Shape& s : shapes) {
    SCOPED_TRACE(std::to_string(s.m) + "x" + std::to_string(s.q));
    const uint64_t bits = static_cast<uint64_t>(s.m * s.q);
    for (int kind = 0; kind < 2; ++kind) {
      if (kind == 0) {
        h_.fill_random(static_cast<uint32_t>(64 * bits) + 77, rng);
      } else {
        const std::vector<uint8_t> pattern = battery_test::random_bits(static_cast<uint64_t>(s.q) * 3, rng);
        h_.fill(static_cast<uint32_t>(64 * bits), [&](uint64_t i) {
          const uint64_t lane = i / bits, at = i % bits;
          switch (lane % 3) {
            case 0: return pattern[at % pattern.size()] != 0;
            case 1: return false;
            default: return at == bits / 2;
          }
        });
      }
      const BitSpan seq(h_.sequence);
      for (const int lanes : {1, 17, 64}) {
        sliced.run(seq, 0, s.m, s.q, lanes, ranks);
        for (int k = 0; k < lanes; ++k)
          ASSERT_EQ(ranks[k], RANK::matrix_rank(seq, static_cast<uint64_t>(k) * bits, s.m, s.q,
                                                work.data()))
              << "kind " << kind << ", lane " << k << " of " << lanes;
      }
    }
  }
}

TEST_F(StructureTests, RankEqualsThePlainReference) {
  const RankParams params[] = {
      {16, 64, -1, -2, 2, 1, 1},   // mode 1, the initial values narrowed to small rows
      {2, 40, 3, 2, 70, 17, 0},    // mode 0, multi-word rows
      {2, 200, -1, 0, 0, 1, 2},    // mode 2
      {2, 9, 1, -2, 2, 1, 1},      // mode 1 from Q = 0
  };
  Xoshiro256 rng(5);
  for (int kind = 0; kind < 3; ++kind) {
    switch (kind) {
      case 0: h_.fill_random(300007, rng); break;
      case 1: h_.fill_biased(200003, 0.6, rng); break;
      default: {
        uint32_t x = 1;
        h_.fill_words(100000, [&](std::size_t) { return xorshift32(x); });
      }
    }
    for (const RankParams& prm : params) {
      h_.config.rank = prm;
      SCOPED_TRACE("kind " + std::to_string(kind) + " mode " + std::to_string(prm.m));
      const ResultList got = h_.run<RANK>();
      expect_identical(got, ref::reference_rank(h_.sequence, prm));
      if (kind == 0) {
        EXPECT_FALSE(got.labels.empty());
      }
    }
  }
}

TEST_F(StructureTests, Rank32x32OnAThousandMatricesPoolsFourCells) {
  // P(27) N < 0.001 ends the scan; ranks 28 and 27 form an open remainder that is dropped.
  EXPECT_GE(1000 * RANK::rank_probability(32, 32, 28), 0.001);
  EXPECT_LT(1000 * RANK::rank_probability(32, 32, 28) + 1000 * RANK::rank_probability(32, 32, 27), 5);
  EXPECT_LT(1000 * RANK::rank_probability(32, 32, 27), 0.001);

  Xoshiro256 rng(32);
  h_.fill_random(1000 * 1024 + 1023, rng);   // the remainder of a matrix is not read
  h_.config.rank = {32, 32, 1, 0, 0, 1, 2};
  const ResultList r = h_.run<RANK>();
  ASSERT_EQ(r.labels, std::vector<std::string>{"Rank 32x32"});

  std::vector<uint64_t> work(RANK::work_words(32));
  double count[33] = {};
  for (uint64_t k = 0; k < 1000; ++k)
    ++count[RANK::matrix_rank(BitSpan(h_.sequence), k * 1024, 32, 32, work.data())];
  double x = 0;
  for (int rank = 32; rank >= 29; --rank) {
    const double e = 1000 * RANK::rank_probability(32, 32, rank);
    x += (count[rank] - e) * (count[rank] - e) / e;
  }
  EXPECT_NEAR(r.pvalues[0], gamma_q(1.5, x / 2), 1e-12);   // 4 cells, 3 degrees of freedom
}

// 16x16 over the 256 matrices of 64 kbit: judged by the chi-square law its p-values take a few
// hundred values (D = 0.012 from uniform, which some thousands of sequences expose); its exact
// law, randomised, gives every sequence its own p-value, uniform.
TEST_F(StructureTests, Rank16x16OverFewMatricesIsJudgedByItsExactLaw) {
  h_.config.seq_length = 1 << 16;
  h_.config.rank = {16, 16, 1, 0, 0, 1, 2};
  auto rank = h_.make<RANK>();
  Xoshiro256 rng(16);
  const int sequences = 1500;
  const auto samples = h_.sample_pvalues({rank.get()}, sequences, 1 << 16, rng);
  std::vector<double> p = samples.at("Rank 16x16");
  std::sort(p.begin(), p.end());
  EXPECT_EQ(std::unique(p.begin(), p.end()) - p.begin(), sequences);
  expect_uniform(samples, sequences);
}

TEST_F(StructureTests, RankShapesByMode) {
  struct Case {
    RankParams prm;
    uint32_t n;
    std::vector<std::string> labels;
  };
  const Case cases[] = {
      // Mode 1 from M + cmin = 0: Q = 0 and Q = 1 are skipped.
      {{2, 2, 1, -2, 2, 1, 1}, 100000, {"Rank 2x2", "Rank 2x3", "Rank 2x4"}},
      // Mode 0 over Q with doubling steps: the far-from-square 4x8, 8x2 and 8x4 concentrate
      // on two ranks and form fewer than three cells.
      {{4, 8, -1, 2, 8, -1, 0}, 100000, {"Rank 4x2", "Rank 4x4", "Rank 8x8"}},
      {{8, 64, -1, 0, 0, 1, 2}, 1 << 20, {"Rank 8x8", "Rank 16x16", "Rank 32x32", "Rank 64x64"}},
      // 64 x 64 at n = 20 * 4096: 20 matrices give only one rank of expected count 5.
      {{64, 64, 1, 0, 0, 1, 2}, 20 * 4096, {}},
      // The initial values on 1 Mbit: shapes up to 64 rows fill enough matrices.
      {{16, 1024, -1, -2, 2, 1, 1}, 1 << 20,
       {"Rank 16x14", "Rank 16x15", "Rank 16x16", "Rank 16x17", "Rank 16x18", "Rank 32x30",
        "Rank 32x31", "Rank 32x32", "Rank 32x33", "Rank 32x34", "Rank 64x63", "Rank 64x64",
        "Rank 64x65", "Rank 128x128"}},
  };
  Xoshiro256 rng(8);
  for (const Case& c : cases) {
    h_.fill_random(c.n, rng);
    h_.config.rank = c.prm;
    EXPECT_EQ(h_.run<RANK>().labels, c.labels);
  }
}

TEST_F(StructureTests, RankCatchesLinearGenerators) {
  // xorshift32: 32 consecutive outputs form a Krylov matrix of a full-rank map, rank 32 always.
  uint32_t x = 2463534242u;
  h_.fill_words(1 << 20, [&](std::size_t) { return xorshift32(x); });
  h_.config.rank = {32, 32, 1, 0, 0, 1, 2};
  EXPECT_TRUE(rejects(h_.run<RANK>().pvalues.at(0)));
  // A sequence repeating every 1000 bits gives the same matrices over and over.
  Xoshiro256 rng(4);
  const std::vector<uint8_t> period = battery_test::random_bits(1000, rng);
  h_.fill(1 << 20, [&](uint64_t i) { return period[i % 1000] != 0; });
  h_.config.rank = {16, 64, -1, -2, 2, 1, 1};
  EXPECT_TRUE(rejects(smallest(h_.run<RANK>())));
}

// ---- Linear complexity ------------------------------------------------------------------------

TEST_F(StructureTests, BerlekampMasseyEqualsThePerBitAlgorithm) {
  Xoshiro256 rng(21);
  h_.fill_random(200000, rng);
  const BitSpan seq(h_.sequence);
  LINCPLX::BerlekampMassey bm(5000);
  const int lengths[] = {1, 2, 3, 31, 63, 64, 65, 127, 128, 129, 200, 1000, 1024, 4097, 5000};
  for (int m : lengths) {
    for (uint64_t start : {uint64_t{0}, uint64_t{1}, uint64_t{37}, uint64_t{64}, uint64_t{100001}}) {
      const std::vector<uint8_t> b = bits_of(h_.sequence, start, m);
      const ref::PlainProfile want = ref::plain_berlekamp_massey(b.data(), m);
      const LINCPLX::Profile got = bm.run(seq, start, m);
      EXPECT_EQ(got.complexity, want.complexity) << m << " at " << start;
      EXPECT_EQ(got.jumps, want.jumps) << m << " at " << start;
    }
  }
}

TEST_F(StructureTests, BerlekampMasseyOnSequencesOfKnownComplexity) {
  // The LFSR s_t = s_(t-17) + s_(t-14) of the primitive trinomial x^17 + x^3 + 1: complexity 17
  // reached in jumps; a single one at the end of m bits: complexity m, one jump; a single one at
  // position k: k + 1; zeros: 0; alternating bits: 2; ones: 1.
  struct Case {
    const char* name;
    int m;
    std::function<bool(uint64_t)> bit;
    int64_t complexity;
    int64_t jumps;   // -1: not checked here
  };
  std::vector<uint8_t> lfsr(3000);
  lfsr[0] = 1;
  for (int t = 17; t < 3000; ++t) lfsr[t] = lfsr[t - 17] ^ lfsr[t - 14];
  const Case cases[] = {
      {"zeros", 1000, [](uint64_t) { return false; }, 0, 0},
      {"one at the end", 1000, [](uint64_t i) { return i == 999; }, 1000, 1},
      {"one at 500", 1000, [](uint64_t i) { return i == 500; }, 501, 1},
      {"one first", 300, [](uint64_t i) { return i == 0; }, 1, 1},
      {"ones", 777, [](uint64_t) { return true; }, 1, 1},
      {"alternating", 1000, [](uint64_t i) { return i % 2 == 1; }, 2, 1},
      {"LFSR degree 17", 3000, [&](uint64_t i) { return lfsr[i] != 0; }, 17, -1},
  };
  LINCPLX::BerlekampMassey bm(3000);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    h_.fill(c.m, c.bit);
    const LINCPLX::Profile p = bm.run(BitSpan(h_.sequence), 0, c.m);
    EXPECT_EQ(p.complexity, c.complexity);
    if (c.jumps >= 0) {
      EXPECT_EQ(p.jumps, c.jumps);
    }
    const std::vector<uint8_t> b = bits_of(h_.sequence, 0, c.m);
    EXPECT_EQ(p.jumps, ref::plain_berlekamp_massey(b.data(), c.m).jumps);
  }
}

TEST(BitMatrix, TransposesIn64BitWords) {
  Xoshiro256 rng(8);
  uint64_t rows[64], original[64];
  for (uint64_t& r : rows) r = rng.next();
  std::copy(rows, rows + 64, original);
  transpose64(rows);
  for (int t = 0; t < 64; ++t)
    for (int k = 0; k < 64; ++k)
      ASSERT_EQ((rows[t] >> k) & 1, (original[k] >> t) & 1) << t << " " << k;
}

TEST_F(StructureTests, SlicedBerlekampMasseyEqualsTheBlockAtATimeOne) {
  // Random blocks at lengths around the word sizes and lane counts below, at and of a full
  // word; then lanes of known structure side by side, from complexity 0 to m.
  Xoshiro256 rng(22);
  h_.fill_random(64 * 4096 + 100, rng);
  LINCPLX::BerlekampMassey one(4096);
  SlicedBerlekampMassey sliced(4096);
  const auto expect_same = [&](uint64_t start, int64_t m, int lanes) {
    const BitSpan seq(h_.sequence);
    sliced.run(seq, start, m, lanes);
    for (int k = 0; k < lanes; ++k) {
      const LINCPLX::Profile want = one.run(seq, start + static_cast<uint64_t>(k * m), m);
      ASSERT_EQ(sliced.complexity(k), want.complexity) << m << " lane " << k << " of " << lanes;
      ASSERT_EQ(sliced.jumps(k), want.jumps) << m << " lane " << k << " of " << lanes;
    }
  };
  for (const int64_t m : {1, 2, 3, 31, 63, 64, 65, 127, 200, 1000, 1024, 4096})
    for (const int lanes : {1, 17, 64})
      for (const uint64_t start : {uint64_t{0}, uint64_t{37}}) expect_same(start, m, lanes);

  std::vector<uint8_t> lfsr(1000);
  lfsr[0] = 1;
  for (int t = 17; t < 1000; ++t) lfsr[t] = lfsr[t - 17] ^ lfsr[t - 14];
  const std::function<bool(uint64_t)> kinds[] = {
      [](uint64_t) { return false; },        [](uint64_t i) { return i == 999; },
      [](uint64_t i) { return i == 500; },   [](uint64_t) { return true; },
      [](uint64_t i) { return i % 2 == 1; }, [&](uint64_t i) { return lfsr[i] != 0; },
      [](uint64_t i) { return i % 3 == 0; },
  };
  h_.fill(64 * 1000, [&](uint64_t i) { return kinds[(i / 1000) % std::size(kinds)](i % 1000); });
  expect_same(0, 1000, 64);
}

TEST_F(StructureTests, MomentsAreExactForFairBits) {
  // Mean complexity, mean and variance of the jump count over all 2^M blocks.
  for (int m = 1; m <= 14; ++m) {
    SCOPED_TRACE(m);
    h_.config.lico = {m, 0, 0};
    h_.fill(static_cast<uint32_t>(2 * m), [](uint64_t) { return false; });
    auto test = h_.make<LINCPLX>();
    LINCPLX::BerlekampMassey bm(m);
    double sum_l = 0, sum_j = 0, sum_j2 = 0;
    const double total = std::ldexp(1.0, m);
    for (uint32_t x = 0; x < (1u << m); ++x) {
      h_.fill_words(static_cast<uint32_t>(m), [&](std::size_t) { return x; });
      const LINCPLX::Profile p = bm.run(BitSpan(h_.sequence), 0, m);
      sum_l += static_cast<double>(p.complexity);
      sum_j += static_cast<double>(p.jumps);
      sum_j2 += static_cast<double>(p.jumps * p.jumps);
    }
    EXPECT_NEAR(test->length_mean(), sum_l / total, 1e-12);
    EXPECT_NEAR(test->jump_mean(), sum_j / total, 1e-12);
    EXPECT_NEAR(test->jump_variance(), sum_j2 / total - (sum_j / total) * (sum_j / total), 1e-12);
  }
}

TEST_F(StructureTests, LinearComplexitySetUp) {
  struct Case {
    uint32_t n;
    LinCplxParams prm;
    int64_t m, blocks;
    int g;
    std::string log;
  };
  const Case cases[] = {
      {1000 * 1000, {1000, 0, 0}, 1000, 1000, 6, ""},
      // K = 6: 15 * 2^5 = 480 blocks, the expected count 5 in the smallest of 7 classes.
      {1000 * 1000, {1000, 6, 0}, 1000, 480, 6,
       "Linear complexity test: sequence length truncated to 480000 bits\n\n"},
      // optlen: 1,000,000 is a multiple of 1000, so M = 1000 at once.
      {1000000, {1000, 0, 1}, 1000, 1000, 6, ""},
      // optlen on 2^20: 1024 divides it.
      {1 << 20, {1000, 0, 1}, 1024, 1024, 6, ""},
      // optlen when nothing divides: remainders 4, 15, 9, 19, 3 for M = 21..25 (< 25.2).
      {1000003, {21, 0, 1}, 25, 40000, 12, ""},
      // K = 2 on exactly 30 blocks: no truncation (n = Nmax M), g = 2.
      {30 * 500, {500, 2, 0}, 500, 30, 2, ""},
      // Fewer than 30 blocks: g = 0.
      {29 * 500 + 499, {500, 0, 0}, 500, 29, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.n);
    BatteryHarness h;
    h.config.lico = c.prm;
    h.fill(c.n, [](uint64_t) { return false; });
    auto test = h.make<LINCPLX>();
    EXPECT_EQ(test->status, 0);
    EXPECT_EQ(test->block_length(), c.m);
    EXPECT_EQ(test->block_count(), c.blocks);
    EXPECT_EQ(test->classes(), c.g);
    EXPECT_EQ(h.log.text(), c.log);
  }
  // The first of equal remainders wins: 1000 and 1100 both divide 1,100,000.
  EXPECT_EQ(LINCPLX::optimal_length(1100000, 1000), 1000);
  EXPECT_EQ(LINCPLX::optimal_length(1100000, 1001), 1100);
}

TEST_F(StructureTests, ClassProbabilities) {
  h_.config.lico = {1000, 0, 0};
  h_.fill(1000 * 1000, [](uint64_t) { return false; });
  auto test = h_.make<LINCPLX>();
  EXPECT_EQ(test->class_probabilities(),
            (std::vector<double>{1.0 / 96, 1.0 / 32, 1.0 / 8, 1.0 / 2, 1.0 / 4, 1.0 / 16, 1.0 / 48}));
  for (int blocks : {30, 200, 5000, 100000}) {
    BatteryHarness h;
    h.config.lico = {20, 0, 0};
    h.fill(static_cast<uint32_t>(blocks * 20), [](uint64_t) { return false; });
    auto t = h.make<LINCPLX>();
    double sum = 0;
    for (double p : t->class_probabilities()) sum += p;
    EXPECT_NEAR(sum, 1.0, 1e-15) << t->classes();
  }
}

TEST_F(StructureTests, ClassesFollowNistThresholds) {
  // With the exact mean, T is an integer (up to 2^-M terms), so every class boundary of NIST's
  // thresholds -2.5 .. 2.5 is met exactly; both parities of M.
  for (int m : {1000, 1001}) {
    h_.config.lico = {m, 0, 0};
    h_.fill(static_cast<uint32_t>(1000 * m), [](uint64_t) { return false; });
    auto test = h_.make<LINCPLX>();
    ASSERT_EQ(test->classes(), 6);
    for (int64_t l = m / 2 - 6; l <= m / 2 + 6; ++l) {
      const double mu = m / 2.0 + (9.0 + ((m + 1) % 2 == 0 ? 1 : -1)) / 36.0;
      const double t = (m % 2 == 0 ? 1 : -1) * (static_cast<double>(l) - mu) + 2.0 / 9.0;
      const int want = t <= -2.5 ? 0 : t <= -1.5 ? 1 : t <= -0.5 ? 2 : t <= 0.5 ? 3
                     : t <= 1.5 ? 4 : t <= 2.5 ? 5 : 6;
      EXPECT_EQ(test->class_of(l), want) << m << " L=" << l;
    }
  }
}

TEST_F(StructureTests, LinearComplexityEqualsNistOnFixedInputs) {
  Xoshiro256 rng(17);
  for (int kind = 0; kind < 3; ++kind) {
    for (int m : {500, 501}) {
      SCOPED_TRACE("kind " + std::to_string(kind) + " M " + std::to_string(m));
      const uint32_t n = static_cast<uint32_t>(500 * m + 13);
      if (kind == 0) h_.fill_random(n, rng);
      if (kind == 1) h_.fill_biased(n, 0.52, rng);
      if (kind == 2) {
        // A random run with every 7th block a short LFSR: complexity far below M / 2.
        const std::vector<uint8_t> noise = battery_test::random_bits(n, rng);
        h_.fill(n, [&](uint64_t i) {
          const uint64_t b = i / m, j = i % m;
          return b % 7 == 0 ? ((j * 0x9E37u) >> 3) % 3 == 0 : noise[i] != 0;
        });
      }
      h_.config.lico = {m, 0, 0};
      auto test = h_.make<LINCPLX>();
      const ResultList r = h_.run(*test);
      ASSERT_EQ(r.labels, (std::vector<std::string>{ref::label_of("LCjmp_%d_%d", m, 500),
                                                    ref::label_of("LClen_%d_%d", m, 6)}));
      EXPECT_NEAR(r.pvalues[1], ref::nist_linear_complexity_pvalue(h_.sequence, m, 500), 1e-13);
      EXPECT_NEAR(r.pvalues[0],
                  ref::plain_jump_pvalue(h_.sequence, m, 500, test->jump_mean(), test->jump_variance()),
                  1e-13);
    }
  }
}

TEST_F(StructureTests, FewBlocksGiveOnlyTheJumpStatistic) {
  Xoshiro256 rng(3);
  h_.fill_random(29 * 200, rng);
  h_.config.lico = {200, 0, 0};
  EXPECT_EQ(h_.run<LINCPLX>().labels, std::vector<std::string>{"LCjmp_200_29"});
}

TEST_F(StructureTests, LinearComplexityCatchesLowComplexity) {
  // xorshift32's stream has linear complexity at most 32 * 32 = 1024: blocks of 4000 bits
  // sit far below 2000.
  uint32_t x = 2463534242u;
  h_.fill_words(4000 * 60, [&](std::size_t) { return xorshift32(x); });
  h_.config.lico = {4000, 0, 0};
  const ResultList r = h_.run<LINCPLX>();
  EXPECT_TRUE(rejects(pvalue_of(r, "LClen_4000_2")));
  EXPECT_TRUE(rejects(pvalue_of(r, "LCjmp_4000_60")));
}

TEST_F(StructureTests, LinearComplexityCatchesTheMersenneTwister) {
  // Each bit position of MT19937's outputs is a sequence of linear complexity 19937, so blocks
  // of 40000 bits of one bit per output sit at L = 19937 instead of about 20000. (The stream of
  // whole 32-bit outputs interleaves 32 such sequences; its complexity is up to 32 x 19937.)
  if (kSanitized) GTEST_SKIP() << "about 0.5 s in a release build; too slow under a sanitizer";
  ref::Mt19937 mt(5489);
  EXPECT_EQ(mt.next(), 3499211612u);   // the published first output for the default seed
  const auto top_bits = [&](std::size_t) {
    uint32_t w = 0;
    for (int j = 0; j < 32; ++j) w |= (mt.next() >> 31) << j;
    return w;
  };
  h_.fill_words(1600000, top_bits);
  h_.config.lico = {40000, 0, 0};
  const ResultList r = h_.run<LINCPLX>();
  ASSERT_EQ(r.labels, (std::vector<std::string>{"LCjmp_40000_40", "LClen_40000_2"}));
  EXPECT_TRUE(rejects(r.pvalues[1]));
  // Below 2 x 19937 bits the complexity looks random.
  h_.config.lico = {20000, 0, 0};
  EXPECT_GT(pvalue_of(h_.run<LINCPLX>(), "LClen_20000_2"), 1e-4);
}

// ---- Maurer ------------------------------------------------------------------------------------

TEST_F(StructureTests, MaurerLowersItsLargestBlockSize) {
  // L = 7 needs floor(n / 7) >= 43 * 128 = 5504 blocks.
  struct Case {
    uint32_t n;
    RangeParams prm;
    int smax;
  };
  const Case cases[] = {
      {7 * 5504, {2, 7, 1}, 7},
      {7 * 5504 - 1, {2, 7, 1}, 6},
      {1 << 20, {2, 16, -1}, 15},          // L = 16 fails: 2, 4, 8 stay
      {1 << 20, {2, 16, 1}, 11},           // with step 1, L = 12 is the first to fail
      {100, {2, 16, 1}, 1},                // not even L = 2
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.n);
    BatteryHarness h;
    h.config.maurer = c.prm;
    h.fill(c.n, [](uint64_t) { return false; });
    EXPECT_EQ(h.make<MAURER>()->smax_in_use(), c.smax);
  }
}

TEST_F(StructureTests, MaurerEqualsThePlainReference) {
  Xoshiro256 rng(9);
  const std::vector<uint8_t> period = battery_test::random_bits(4099, rng);
  for (int kind = 0; kind < 3; ++kind) {
    const uint32_t n = 400009;
    if (kind == 0) h_.fill_random(n, rng);
    if (kind == 1) h_.fill_biased(n, 0.53, rng);
    if (kind == 2) h_.fill(n, [&](uint64_t i) { return period[i % 4099] != 0; });
    h_.config.maurer = {2, 16, 1};
    const ResultList got = h_.run<MAURER>();
    ResultList want;
    for (int l = 2; l <= 16; ++l) {
      if (static_cast<int64_t>(n / l) < 43 * (int64_t{1} << l)) break;
      const MAURER::Constants& c = MAURER::constants(l);
      want.add(ref::label_of("Maurer %d", l, 0),
               ref::reference_maurer(h_.sequence, l, c.expected, c.variance, c.d, c.e));
    }
    SCOPED_TRACE(kind);
    EXPECT_EQ(got.size(), 8u);   // L = 2..9 at n = 400009
    expect_identical(got, want);
  }
}

TEST_F(StructureTests, MaurerOnACounterHasEveryDistance2ToTheL) {
  // Blocks 0, 1, ..., 15, 0, 1, ...: every distance is 16, f = 4, Q = 160, and the shortest
  // sequence the set-up accepts leaves K = 33 * 16 blocks for the test.
  const int l = 4;
  const uint32_t blocks = 43 * 16;
  h_.fill(blocks * l, [](uint64_t i) { return (((i / 4) % 16) >> (3 - i % 4)) & 1; });
  h_.config.maurer = {4, 4, 1};
  const ResultList r = h_.run<MAURER>();
  ASSERT_EQ(r.labels, std::vector<std::string>{"Maurer 4"});
  const MAURER::Constants& c = MAURER::constants(l);
  const double k = blocks - 160;
  const double sigma = std::sqrt((c.d + c.e * 16 / k) * c.variance / k);
  const double want = std::erfc(std::abs(4.0 - c.expected) / sigma / std::sqrt(2.0));
  EXPECT_GT(want, 1e-100);
  EXPECT_NEAR(r.pvalues[0], want, 1e-9 * want);
}

TEST_F(StructureTests, MaurerIsShortWhenAValueIsMissing) {
  // Zeros: only value 0 occurs; the initialisation runs into the last block.
  h_.fill(1 << 16, [](uint64_t) { return false; });
  h_.config.maurer = {2, 8, 1};
  ResultList r = h_.run<MAURER>();
  ASSERT_EQ(r.size(), 6u);   // L = 8 needs 11008 blocks: L = 2..7
  for (double p : r.pvalues) EXPECT_EQ(p, kShortMarker);
  // Random 3-bit blocks with value 7 only in the very last block: short.
  Xoshiro256 rng(1);
  const uint32_t nb = 43 * 8 + 5;
  std::vector<uint32_t> values(nb);
  for (auto& v : values) v = static_cast<uint32_t>(rng.next() % 7);
  values[nb - 1] = 7;
  h_.fill(nb * 3, [&](uint64_t i) { return (values[i / 3] >> (2 - i % 3)) & 1; });
  h_.config.maurer = {3, 3, 1};
  EXPECT_EQ(h_.run<MAURER>().pvalues, std::vector<double>{kShortMarker});
  // Every value early: a p-value.
  for (uint32_t i = 0; i < 8; ++i) values[i] = i;
  h_.fill(nb * 3, [&](uint64_t i) { return (values[i / 3] >> (2 - i % 3)) & 1; });
  EXPECT_GE(h_.run<MAURER>().pvalues.at(0), 0.0);
}

TEST_F(StructureTests, MaurerCatchesABiasedSource) {
  // Ones with probability 0.55 lower the entropy of 8-bit blocks by about 0.06 bits: repeated
  // values come back sooner than E_8 allows.
  Xoshiro256 rng(6);
  h_.fill_biased(1 << 20, 0.55, rng);
  h_.config.maurer = {2, 16, -1};
  EXPECT_TRUE(rejects(pvalue_of(h_.run<MAURER>(), "Maurer 8")));
}

// ---- Uniform p-values on a strong generator ----------------------------------------------------

TEST_F(StructureTests, PvaluesAreUniformOnAStrongGenerator) {
  const int sequences = kSanitized ? 30 : 150;
  constexpr uint32_t kBits = 1 << 18;
  Xoshiro256 rng(20241215);
  h_.fill_random(kBits, rng);
  h_.config.rank = {8, 32, -1, -1, 1, 1, 1};
  h_.config.lico = {500, 0, 0};
  h_.config.maurer = {2, 8, 1};
  auto rank = h_.make<RANK>();
  auto lico = h_.make<LINCPLX>();
  auto maurer = h_.make<MAURER>();
  const auto samples = h_.sample_pvalues({rank.get(), lico.get(), maurer.get()}, sequences, kBits, rng);
  // Rank: 3 rows x 3 column counts; Linear complexity: 2; Maurer: L = 2..8.
  EXPECT_EQ(samples.size(), 9u + 2u + 7u);
  expect_uniform(samples, sequences);
}

}  // namespace
}  // namespace zorvalin
