// Collision: the limits file (block choice, narrowing, the committed file's shape), the counting
// against a plain reference, the occupancy law against enumeration and an untrimmed long-double
// recurrence, the normal branch against closed-form moments, the edge cases of set-up and run
// time, and p-values that stay uniform on a strong source.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "battery/collision.h"
#include "battery/data_files.h"
#include "stats/goodness_of_fit.h"
#include "stats/tail_functions.h"
#include "tests/battery/battery_fixture.h"
#include "tests/battery/collision_references.h"
#include "tests/test_directory.h"

namespace zorvalin {
namespace {

using namespace battery_test;

const std::filesystem::path kProgramDir = ZORVALIN_PROGRAM_DIR;

std::filesystem::path write_limits(const std::string& text) {
  const std::filesystem::path dir = testing::fresh_test_directory("collision");
  std::ofstream(dir / COLLISION::kLimitsName) << text;
  return dir;
}

class Collision : public ::testing::Test {
 protected:
  std::unique_ptr<COLLISION> make(const std::filesystem::path& dir, RangeParams r, int sequences) {
    h_.config.collision = r;
    h_.config.seq_count = sequences;
    TestEnvironment env = h_.environment();
    env.program_dir = dir;
    env.warning_box = [this](const std::string& caption, const std::string& text) {
      boxes_.push_back(caption + "|" + text);
    };
    auto test = std::make_unique<COLLISION>(env);
    test->attach(0, h_.results, h_.start_event, h_.done_event);
    return test;
  }
  BatteryHarness h_;
  std::vector<std::string> boxes_;
};

TEST(CollisionLimitsFile, TheFirstBlockServingNIsUsedAlone) {
  const auto dir = write_limits(
      "10\n 4 8\t16\n 5 20\t40\n#\n"
      "100 sequences\n 5 30\t60\n 7 50\t90\n#\n");
  const auto path = dir / COLLISION::kLimitsName;
  const auto small = read_collision_limits(path, 10);
  ASSERT_TRUE(small);
  EXPECT_EQ(small->largest_count, 10);
  EXPECT_EQ(small->smallest_s, 4);
  EXPECT_EQ(small->largest_s, 5);
  EXPECT_EQ(small->min_balls[5], 20);
  EXPECT_EQ(small->max_balls[5], 40);
  const auto large = read_collision_limits(path, 11);
  ASSERT_TRUE(large);
  EXPECT_EQ(large->largest_count, 100);
  EXPECT_EQ(large->min_balls[5], 30);
  EXPECT_EQ(large->max_balls[7], 90);
  EXPECT_FALSE(large->has(4));   // listed only by the earlier block
  EXPECT_FALSE(large->has(6));
  EXPECT_EQ(large->smallest_s, 5);
  EXPECT_FALSE(read_collision_limits(path, 101));
  EXPECT_FALSE(read_collision_limits(dir / "missing.txt", 1));
}

TEST(CollisionLimitsFile, TheCommittedFileServesEveryNWithContiguousSizes) {
  const auto path = kProgramDir / COLLISION::kLimitsName;
  // The parameter check's reading of the file agrees with the test's.
  EXPECT_EQ(collision_limit_for(path, 9999), 9999);
  int previous_count = 0;
  for (int n : {1, 10, 11, 30, 100, 300, 1000, 3000, 9999}) {
    SCOPED_TRACE(n);
    const auto limits = read_collision_limits(path, n);
    ASSERT_TRUE(limits);
    EXPECT_EQ(*collision_limit_for(path, n), limits->largest_count);
    EXPECT_GE(limits->largest_count, previous_count);
    previous_count = limits->largest_count;
    ASSERT_GT(limits->smallest_s, 0);
    for (int s = limits->smallest_s; s <= limits->largest_s; ++s) {
      EXPECT_TRUE(limits->has(s)) << s;
      EXPECT_GE(limits->min_balls[s], 2) << s;
      EXPECT_GE(limits->max_balls[s], limits->min_balls[s]) << s;
    }
    EXPECT_GE(limits->largest_s, 29);
  }
  EXPECT_FALSE(read_collision_limits(path, 10000));
}

TEST(CollisionCount, EqualsThePlainReference) {
  Xoshiro256 rng(7);
  BatteryHarness h;
  h.fill_random(1 << 20, rng);
  MsbFirstBits bits;
  bits.assign(BitSpan(h.sequence));
  std::vector<uint64_t> seen(std::size_t{1} << 21, 0);   // 2^27 bits
  struct Case {
    int s;
    int64_t m;
  };
  // Small sets cleared whole, large ones by revisiting the numbers; m up to the last number.
  for (const Case c : {Case{1, 100}, Case{3, 1000}, Case{8, 4000}, Case{13, 80000}, Case{20, 50000},
                       Case{27, 38836}, Case{16, 65536}}) {
    SCOPED_TRACE(c.s);
    const int64_t want = collision_reference::collisions(h.sequence, c.s, c.m);
    EXPECT_EQ(COLLISION::count_collisions(bits, c.s, c.m, seen), want);
    EXPECT_EQ(COLLISION::count_collisions(bits, c.s, c.m, seen), want);   // left clear
  }
  for (uint64_t w : seen) ASSERT_EQ(w, 0u);
}

TEST(CollisionOccupancy, EqualsTheEnumerationOfEveryOutcome) {
  struct Case {
    int d, m;
  };
  for (const Case c : {Case{2, 1}, Case{2, 5}, Case{4, 7}, Case{8, 6}, Case{16, 4}}) {
    SCOPED_TRACE(::testing::Message() << c.d << " urns, " << c.m << " balls");
    const std::vector<double> want = collision_reference::occupancy_by_enumeration(c.d, c.m);
    OccupancyDistribution dist;
    dist.start(c.d, c.m);
    dist.grow_to(c.m);
    for (int j = 0; j <= c.m; ++j) EXPECT_NEAR(dist.probability(j), want[j], 1e-15) << j;
  }
}

TEST(CollisionOccupancy, TrimmedLawEqualsTheUntrimmedOne) {
  // 1024 urns, 1500 balls: every p-value of the trimmed law within 1e-12 of the full one.
  const int64_t m = 1500;
  const std::vector<long double> full = collision_reference::occupancy_untrimmed(1024.0L, m);
  OccupancyDistribution dist;
  dist.start(1024.0, m);
  dist.grow_to(m);
  EXPECT_GT(dist.j0(), 1);       // both ends were trimmed
  EXPECT_LT(dist.j1(), 1024);
  long double tail = 0;
  for (int64_t j = m; j >= 0; --j) {
    tail += full[j];
    ASSERT_NEAR(dist.upper_tail(j), static_cast<double>(tail), 1e-12) << j;
  }
}

TEST(CollisionNormal, UsesTheExactMomentsOfTheCount) {
  // Against the closed form in long double, and against the moments of the exact law.
  struct Case {
    int s;
    int64_t m;
  };
  for (const Case c : {Case{24, int64_t{1} << 20}, Case{31, int64_t{1} << 22}, Case{18, 600000}}) {
    long double mean = 0, variance = 0;
    const double d = std::ldexp(1.0, c.s);
    collision_reference::collision_moments(d, c.m, mean, variance);
    for (double z : {-2.5, 0.0, 1.0}) {
      const auto cnt = static_cast<int64_t>(std::llround(static_cast<double>(mean + z * std::sqrt(variance))));
      const double want = normal_cdf(static_cast<double>((cnt - mean) / std::sqrt(variance)));
      EXPECT_NEAR(collision_normal_pvalue(d, c.m, cnt), want, 1e-9 * want) << c.s << " " << z;
    }
  }
  // The moments of the exact law for 2^10 urns and 2^11 balls.
  const int64_t m = 2048;
  const std::vector<long double> law = collision_reference::occupancy_untrimmed(1024.0L, m);
  long double mean = 0, square = 0;
  for (int64_t j = 0; j <= m; ++j) {
    mean += (m - j) * law[j];
    square += static_cast<long double>(m - j) * (m - j) * law[j];
  }
  long double closed_mean = 0, closed_variance = 0;
  collision_reference::collision_moments(1024.0L, m, closed_mean, closed_variance);
  EXPECT_NEAR(static_cast<double>(mean), static_cast<double>(closed_mean), 1e-9);
  EXPECT_NEAR(static_cast<double>(square - mean * mean), static_cast<double>(closed_variance), 1e-7);
}

TEST(CollisionNormal, TheBranchRule) {
  EXPECT_NEAR(collision_normal_threshold(20), 18.98, 0.01);
  EXPECT_NEAR(collision_normal_threshold(24), 19.77, 0.01);
  EXPECT_FALSE(collision_uses_normal(20, 1 << 14));
  EXPECT_TRUE(collision_uses_normal(24, 1 << 20));
  EXPECT_FALSE(collision_uses_normal(17, int64_t{1} << 24));   // never at 17 bits or fewer
  EXPECT_FALSE(collision_uses_normal(24, 1 << 19));
}

TEST_F(Collision, AllDifferentNumbersGiveTheProbabilityOfNoCollision) {
  // The numbers 0, 1, ..., 15 of 8 bits: c = 0 and p = P(16 occupied) = prod (1 - i/256).
  const auto dir = write_limits("10\n 8 16\t16\n#\n");
  h_.fill(128, [](uint64_t i) { return (((i / 8) >> (7 - i % 8)) & 1) != 0; });
  auto test = make(dir, {1, 31, 1}, 5);
  ASSERT_EQ(test->status, 0);
  const ResultList r = h_.run(*test);
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r.labels[0], "Collision 8_4.0");
  double want = 1;
  for (int i = 0; i < 16; ++i) want *= 1.0 - i / 256.0;
  EXPECT_NEAR(r.pvalues[0], want, 1e-15);
}

TEST_F(Collision, ExactBranchAtTwentyBits) {
  // s = 20 with m = 2^14: the exact law, against the untrimmed long-double recurrence.
  const auto dir = write_limits("10\n20 16384\t16384\n#\n");
  Xoshiro256 rng(20);
  h_.fill_random(20 * 16384 + 7, rng);
  auto test = make(dir, {20, 20, 1}, 1);
  ASSERT_EQ(test->status, 0);
  const ResultList r = h_.run(*test);
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r.labels[0], "Collision 20_14.0");
  const int64_t c = collision_reference::collisions(h_.sequence, 20, 16384);
  const std::vector<long double> law = collision_reference::occupancy_untrimmed(1048576.0L, 16384);
  long double want = 0;
  for (int64_t j = 16384 - c; j <= 16384; ++j) want += law[j];
  EXPECT_NEAR(r.pvalues[0], static_cast<double>(want), 1e-12);
}

