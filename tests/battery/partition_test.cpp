// Partition: the table (its check, layout and coverage; exact Stirling-number values for small
// s and k; the mean and second factorial moment of the empty values for large s; the tool
// rewrites the same bytes), the set-up (which (s, k) run, the knum and smax rules, too short a
// sequence, a missing or damaged table), the worker computation against a plain reference and
// hand-computed cells, uniform p-values on a strong source and rejection of a short period.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "battery/bit_access.h"
#include "battery/worker_tests.h"
#include "stats/exact_law.h"
#include "battery/data_files.h"
#include "engine/validation.h"
#include "stats/tail_functions.h"
#include "tests/battery/battery_fixture.h"
#include "tests/battery/worker_references.h"
#include "tests/test_directory.h"

namespace zorvalin {
namespace {

using namespace battery_test;

const std::filesystem::path kProgramDir = ZORVALIN_PROGRAM_DIR;
const std::filesystem::path kTable = kProgramDir / PARTITION::kTableName;

struct Record {
  int s = 0, k = 0, lo = 0, hi = 0;
  std::vector<double> p;
};

std::vector<unsigned char> file_bytes(const std::filesystem::path& path) {
  std::vector<unsigned char> bytes(std::filesystem::file_size(path));
  std::ifstream(path, std::ios::binary)
      .read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return bytes;
}

// Every record of the table, read here independently of the test class.
const std::vector<Record>& table() {
  static const std::vector<Record> records = [] {
    const std::vector<unsigned char> bytes = file_bytes(kTable);
    std::vector<Record> out;
    std::size_t at = 4;
    const auto u16 = [&](std::size_t pos) { return bytes[pos] | (bytes[pos + 1] << 8); };
    while (at + 7 <= bytes.size()) {
      Record r;
      r.s = bytes[at];
      r.k = u16(at + 1);
      r.lo = u16(at + 3);
      r.hi = u16(at + 5);
      at += 7;
      if (r.hi < r.lo) break;
      r.p.resize(static_cast<std::size_t>(r.hi - r.lo + 1));
      if (at + 8 * r.p.size() > bytes.size()) break;
      std::memcpy(r.p.data(), bytes.data() + at, 8 * r.p.size());
      at += 8 * r.p.size();
      out.push_back(std::move(r));
    }
    return out;
  }();
  return records;
}

const Record& record(int s, int k) {
  // Records run s = 2..13, k = 2..2^s: those of smaller s come first.
  std::size_t index = 0;
  for (int t = 2; t < s; ++t) index += (std::size_t{1} << t) - 1;
  return table()[index + static_cast<std::size_t>(k - 2)];
}

TEST(PartitionTable, PassesItsCheckAndHoldsEveryRecordInOrder) {
  ASSERT_TRUE(binary_data_file_ok(kTable));
  ASSERT_EQ(table().size(), 16368u);
  std::size_t values = 0, i = 0;
  for (int s = 2; s <= 13; ++s) {
    for (int k = 2; k <= (1 << s); ++k, ++i) {
      const Record& r = table()[i];
      ASSERT_EQ(r.s, s);
      ASSERT_EQ(r.k, k);
      ASSERT_GE(r.lo, 1);
      ASSERT_LE(r.hi, k);
      double total = 0;
      for (double p : r.p) total += p;
      // What a record leaves out is below 1e-12; the sum itself rounds a few 1e-16.
      ASSERT_NEAR(total, 1.0, 1e-12) << s << " " << k;
      // Both ends are needed: without p_lo or p_hi, 5e-13 or more would be left out.
      ASSERT_GE(r.p.front() + (r.lo > 1 ? 1e-300 : 1.0), 1e-13) << s << " " << k;
      values += r.p.size();
    }
  }
  EXPECT_EQ(std::filesystem::file_size(kTable), 4 + 7 * table().size() + 8 * values);
}

__extension__ typedef unsigned __int128 u128;

// S(k, i) M (M - 1) ... (M - i + 1), exactly; the sum over i is M^k, so it fits 128 bits while
// s k < 128.
std::vector<u128> exact_numerators(int s, int k) {
  const int m = 1 << s;
  std::vector<std::vector<u128>> stirling(
      static_cast<std::size_t>(k) + 1, std::vector<u128>(static_cast<std::size_t>(k) + 1, 0));
  stirling[0][0] = 1;
  for (int n = 1; n <= k; ++n)
    for (int i = 1; i <= n; ++i)
      stirling[n][i] = stirling[n - 1][i - 1] + static_cast<u128>(i) * stirling[n - 1][i];
  std::vector<u128> out(static_cast<std::size_t>(k) + 1, 0);
  u128 falling = 1;
  for (int i = 1; i <= std::min(k, m); ++i) {
    falling *= static_cast<u128>(m - i + 1);
    out[static_cast<std::size_t>(i)] = stirling[k][i] * falling;
  }
  return out;
}

TEST(PartitionTable, EqualsExactStirlingNumberValues) {
  struct Case {
    int s, k_max;
  };
  // Every k of s = 2..4 and the first k of s = 5..8 (s k < 128).
  for (const Case c : {Case{2, 4}, Case{3, 8}, Case{4, 16}, Case{5, 25}, Case{6, 21}, Case{7, 18},
                       Case{8, 15}}) {
    for (int k = 2; k <= c.k_max; ++k) {
      const Record& r = record(c.s, k);
      const std::vector<u128> exact = exact_numerators(c.s, k);
      for (int i = 1; i <= k; ++i) {
        // Exact up to the conversion of the numerator to long double (64-bit significand).
        const long double want =
            std::ldexp(static_cast<long double>(exact[static_cast<std::size_t>(i)]), -c.s * k);
        if (i < r.lo || i > r.hi) {
          EXPECT_LT(want, 5e-13L) << c.s << " " << k << " " << i;
          continue;
        }
        const double got = r.p[static_cast<std::size_t>(i - r.lo)];
        EXPECT_NEAR(got, static_cast<double>(want), 1e-15 * static_cast<double>(want))
            << c.s << " " << k << " " << i;
      }
    }
  }
}

TEST(PartitionTable, MomentsOfTheEmptyValuesMatchTheirClosedForms) {
  // Z = M - D values not drawn: E[Z] = M (1 - 1/M)^k and E[Z (Z - 1)] = M (M - 1) (1 - 2/M)^k.
  // Both sums have positive terms only; the parts left outside lo..hi weigh at most 1e-12 M^2.
  for (int s : {8, 10, 12, 13}) {
    const int m = 1 << s;
    for (int k : {2, 3, m / 8, m / 2 + 1, m - 1, m}) {
      const Record& r = record(s, k);
      long double z1 = 0, z2 = 0;
      for (int i = r.lo; i <= r.hi; ++i) {
        const long double z = m - i, p = r.p[static_cast<std::size_t>(i - r.lo)];
        z1 += z * p;
        z2 += z * (z - 1) * p;
      }
      const double md = m;
      const double want1 = md * std::exp(k * std::log1p(-1.0 / md));
      const double want2 = md * (md - 1) * std::exp(k * std::log1p(-2.0 / md));
      EXPECT_NEAR(static_cast<double>(z1), want1, 1e-12 * want1 + 1e-12 * md) << s << " " << k;
      EXPECT_NEAR(static_cast<double>(z2), want2, 1e-12 * want2 + 1e-12 * md * md) << s << " " << k;
    }
  }
}

TEST(PartitionTable, TheToolRewritesTheSameBytes) {
  const std::filesystem::path dir = testing::fresh_test_directory("partition");
  const std::filesystem::path out = dir / "DAT_partition.bin";
  const std::string command = (kProgramDir / "make_partition_table").string() + " " +
                              out.string() + " > " + (dir / "tool.txt").string();
  ASSERT_EQ(std::system(command.c_str()), 0);
  EXPECT_TRUE(file_bytes(out) == file_bytes(kTable));
}

class Partition : public ::testing::Test {
 protected:
  std::unique_ptr<PARTITION> make(PartitionParams p, const std::filesystem::path& dir = kProgramDir) {
    h_.config.partition = p;
    TestEnvironment env = h_.environment();
    env.program_dir = dir;
    auto test = std::make_unique<PARTITION>(env);
    test->attach(0, h_.results, h_.start_event, h_.done_event);
    return test;
  }
  ResultList run(PartitionParams p) {
    auto test = make(p);
    EXPECT_EQ(test->status, 0);
    return h_.run(*test);
  }
  // The labels of a list's results.
  static std::vector<std::string> labels(const ResultList& r) { return r.labels; }

