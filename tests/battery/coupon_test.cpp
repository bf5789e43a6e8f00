// Coupon collector: the table (its CRC, layout and every value for S = 2..10 against the Markov
// chain of the number of distinct values seen), the collection rule at the end of the sequence,
// hand-computed chi-squares, the record lookup that skips sizes, agreement with the plain
// reference, the table lost or damaged, rejection of biased and periodic input and uniform
// p-values.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

#include "battery/number_tests.h"
#include "battery/data_files.h"
#include "engine/validation.h"
#include "platform/crc32.h"
#include "stats/tail_functions.h"
#include "tests/battery/battery_fixture.h"
#include "tests/battery/number_references.h"
#include "tests/test_directory.h"

namespace zorvalin {
namespace {

using namespace battery_test;
using number_reference::CouponRecord;

const std::filesystem::path kProgramDir = ZORVALIN_PROGRAM_DIR;
const std::filesystem::path kTable = kProgramDir / "DAT_coupon.bin";

std::vector<unsigned char> file_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

const std::vector<CouponRecord>& table() {
  static const std::vector<CouponRecord> records = number_reference::read_coupon_table(kTable);
  return records;
}

// P(T = t) for t = 0..t_max by the Markov chain of the number of distinct values seen: from j
// distinct values a draw goes to j + 1 with probability (M - j) / M. Only non-negative terms are
// added, so there is no cancellation.
std::vector<double> markov_chain(int s, int64_t t_max) {
  const auto m = static_cast<std::size_t>(1) << s;
  std::vector<double> state(m + 1, 0.0), next(m + 1, 0.0), exactly(static_cast<std::size_t>(t_max) + 1, 0.0);
  state[0] = 1.0;
  for (int64_t t = 1; t <= t_max; ++t) {
    std::fill(next.begin(), next.end(), 0.0);
    for (std::size_t j = 0; j < m; ++j) {
      if (state[j] == 0.0) continue;
      next[j] += state[j] * (static_cast<double>(j) / static_cast<double>(m));
      next[j + 1] += state[j] * (static_cast<double>(m - j) / static_cast<double>(m));
    }
    exactly[static_cast<std::size_t>(t)] = next[m];
    next[m] = 0.0;   // completed collections leave the chain
    std::swap(state, next);
  }
  return exactly;
}

TEST(CouponTable, PassesItsCheckAndHoldsEverySizeInOrder) {
  ASSERT_TRUE(binary_data_file_ok(kTable));
  ASSERT_EQ(table().size(), 15u);
  for (std::size_t i = 0; i < table().size(); ++i) {
    const CouponRecord& r = table()[i];
    const int64_t m = int64_t{1} << r.s;
    EXPECT_EQ(r.s, static_cast<int>(i) + 2);
    EXPECT_GE(r.a, m);
    EXPECT_GT(r.d, r.a);
    double harmonic = 0;
    for (int64_t k = m; k >= 1; --k) harmonic += 1.0 / static_cast<double>(k);
    EXPECT_EQ(r.b, static_cast<float>(static_cast<double>(m) * harmonic)) << r.s;
    double total = 0;
    for (double p : r.p) total += p;
    EXPECT_NEAR(total, 1.0, 1e-13) << r.s;
    // Each pooled tail holds at most 1e-10 (or P(T = M) alone, where that is larger).
    EXPECT_LE(r.p.back(), 1e-10) << r.s;
    if (r.a > m) {
      EXPECT_LE(r.p.front(), 1e-10) << r.s;
    }
  }
}

TEST(CouponTable, EqualsTheMarkovChainOfDistinctValues) {
  for (int s = 2; s <= 10; ++s) {
    const CouponRecord& r = table()[static_cast<std::size_t>(s - 2)];
    const std::vector<double> exact = markov_chain(s, r.d - 1);
    double below = 0;   // P(T <= a)
    for (int64_t t = 0; t <= r.a; ++t) below += exact[static_cast<std::size_t>(t)];
    EXPECT_NEAR(r.p.front(), below, 1e-13 + 1e-12 * below) << s;
    double above = 1;   // P(T >= d), here as 1 - P(T < d): the chain's values are accurate
    for (int64_t t = 0; t < r.d; ++t) above -= exact[static_cast<std::size_t>(t)];
    EXPECT_NEAR(r.p.back(), above, 2e-15) << s;
    for (int64_t t = r.a + 1; t < r.d; ++t) {
      const double want = exact[static_cast<std::size_t>(t)];
      ASSERT_NEAR(r.p[static_cast<std::size_t>(t - r.a)], want, 1e-15 + 1e-12 * want)
          << s << " " << t;
    }
  }
}

TEST(CouponTable, TheToolRewritesTheSameBytes) {
  // The records for S = 2..8, written afresh, equal the committed table's first records.
  const std::filesystem::path dir = testing::fresh_test_directory("coupon");
  const std::filesystem::path out = dir / "small.bin";
  const std::string command = (kProgramDir / "make_coupon_table").string() + " " + out.string() +
                              " --max-size 8 > " + (dir / "tool.txt").string();
  ASSERT_EQ(std::system(command.c_str()), 0);
  auto bytes = [](const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<char>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  };
  const std::vector<char> small = bytes(out), full = bytes(kTable);
  ASSERT_GT(small.size(), 5u);
  EXPECT_TRUE(binary_data_file_ok(out));
  EXPECT_EQ(small.back(), 0);
  // Everything between the CRC and the closing byte.
  EXPECT_TRUE(std::equal(small.begin() + 4, small.end() - 1, full.begin() + 4));
  EXPECT_EQ(full[small.size() - 1], 9);   // the committed table goes on with S = 9
}

TEST(CouponCollect, AbandonsTheCollectionThatReachesTheEnd) {
  // S = 2, numbers 0, 1, 2, 3 over and over: every collection takes 4 numbers. Number j ends at
  // bit 2 (j + 1) and is used while that stays below n - 2.
  struct Case {
    uint64_t n, collections;
  };
  const Case cases[] = {{64, 7}, {66, 7}, {67, 8}, {11, 1}, {10, 0}, {2, 0}};
  for (const Case& c : cases) {
    BatteryHarness h;
    h.fill(static_cast<uint32_t>(c.n), [](uint64_t i) {
      const uint64_t v = (i / 2) % 4;        // the number at this bit
      return ((v >> (1 - i % 2)) & 1) != 0;  // first bit highest
    });
    MsbFirstBits bits;
    bits.assign(BitSpan(h.sequence));
    std::vector<uint64_t> counts(11);
    std::vector<uint32_t> seen(4);
    EXPECT_EQ(COUPON::collect(bits, c.n, 2, 10, counts.data(), seen.data()), c.collections) << c.n;
    EXPECT_EQ(counts[4], c.collections) << c.n;
  }
}

TEST(CouponPvalue, HandComputedCells) {
  // S = 2: lengths from 4; the first stored class covers every length up to a = 4.
  struct Case {
    std::vector<double> p;     // lengths 4, 5, 6
    std::vector<uint64_t> c;   // counts of lengths 0..6
    uint64_t total;
    double want;
  };
  const Case cases[] = {
      {{0.5, 0.25, 0.25}, {0, 0, 0, 0, 10, 5, 5}, 20, 1.0},
      {{0.5, 0.25, 0.25}, {0, 0, 0, 0, 16, 2, 2}, 20, std::exp(-3.6)},   // X = 3.6 + 1.8 + 1.8
      {{0.1, 0.1, 0.8}, {0, 0, 0, 0, 0, 20, 0}, 20, kShortMarker},       // one cell: no evidence
      {{0.5, 0.4, 0.1}, {0, 0, 0, 0, 10, 8, 2}, 20, 1.0},                // the remainder is dropped
  };
  for (const Case& c : cases)
    EXPECT_NEAR(COUPON::pvalue(2, 4, 6, c.c.data(), c.total, c.p.data()), c.want, 1e-15);
  // a above M: the counts of lengths M..a share the first class.
  const std::vector<double> p = {0.5, 0.5};
  const std::vector<uint64_t> counts = {0, 0, 0, 0, 3, 0, 7, 10};
  EXPECT_NEAR(COUPON::pvalue(2, 6, 7, counts.data(), 20, p.data()), 1.0, 1e-15);
}

class Coupon : public ::testing::Test {
 protected:
  ResultList run(const RangeParams& r) {
    h_.config.coupon = r;
    auto test = make();
    return h_.run(*test);
  }
  std::unique_ptr<COUPON> make(const std::filesystem::path& dir = kProgramDir) {
    TestEnvironment env = h_.environment();
    env.program_dir = dir;
    auto test = std::make_unique<COUPON>(env);
    test->attach(0, h_.results, h_.start_event, h_.done_event);
    return test;
  }
  BatteryHarness h_;
};

TEST_F(Coupon, EqualsThePlainReferenceAndSkipsRecords) {
  Xoshiro256 rng(13);
  h_.fill_random(1 << 20, rng);
  for (const RangeParams& r : {RangeParams{2, 16, 1}, RangeParams{2, 16, 2}, RangeParams{3, 7, -1}}) {
    const ResultList got = run(r);
    expect_identical(got, number_reference::coupon(h_.sequence, r, table()));
  }
  // 1 Mbit: S = 7 has about 215 expected collections, S = 8 only about 84 (below 100).
  const ResultList all = run({2, 16, 1});
  ASSERT_EQ(all.size(), 6u);
  EXPECT_EQ(all.labels.front(), "Coupon 2");
  EXPECT_EQ(all.labels.back(), "Coupon 7");
  const ResultList even = run({2, 16, 2});
  EXPECT_EQ(even.labels, (std::vector<std::string>{"Coupon 2", "Coupon 4", "Coupon 6"}));
  // Sizes beyond the table end the test.
  EXPECT_EQ(run({17, 20, 1}).size(), 0u);
}

TEST_F(Coupon, ALostOrCutTableCostsTheSequenceAndOneLogLine) {
  const std::filesystem::path dir = testing::fresh_test_directory("coupon");
  Xoshiro256 rng(3);
  h_.fill_random(1 << 16, rng);
  h_.config.coupon = {2, 4, 1};
  auto test = make(dir);   // no table in dir
  EXPECT_EQ(h_.run(*test).size(), 0u);
  EXPECT_EQ(h_.run(*test).size(), 0u);
  const std::string line =
      "\n\t!! ERROR !!\nCoupon collector: file 'DAT_coupon.bin' could not be read during the run; "
      "sequences that meet this get no Coupon collector p-values.\n";
  EXPECT_EQ(h_.log.text(), line);

  // A table that ends inside the record for S = 3: nothing at all, not even S = 2.
  std::ifstream in(kTable, std::ios::binary);
  std::vector<char> bytes(4 + 13 + 8 * 83 + 13 + 50);
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  std::ofstream(dir / "DAT_coupon.bin", std::ios::binary)
      .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  EXPECT_EQ(h_.run(*test).size(), 0u);
  EXPECT_EQ(h_.log.text(), line);   // logged once per run
  h_.config.coupon = {2, 2, 1};
  EXPECT_EQ(h_.run(*test).labels, std::vector<std::string>{"Coupon 2"});
}

// A record that cannot be a distribution (a probability outside [0, 1], an expected length that
// is not positive, a last class far beyond the table's, near 30 M) gives no p-values, as a table
// that cannot be read does; never a p-value outside [0, 1] or gigabytes of counts.
TEST_F(Coupon, ARecordThatCannotBeADistributionCostsTheSequence) {
  const std::filesystem::path dir = testing::fresh_test_directory("coupon");
  Xoshiro256 rng(3);
  h_.fill_random(1 << 16, rng);
  h_.config.coupon = {2, 4, 1};
  const std::vector<unsigned char> table_bytes = file_bytes(kTable);
  // The record of S = 2: its size byte at 4, a at 5, b (float) at 9, d at 13, P(L <= a) at 17.
  const struct {
    const char* what;
    std::size_t at;
    std::vector<unsigned char> value;
  } cases[] = {
      {"a probability of 1e300", 17, bytes_of(1e300)},
      {"a negative probability", 17 + 8, bytes_of(-0.25)},
      {"a NaN probability", 17 + 16, bytes_of(std::nan(""))},
      {"an expected length of 0", 9, bytes_of(0.0f)},
      {"a negative expected length", 9, bytes_of(-7.5f)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<unsigned char> bytes = table_bytes;
    std::copy(c.value.begin(), c.value.end(), bytes.begin() + static_cast<std::ptrdiff_t>(c.at));
    std::ofstream(dir / "DAT_coupon.bin", std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    auto test = make(dir);
    EXPECT_EQ(h_.run(*test).size(), 0u);
  }
  EXPECT_NE(h_.log.text().find("could not be read during the run"), std::string::npos);

  // A record for S = 2 whose classes run to 64 M + 1 (the table's end near 22 M), each with a
  // probability that could be: refused as a whole.
  const int32_t a = 4, d = 64 * 4 + 1;
  std::vector<unsigned char> table(4, 0);
  for (const auto& field : {bytes_of(uint8_t{2}), bytes_of(a), bytes_of(8.33f), bytes_of(d)})
    table.insert(table.end(), field.begin(), field.end());
  for (int32_t length = a; length <= d; ++length) {
    const std::vector<unsigned char> p = bytes_of(1.0 / (d - a + 1));
    table.insert(table.end(), p.begin(), p.end());
  }
  table.push_back(0);
  std::ofstream(dir / "DAT_coupon.bin", std::ios::binary)
      .write(reinterpret_cast<const char*>(table.data()), static_cast<std::streamsize>(table.size()));
  h_.config.coupon = {2, 2, 1};
  EXPECT_EQ(h_.run(*make(dir)).size(), 0u);
}

TEST_F(Coupon, AChangedByteWithTheCrcKeptDisablesTheTest) {
  const std::filesystem::path dir = testing::fresh_test_directory("coupon");
  std::ifstream in(kTable, std::ios::binary);
  std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  bytes[1000] ^= 0x10;
  std::ofstream(dir / "DAT_coupon.bin", std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  RunConfig config = h_.config;
  config.seq_length = 1 << 20;
  config.seq_count = 1;
  config.coupon = {2, 16, 1};
  SlotFlags enabled{};
  enabled[13] = true;
  LogFactorials lf;
  battery_test::RecordingSink log;
  ValidationContext context{config, enabled, lf, log, dir};
  validate_parameters(context);
  EXPECT_FALSE(enabled[13]);
  EXPECT_EQ(log.text(), "\n\t!! ERROR !!\nCoupon collector: file 'DAT_coupon.bin' not found or corrupted.\n");
}

TEST_F(Coupon, RejectsBiasedAndPeriodicInput) {
  Xoshiro256 rng(8);
  // Rare values make collections long: with 42 % ones the 9-bit value 1...1 is drawn 18 times
  // less often than 0...0.
  h_.fill_biased(1 << 20, 0.42, rng);
  EXPECT_TRUE(rejects(smallest(run({2, 16, 1}))));
  // A period of 100003 bits: a short-period generator repeats its collections.
  std::vector<uint8_t> period = battery_test::random_bits(100003, rng);
  h_.fill(1 << 22, [&](uint64_t i) { return period[i % period.size()] != 0; });
  EXPECT_TRUE(rejects(smallest(run({2, 16, 1}))));
}

TEST_F(Coupon, PvaluesAreUniformOnAStrongSource) {
  Xoshiro256 rng(21);
  h_.config.coupon = {2, 6, 2};
  auto test = make();
  const auto samples = h_.sample_pvalues({test.get()}, 300, 1 << 16, rng);
  EXPECT_EQ(samples.size(), 2u);   // S = 2, 4; S = 6 has about 36 collections in 64 kbit
  battery_test::expect_uniform(samples, 300);
}

}  // namespace
}  // namespace zorvalin