TEST_F(Collision, NormalBranchAtTwentyFourBits) {
  const auto dir = write_limits("10\n24 1048576\t1048576\n#\n");
  Xoshiro256 rng(24);
  h_.fill_random(24 << 20, rng);
  auto test = make(dir, {24, 24, 1}, 1);
  const ResultList r = h_.run(*test);
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r.labels[0], "Collision 24_20.0");
  const int64_t c = collision_reference::collisions(h_.sequence, 24, 1 << 20);
  EXPECT_EQ(r.pvalues[0], collision_normal_pvalue(std::ldexp(1.0, 24), 1 << 20, c));
}

TEST_F(Collision, SetUpNarrowsTheRangeAndSkipsShortSizes) {
  const auto dir = write_limits("10\n 2 4\t4\n#\n100\n 6 64\t100\n 8 200\t500\n16 70000\t90000\n#\n");
  Xoshiro256 rng(3);
  h_.fill_random(8 * 500 + 16 * 1000, rng);   // 16 bits has 1250 numbers, below its 70000
  auto test = make(dir, {1, 31, -1}, 50);
  ASSERT_EQ(test->status, 0);
  EXPECT_EQ(h_.config.collision.smin, 6);   // stored back into the run's configuration
  EXPECT_EQ(h_.config.collision.smax, 16);
  EXPECT_EQ(test->smin(), 6);
  // From 6 by doubling: 6, 12 (not in the block), 24 (beyond 16).
  const ResultList r = h_.run(*test);
  EXPECT_EQ(r.labels, (std::vector<std::string>{"Collision 6_6.6"}));   // m = 100
  auto stepped = make(dir, {8, 16, 8}, 50);
  // 8 bits: m = min(500, 2500); 16 bits: 1250 numbers, fewer than 70000.
  EXPECT_EQ(h_.run(*stepped).labels, (std::vector<std::string>{"Collision 8_9.0"}));
  EXPECT_TRUE(boxes_.empty());
}

