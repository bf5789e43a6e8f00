// AQL: the corridor, the exit distribution (a closed form for B = 1, total probability one, the
// plain dynamic programme with full arrays), the default sweep and its feasibility, the k = 1
// corridor, agreement with a plain bit-by-bit implementation, stable labels, rejection of biased
// and periodic input and uniform p-values.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <map>
#include <numeric>
#include <string>
#include <vector>

#include "battery/entropy_tests.h"
#include "stats/tail_functions.h"
#include "tests/battery/battery_fixture.h"
#include "tests/battery/entropy_references.h"

namespace zorvalin {
namespace {

using namespace battery_test;

std::vector<double> exit_distribution(int s, uint64_t b) {
  std::vector<double> p(b + 1);
  AQL::exit_distribution(s, b, p.data());
  return p;
}

class Aql : public ::testing::Test {
 protected:
  void SetUp() override { h_.config.aql = {9, 9, 1, 1, 100, 5}; }
  BatteryHarness h_;
};

// ---- Corridor and exit distribution ------------------------------------------------------------

TEST_F(Aql, CorridorBounds) {
  struct Case {
    uint64_t k;
    int64_t lo, hi;
  };
  const Case cases[] = {
      {1, -1, 1},   {2, -1, 1},   {3, -1, 2},   {22, -1, 2},  {23, 0, 2},
      {48, 1, 3},   {512, 19, 22}, {1024, 39, 42},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(AQL::corridor_low(c.k), c.lo) << c.k;
    EXPECT_EQ(AQL::corridor_high(c.k), c.hi) << c.k;
  }
  EXPECT_EQ(AQL::top(9), 22u);
  // The corridor is never more than four counts wide, which the dynamic programme relies on.
  for (uint64_t k = 1; k <= (uint64_t{1} << 20); ++k)
    ASSERT_LE(AQL::corridor_high(k) - AQL::corridor_low(k), 3) << k;
}

TEST_F(Aql, ExitDistributionOfOneValueInClosedForm) {
  // One value v: v = 0, 1 stop at the top at once (hi_1 = hi_2 = 1); v = 2..22 keep the count at
  // 1 until lo reaches 1 at k = 48; v >= 23 leave the count 0 when lo reaches 0 at k = 23.
  for (int s : {6, 9, 12}) {
    const double k = std::ldexp(1.0, s);
    const std::vector<double> p = exit_distribution(s, 1);
    EXPECT_NEAR(p[0], (k - 23) / k, 1e-15) << s;
    EXPECT_NEAR(p[1], 23 / k, 1e-15) << s;
  }
}

TEST_F(Aql, ExitDistributionEqualsThePlainProgrammeAndSumsToOne) {
  for (int s : {1, 2, 3, 5, 9, 11}) {
    const uint64_t h = AQL::top(s);
    for (uint64_t b = 1; b <= h; ++b) {
      SCOPED_TRACE(std::to_string(s) + " " + std::to_string(b));
      const std::vector<double> got = exit_distribution(s, b);
      EXPECT_EQ(got, entropy_reference::aql_exit_distribution(s, static_cast<int64_t>(b)));
      // The early stop moves less than 1e-7 (what is left goes to B).
      EXPECT_NEAR(std::accumulate(got.begin(), got.end(), 0.0), 1.0, 2e-7);
    }
  }
}

// ---- Sweep, feasibility, labels ---------------------------------------------------------------

TEST_F(Aql, DefaultSweepStopsAtHAndSkipsInfeasibleSizes) {
  // S = 9: H = 22; M = 1, 6, 11, 16, 21 give B = M, M = 26 gives B = 22 and ends the M loop.
  // B = 1, 6 and 11 put P[0] at 0.6 or above and append nothing.
  for (uint64_t b : {1u, 6u, 11u}) EXPECT_GE(exit_distribution(9, b)[0], 0.6) << b;
  for (uint64_t b : {16u, 21u, 22u}) EXPECT_LT(exit_distribution(9, b)[0], 0.6) << b;
  Xoshiro256 rng(3);
  h_.fill_random(1 << 20, rng);
  const ResultList r = h_.run<AQL>();
  std::vector<std::string> sizes;
  for (const std::string& label : r.labels) sizes.push_back(label.substr(0, label.rfind(' ')));
  EXPECT_EQ(sizes, (std::vector<std::string>{"AQL 9_16", "AQL 9_21", "AQL 9_22"}));
  expect_identical(r, entropy_reference::aql(h_.sequence, h_.config.aql));
  // A sequence too short for two cells of trials appends nothing.
  h_.fill_random(500, rng);
  EXPECT_EQ(h_.run<AQL>().size(), 0u);
}

TEST_F(Aql, AgreesWithThePlainImplementation) {
  struct Source {
    const char* name;
    std::function<bool(uint64_t)> bit;
  };
  Xoshiro256 rng(19);
  std::vector<uint8_t> period(4099);
  for (auto& b : period) b = rng.next() & 1;
  const Source sources[] = {
      {"random", [&](uint64_t) { return (rng.next() & 1) != 0; }},
      {"biased 0.55", [&](uint64_t) { return rng.uniform() < 0.55; }},
      {"period 4099", [&](uint64_t i) { return period[i % period.size()] != 0; }},
  };
  const AqlParams params[] = {
      {9, 9, 1, 1, 100, 5}, {3, 12, 3, 2, 60, -1}, {1, 2, 1, 1, 5, 1}, {10, 10, 1, 40, 45, 1},
  };
  for (const Source& s : sources) {
    SCOPED_TRACE(s.name);
    h_.fill(200003, s.bit);
    for (const AqlParams& prm : params) {
      h_.config.aql = prm;
      const ResultList got = h_.run<AQL>();
      expect_identical(got, entropy_reference::aql(h_.sequence, prm));
      if (std::string(s.name) == "random") {
        EXPECT_FALSE(got.labels.empty());
      }
    }
  }
}

TEST_F(Aql, CollectingValueZeroStopsTheScanAtOnce) {
  // 9-bit numbers 0, 32, 64, ..., 480 over and over: every trial of B = 16 collects value 0 and
  // stops at k = 1 with the count 1 (hi_1 = 1), which the exit distribution gives only
  // P[1] = 16/512 of the trials.
  h_.config.aql = {9, 9, 1, 16, 16, 1};
  h_.fill(9 * 16 * 2000, [](uint64_t i) {
    const uint64_t value = 32 * ((i / 9) % 16);
    return ((value >> (8 - i % 9)) & 1) != 0;
  });
  const ResultList r = h_.run<AQL>();
  expect_identical(r, entropy_reference::aql(h_.sequence, h_.config.aql));
  ASSERT_EQ(r.size(), 1u);
  EXPECT_TRUE(rejects(r.pvalues[0]));
  uint64_t trials = 0;
  const std::vector<uint64_t> d = entropy_reference::aql_trials(h_.sequence, 9, 16, trials);
  EXPECT_EQ(d[1], trials);
}

TEST_F(Aql, LabelsAreTheSameForEverySequence) {
  // Cells formed from each sequence's own trial count T would change now and then (2 of 300
  // sequences of 3,000,000 bits with S = 4..12 by 2, M = 1..100); formed from the expected
  // count they cannot.
  EXPECT_NEAR(AQL::expected_trials(999001, 9, 1), 111000.0, 1e-9);   // one read per trial
  EXPECT_NEAR(AQL::expected_trials(1001, 1, 2), 1000.0 / 3, 1e-12);   // K = 2: 1 + 2 reads
  Xoshiro256 rng(11);
  h_.config.aql = {4, 12, 2, 1, 100, 1};
  h_.fill_random(1 << 19, rng);
  auto aql = h_.make<AQL>();
  const std::vector<std::string> first = h_.run(*aql).labels;
  ASSERT_GT(first.size(), 20u);
  for (int s = 0; s < 20; ++s) {
    h_.fill_random(1 << 19, rng);
    const ResultList r = h_.run(*aql);
    EXPECT_EQ(r.labels, first);
    for (double p : r.pvalues) EXPECT_GE(p, 0.0);
  }
}

// ---- Defective sources and uniformity -----------------------------------------------------------

TEST_F(Aql, BiasedAndPeriodicSequencesAreRejected) {
  Xoshiro256 rng(6);
  h_.fill_biased(1 << 20, 0.52, rng);
  EXPECT_TRUE(rejects(smallest(h_.run<AQL>())));
  std::vector<uint8_t> period(9 * 600 + 1);
  for (auto& b : period) b = rng.next() & 1;
  h_.fill(1 << 20, [&](uint64_t i) { return period[i % period.size()] != 0; });
  EXPECT_TRUE(rejects(smallest(h_.run<AQL>())));
}

TEST_F(Aql, PvaluesAreUniformOnAStrongGenerator) {
  constexpr int kSequences = 200;
  Xoshiro256 rng(20240614);
  h_.fill_random(1 << 18, rng);
  auto aql = h_.make<AQL>();
  const auto samples = h_.sample_pvalues({aql.get()}, kSequences, 1 << 18, rng);
  EXPECT_EQ(samples.size(), 3u);
  expect_uniform(samples, kSequences);
}

}  // namespace
}  // namespace zorvalin