  BatteryHarness h_;
};

TEST_F(Partition, TheSmallestSizeGivesItsThreeGroupSizesInAscendingOrder) {
  Xoshiro256 rng(1);
  h_.fill_random(1 << 20, rng);
  auto test = make({2, 2, 1, 0});
  EXPECT_EQ(test->knum(), 0);
  // Dispatched k descending; appended k ascending.
  ASSERT_EQ(test->jobs().size(), 3u);
  EXPECT_EQ(test->jobs().front().k, 4);
  EXPECT_EQ(test->workers(), std::min(test->hw_threads, 3));
  EXPECT_EQ(labels(h_.run(*test)),
            (std::vector<std::string>{"Partition_2_2", "Partition_2_3", "Partition_2_4"}));
  // 16000 bits: k = 3 has G = 2666 groups and p_1 = 1/16, so its three cells start with a step
  // of 166 < 1000 and it is dropped; k = 2 (G = 4000, first step 1000) and k = 4 (four cells)
  // stay.
  h_.fill_random(16000, rng);
  EXPECT_EQ(labels(run({2, 2, 1, 0})),
            (std::vector<std::string>{"Partition_2_2", "Partition_2_4"}));
}

TEST_F(Partition, KnumKeepsTheLargestPresentGroupSizesOfEachSize) {
  Xoshiro256 rng(2);
  h_.fill_random(1 << 20, rng);
  auto one = make({2, 8, 2, 1});
  std::vector<std::pair<int, int>> jobs;
  for (const auto& j : one->jobs()) jobs.emplace_back(j.s, j.k);
  auto all = make({2, 8, 2, 0});
  // For each s, the largest k present with no limit.
  std::vector<std::pair<int, int>> largest;
  for (const auto& j : all->jobs())
    if (largest.empty() || largest.back().first != j.s) largest.emplace_back(j.s, j.k);
  EXPECT_EQ(jobs, largest);
  EXPECT_EQ(jobs.size(), 4u);
  const ResultList r = h_.run(*one);
  ASSERT_EQ(r.size(), 4u);
  EXPECT_EQ(r.labels.front(), "Partition_2_4");

  // knum = 20: twenty k per s where as many are present, s ascending, k ascending.
  auto twenty = make({2, 8, 2, 20});
  const ResultList t = h_.run(*twenty);
  ASSERT_EQ(t.size(), twenty->jobs().size());
  for (std::size_t i = 0; i < t.size(); ++i) {
    const auto& j = twenty->jobs()[t.size() - 1 - i];
    EXPECT_EQ(t.labels[i], "Partition_" + std::to_string(j.s) + "_" + std::to_string(j.k));
  }
  int per_s8 = 0;
  for (const auto& j : twenty->jobs()) per_s8 += j.s == 8;
  EXPECT_EQ(per_s8, 20);
}

TEST_F(Partition, SizesAboveThirteenAndStepsThatDoNotAdvance) {
  Xoshiro256 rng(3);
  h_.fill_random(1 << 22, rng);
  auto test = make({11, 20, 1, 2});
  EXPECT_EQ(test->smax(), 13);
  EXPECT_EQ(test->jobs().front().s, 13);
  // smax is walked down onto the sweep: 3, 7, 11 for smax = 13 and a step of 4.
  auto stepped = make({3, 13, 4, 1});
  EXPECT_EQ(stepped->smax(), 11);
  // A step of 0 sweeps smin alone instead of never ending.
  auto fixed = make({4, 8, 0, 1});
  ASSERT_EQ(fixed->jobs().size(), 1u);
  EXPECT_EQ(fixed->jobs()[0].s, 4);
}

TEST_F(Partition, TooShortASequenceHasNoWorkersAndAppendsNothing) {
  Xoshiro256 rng(4);
  h_.fill_random(200, rng);   // G = floor(200 / (2 * 2)) = 50 groups for s = k = 2, but too few
  auto test = make({2, 13, 1, 0});
  EXPECT_EQ(test->status, 0);
  EXPECT_TRUE(test->jobs().empty());
  EXPECT_EQ(test->workers(), 0);
  EXPECT_EQ(h_.run(*test).size(), 0u);
}

TEST_F(Partition, AMissingOrDamagedTableDisablesTheTest) {
  const std::filesystem::path dir = testing::fresh_test_directory("partition");
  Xoshiro256 rng(5);
  h_.fill_random(1 << 16, rng);
  const std::string line =
      "\n\t!! ERROR !!\nPartition: file 'DAT_partition.bin' not found or corrupted.\n";
  // The run's validation: missing, then one byte changed with the CRC kept.
  std::vector<unsigned char> bytes = file_bytes(kTable);
  for (bool present : {false, true}) {
    if (present) {
      bytes[5000] ^= 0x10;
      std::ofstream(dir / PARTITION::kTableName, std::ios::binary)
          .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    RunConfig config = h_.config;
    config.seq_count = 1;
    config.partition = {2, 8, 2, 20};
    SlotFlags enabled{};
    enabled[5] = true;
    LogFactorials lf;
    battery_test::RecordingSink log;
    ValidationContext context{config, enabled, lf, log, dir};
    EXPECT_EQ(validate_parameters(context), 1);
    EXPECT_FALSE(enabled[5]);
    EXPECT_EQ(log.text(), line);
  }
  // The constructor itself refuses a table it cannot read to the end.
  bytes.resize(bytes.size() / 2);
  std::ofstream(dir / PARTITION::kTableName, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  auto test = make({2, 8, 2, 20}, dir);
  EXPECT_EQ(test->status, 1);
  EXPECT_EQ(h_.log.text(), line);
  std::filesystem::remove(dir / PARTITION::kTableName);
  EXPECT_EQ(make({2, 8, 2, 20}, dir)->status, 1);
}

// A record whose probabilities cannot be (outside [0, 1], NaN) is a damaged table: set-up
// refuses it rather than pooling cells from it.
TEST_F(Partition, AProbabilityOutsideTheUnitIntervalDisablesTheTest) {
  const std::filesystem::path dir = testing::fresh_test_directory("partition");
  const std::vector<unsigned char> table_bytes = file_bytes(kTable);
  // The first record (s = 2, k = 2): 7 bytes of head, then P(D = lo) at byte 11.
  for (const double p : {-1e300, -0.5, 1.5, std::nan("")}) {
    SCOPED_TRACE(p);
    std::vector<unsigned char> bytes = table_bytes;
    const std::vector<unsigned char> value = battery_test::bytes_of(p);
    std::copy(value.begin(), value.end(), bytes.begin() + 11);
    std::ofstream(dir / PARTITION::kTableName, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    EXPECT_EQ(make({2, 8, 2, 20}, dir)->status, 1);
  }
}

TEST_F(Partition, KeepRuleCountsCellsAndTheSmallestStep) {
  struct Case {
    uint64_t groups;
    int lo, hi;
    std::vector<double> p;
    bool kept;
  };
  const Case cases[] = {
      {29, 1, 2, {0.5, 0.5}, false},                    // fewer than 30 groups
      {4000, 1, 2, {0.25, 0.75}, true},                 // two cells, smallest step 1000
      {3999, 1, 2, {0.25, 0.75}, false},                // smallest step 999
      {100, 1, 3, {0.01, 0.06, 0.93}, false},           // 1, 7 (cell), 93 (cell): 2 cells, step 1
      {100000, 1, 4, {0.1, 0.2, 0.3, 0.4}, true},       // four cells: the step does not matter
      {40, 1, 4, {0.1, 0.3, 0.3, 0.3}, false},          // 4, 16, 12, 12: three cells, step 4
      {1000, 1, 11, {0.9, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0.1}, false},   // 10 > 2.5 * 2 cells
      {1000, 1, 1, {1.0}, false},                       // one cell
  };
  for (const Case& c : cases)
    EXPECT_EQ(PARTITION::keep_entry(c.groups, c.lo, c.hi, c.p.data()), c.kept) << c.groups;
}

TEST_F(Partition, CountsDistinctValuesOfConsecutiveGroups) {
  // s = 2, k = 3: the numbers 0 1 1 | 2 2 2 | 3 0 1 | 1 2 3 (first bit highest); the first bit
  // of a number is read first.
  const int numbers[] = {0, 1, 1, 2, 2, 2, 3, 0, 1, 1, 2, 3};
  h_.fill(24, [&](uint64_t i) { return ((numbers[i / 2] >> (1 - i % 2)) & 1) != 0; });
  std::vector<uint32_t> seen(4, 0);
  uint32_t stamp = 0;
  std::vector<uint64_t> hist(4, 0);
  PARTITION::count_distinct(h_.sequence.words(), 2, 3, 4, seen.data(), stamp, hist.data());
  EXPECT_EQ(hist, (std::vector<uint64_t>{0, 1, 1, 2}));
  // A stamp about to wrap clears the marks instead of meeting an old one.
  stamp = UINT32_MAX;
  std::fill(seen.begin(), seen.end(), 0u);
  seen[1] = 1;   // would look present under the first stamp after the wrap
  std::fill(hist.begin(), hist.end(), 0u);
  PARTITION::count_distinct(h_.sequence.words(), 2, 3, 1, seen.data(), stamp, hist.data());
  EXPECT_EQ(hist, (std::vector<uint64_t>{0, 0, 1, 0}));
}

TEST_F(Partition, DistinctCountsMatchAPlainCountForEverySize) {
  // Sizes counted in a register (s <= 6) and by stamps (s > 6), the stamps started just below
  // their wrap; groups that straddle the 32-bit words.
  constexpr uint32_t kBits = 1 << 14;
  Xoshiro256 rng(5);
  h_.fill_random(kBits, rng);
  const BitSpan bits(h_.sequence);
  for (const int s : {2, 3, 5, 6, 7, 8}) {
    for (const int k : {2, 5, 13}) {
      const uint64_t groups = kBits / static_cast<uint64_t>(s * k);
      std::vector<uint64_t> want(static_cast<std::size_t>(k) + 1, 0);
      for (uint64_t g = 0; g < groups; ++g) {
        std::vector<bool> present(std::size_t{1} << s);
        for (int j = 0; j < k; ++j) {
          uint32_t v = 0;
          for (int b = 0; b < s; ++b)
            v |= bits.bit((g * k + static_cast<uint64_t>(j)) * s + static_cast<uint64_t>(b)) << b;
          present[v] = true;
        }
        ++want[static_cast<std::size_t>(std::count(present.begin(), present.end(), true))];
      }
      std::vector<uint32_t> seen(std::size_t{1} << s, 0);
      uint32_t stamp = UINT32_MAX - 3;
      std::vector<uint64_t> got(static_cast<std::size_t>(k) + 1, 0);
      PARTITION::count_distinct(h_.sequence.words(), s, k, groups, seen.data(), stamp, got.data());
      EXPECT_EQ(got, want) << "s " << s << ", k " << k;
    }
  }
}

TEST_F(Partition, PoolsUpwardsPastTheModeThenDownwards) {
  // k = 6, lo = 2, hi = 5, G = 100: p = .05 .25 .4 .3 for i = 2..5 (p_6 beyond hi counts 0).
  PARTITION::Job job{5, 6, 2, 5, {0.05, 0.25, 0.4, 0.3, 0.0}};
  const uint64_t h[7] = {0, 1, 6, 20, 38, 30, 5};
  // Upwards: i <= 2: O = 7, E = 5 -> closed; i = 3: O = 20, E = 25 -> closed; p_3 < p_4 goes on;
  // i = 4: O = 38, E = 40 -> closed, p_4 > p_5: stop at 4. Downwards: i = 6: O = 5, E = 0;
  // i = 5: O = 35, E = 30 -> closed.
  const PooledChiSquare r = PARTITION::pooled_chi_square(job, 100, h);
  EXPECT_EQ(r.cells(), 4);
  const double want = 4.0 / 5 + 25.0 / 25 + 4.0 / 40 + 25.0 / 30;
  EXPECT_NEAR(r.statistic(), want, 1e-12);

  // A class left open at the end joins the last closed cell, so that the cells hold every
  // group: k = 6, lo = 1, p = .03 .30 .40 .02 .22 .03. Upwards: i <= 2 (E 33), 3 (E 40, p_3 >
  // p_4: stop). Downwards: 6 (E 3, open), 5 (E 25 -> closed), 4 (E 2, open at the end: joins).
  PARTITION::Job skewed{5, 6, 1, 6, {0.03, 0.30, 0.40, 0.02, 0.22, 0.03, 0.0}};
  const uint64_t g[7] = {0, 2, 30, 41, 3, 20, 4};
  const PooledChiSquare joined = PARTITION::pooled_chi_square(skewed, 100, g);
  EXPECT_EQ(joined.cells(), 3);
  EXPECT_NEAR(joined.total_expected(), 100.0, 1e-12);
  EXPECT_NEAR(joined.statistic(), 1.0 / 33 + 1.0 / 40 + 0.0 / 27, 1e-12);
}

TEST_F(Partition, EqualsThePlainReferenceWhicheverWorkerFinishesFirst) {
  Xoshiro256 rng(6);
  h_.fill_random(300007, rng);
  for (const PartitionParams& p : {PartitionParams{2, 8, 2, 20}, PartitionParams{3, 9, 3, 4},
                                   PartitionParams{2, 13, 1, 2}}) {
    auto test = make(p);
    ASSERT_FALSE(test->jobs().empty());
    const ResultList got = h_.run(*test);
    std::size_t i = 0;
    for (auto j = test->jobs().rbegin(); j != test->jobs().rend(); ++j, ++i) {
      const auto r = worker_reference::partition(h_.sequence, j->s, j->k, j->lo, j->hi,
                                                 std::vector<double>(j->p.begin(), j->p.end() - 1));
      const std::string label = "Partition_" + std::to_string(j->s) + "_" + std::to_string(j->k);
      ASSERT_EQ(got.labels.at(i), label);
      if (j->k == 2) {   // a binomial count, judged by its exact law
        const auto [greater, equal] =
            worker_reference::binomial_distance_tails(r.trials, r.first_class, std::ldexp(1.0, -j->s));
        const double v = randomisation_uniform(h_.sequence.number(), label);
        EXPECT_NEAR(got.pvalues[i], greater + v * equal, 1e-9) << label;
      } else {
        EXPECT_NEAR(got.pvalues[i], r.pvalue(), 1e-9 * std::max(1.0, r.pvalue())) << label;
      }
    }
    // Jobs of very different lengths finish in varying order; the results stay in slot order.
    for (int repeat = 0; repeat < 5; ++repeat) expect_identical(h_.run(*test), got);
  }
}

TEST_F(Partition, PvaluesAreUniformOnAStrongSource) {
  Xoshiro256 rng(7);
  h_.fill_random(1 << 18, rng);   // the set-up reads n
  auto test = make({2, 8, 2, 20});
  const auto samples = h_.sample_pvalues({test.get()}, 200, 1 << 18, rng);
  EXPECT_GE(samples.size(), 30u);
  battery_test::expect_uniform(samples, 200);
}

TEST_F(Partition, RejectsAShortPeriod) {
  Xoshiro256 rng(8);
  // 65536 random bits repeated: every distinct-value count comes sixteen times over.
  const std::vector<uint8_t> period = battery_test::random_bits(65536, rng);
  h_.fill(1 << 20, [&](uint64_t i) { return period[i % period.size()] != 0; });
  EXPECT_TRUE(rejects(smallest(run({2, 8, 2, 20}))));
  h_.fill_random(1 << 20, rng);
  EXPECT_FALSE(rejects(smallest(run({2, 8, 2, 20}))));
}

}  // namespace
}  // namespace zorvalin