TEST_F(Collision, NoSizeWithEnoughNumbersDisablesTheTest) {
  const auto dir = write_limits("10\n 8 200\t500\n16 70000\t90000\n#\n");
  Xoshiro256 rng(4);
  h_.fill_random(8 * 199 + 7, rng);
  auto test = make(dir, {1, 31, 1}, 10);
  EXPECT_EQ(test->status, 1);
  EXPECT_EQ(boxes_, (std::vector<std::string>{
                        "Zorvalin - COLLISION test ERROR|Sequence too short.\nThe test will be disabled."}));
  // The log names the shortest length that serves: 200 numbers of 8 bits.
  EXPECT_NE(h_.log.text().find("the test needs at least 1600 bits in 'Seq. len.' (numbers of 8 bits)"),
            std::string::npos)
      << h_.log.text();
  // A missing file, or no block for N, disables it too.
  EXPECT_EQ(make(dir / "elsewhere", {1, 31, 1}, 10)->status, 1);
  EXPECT_EQ(make(dir, {1, 31, 1}, 11)->status, 1);
}

TEST_F(Collision, DetectsRepeatsAndTheirAbsence) {
  // A period of 32 numbers: far too many collisions. A counter: none at all.
  const auto dir = write_limits("10\n12 2000\t2000\n#\n");
  h_.fill(12 * 2000, [](uint64_t i) { return ((i / 12 % 32 * 97) >> (11 - i % 12)) & 1; });
  auto test = make(dir, {12, 12, 1}, 1);
  EXPECT_GT(h_.run(*test).pvalues[0], 1 - 1e-12);
  h_.fill(12 * 2000, [](uint64_t i) { return ((i / 12) >> (11 - i % 12)) & 1; });
  EXPECT_LT(h_.run(*test).pvalues[0], 1e-12);
}

TEST_F(Collision, CommittedLimitsKeepTheSecondLevelAtItsRateForTenSequences) {
  // Ten sequences, the fewest balls the file allows for each s of the first block: the KS and
  // AD p-values of ten p-values, over 1000 runs with balls drawn from a strong source and
  // counted directly, reject at 1 % no more often than the design's 1.5 % allows for (plus three
  // standard errors of the estimate).
  const auto limits = read_collision_limits(kProgramDir / COLLISION::kLimitsName, 10);
  ASSERT_TRUE(limits);
  auto test = make(kProgramDir, {1, 31, 1}, 10);
  Xoshiro256 rng(1010);
  std::vector<uint8_t> seen;
  for (int s = limits->smallest_s; s <= std::min(limits->largest_s, 14); ++s) {
    const int64_t m = limits->min_balls[s];
    seen.assign(std::size_t{1} << s, 0);
    int ks_rejected = 0, ad_rejected = 0;
    const int runs = 1000;
    for (int r = 0; r < runs; ++r) {
      std::vector<double> p(10);
      for (double& v : p) {
        std::fill(seen.begin(), seen.end(), 0);
        int64_t c = 0;
        for (int64_t i = 0; i < m; ++i) c += std::exchange(seen[rng.next() >> (64 - s)], 1);
        v = test->collision_pvalue(s, std::ldexp(1.0, s), m, c);
      }
      sort_ascending(p);
      ks_rejected += ks_uniform_pvalue(p) < 0.01;
      ad_rejected += ad_uniform_pvalue(p) < 0.01;
    }
    EXPECT_LE(ks_rejected, 27) << s;
    EXPECT_LE(ad_rejected, 27) << s;
  }
}

TEST_F(Collision, PvaluesOfAStrongSourceAreUniform) {
  // The committed limits at N = 300 on 1 Mbit (s = 14 to 19): every sub-test's KS and AD
  // p-values.
  Xoshiro256 rng(99);
  h_.config.seq_length = 1 << 20;
  auto test = make(kProgramDir, {1, 31, 1}, 300);
  ASSERT_EQ(test->status, 0);
  const auto samples = h_.sample_pvalues({test.get()}, 300, 1 << 20, rng);
  ASSERT_EQ(samples.size(), 6u);
  for (auto [label, pvalues] : samples) {
    ASSERT_EQ(pvalues.size(), 300u) << label;
    sort_ascending(pvalues);
    EXPECT_GT(ks_uniform_pvalue(pvalues), 1e-4) << label;
    EXPECT_GT(ad_uniform_pvalue(pvalues), 1e-4) << label;
  }
}

}  // namespace
}  // namespace zorvalin
