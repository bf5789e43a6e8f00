// Random walk tests: RW1D's expected counts against the enumeration of all 2^L walks, its
// word-level walk against stepping bit by bit, the choice of lengths and statistics, RWDST's
// length, walk2d_end_prob against the lattice recursion, DAT_RndWlk.bin against direct sums, the
// caps and L_fix of RW2D, the table missing or damaged, agreement with the plain references,
// uniform p-values on a strong source and rejection of a biased one.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "battery/random_walk_tests.h"
#include "battery/data_files.h"
#include "engine/validation.h"
#include "platform/crc32.h"
#include "stats/tail_functions.h"
#include "tests/battery/battery_fixture.h"
#include "tests/battery/random_walk_references.h"
#include "tests/test_directory.h"

namespace zorvalin {
namespace {

using namespace battery_test;
namespace ref = random_walk_reference;

const std::filesystem::path kProgramDir = ZORVALIN_PROGRAM_DIR;
const std::filesystem::path kTable = kProgramDir / RW2D::kTableName;

std::vector<uint8_t> pattern_bits(uint64_t pattern, int L) {
  std::vector<uint8_t> bits(static_cast<std::size_t>(L));
  for (int i = 0; i < L; ++i) bits[static_cast<std::size_t>(i)] = (pattern >> i) & 1u;
  return bits;
}

TEST(RandomWalk1D, ExpectedCountsEqualTheEnumerationOfAllWalks) {
  LogFactorials lf;
  lf.ensure(40);
  std::vector<RW1D::Cell> cells;
  for (int L = 1; L <= 16; ++L) {
    const uint64_t walks = uint64_t{1} << L;
    // Counts of every statistic's values over all 2^L walks; Sk for every level k = 1..L.
    std::vector<std::vector<double>> counts(RW1D::kStatistics, std::vector<double>(L + 2, 0.0));
    std::vector<std::vector<double>> passage(L + 1, std::vector<double>(L + 2, 0.0));
    for (uint64_t p = 0; p < walks; ++p) {
      const std::vector<uint8_t> bits = pattern_bits(p, L);
      const RW1D::WalkValues v = ref::walk(bits, 1);
      for (int stat = 0; stat < RW1D::kStatistics; ++stat) counts[stat][v[stat]] += 1;
      for (int k = 1; k <= L; ++k) passage[k][ref::walk(bits, k)[RW1D::kSk]] += 1;
    }
    for (int stat = 0; stat < RW1D::kStatistics; ++stat) {
      for (int k = 1; k <= (stat == RW1D::kSk ? L : 1); ++k) {
        const std::vector<double>& want = stat == RW1D::kSk ? passage[k] : counts[stat];
        RW1D::cells(lf, stat, L, walks, k, cells);
        const bool defined = (stat != RW1D::kSign && stat != RW1D::kZero && stat != RW1D::kSide) ||
                             (stat == RW1D::kSide ? L % 4 == 0 : L % 2 == 0);
        double covered = 0;
        for (const RW1D::Cell& c : cells) {
          if (!defined) {
            EXPECT_EQ(c.expected, 0.0) << stat << " L=" << L;
            continue;
          }
          EXPECT_NEAR(c.expected, want[c.value], 1e-9 * want[c.value]) << stat << " L=" << L << " value=" << c.value;
          covered += want[c.value];
        }
        // The cells hold every walk (Sk: those that reach k, and those that never do in T = 0).
        if (defined) {
          EXPECT_EQ(covered, static_cast<double>(walks)) << stat << " L=" << L;
        }
      }
    }
  }
}

TEST(RandomWalk1D, WordLevelWalkEqualsSteppingBitByBit) {
  for (int L = 1; L <= 12; ++L)
    for (uint64_t p = 0; p < (uint64_t{1} << L); ++p)
      for (int k : {1, 2, 5}) {
        const uint64_t word = p;
        ASSERT_EQ(RW1D::walk(&word, L, k), ref::walk(pattern_bits(p, L), k)) << L << " " << p;
      }
  Xoshiro256 rng(5);
  for (int trial = 0; trial < 3000; ++trial) {
    const int L = 1 + static_cast<int>(rng.next() % 300);
    std::vector<uint64_t> words(static_cast<std::size_t>(L) / 64 + 1);
    // Walks that drift far from zero and back exercise every height of the byte tables.
    const double bias = 0.25 + 0.5 * rng.uniform();
    std::vector<uint8_t> bits(static_cast<std::size_t>(L));
    for (int i = 0; i < L; ++i) {
      bits[static_cast<std::size_t>(i)] = rng.uniform() < bias;
      words[static_cast<std::size_t>(i) / 64] |= uint64_t{bits[static_cast<std::size_t>(i)]} << (i % 64);
    }
    const int64_t k = static_cast<int64_t>(rng.next() % 40) - 5;
    const RW1D::WalkValues got = RW1D::walk(words.data(), L, k);
    RW1D::WalkValues want = ref::walk(bits, k);
    if (k < 1 || k > L) want[RW1D::kSk] = 0;   // such a level is never tested
    ASSERT_EQ(got, want) << L << " " << k;
  }
}

std::vector<std::string> labels_of(const RW1D& test) {
  std::vector<std::string> labels;
  for (const RW1D::Length& l : test.lengths())
    for (int stat = 0; stat < RW1D::kStatistics; ++stat)
      if (l.mask & (1u << stat)) {
        char label[32];
        std::snprintf(label, sizeof label, RW1D::kLabels[stat], l.L);
        labels.emplace_back(label);
      }
  return labels;
}

class RandomWalk1DSetUp : public ::testing::Test {
 protected:
  std::unique_ptr<RW1D> make(uint32_t n, RndWlkParams p) {
    h_.config.seq_length = n;
    h_.config.rndwlk = p;
    h_.log_factorials.ensure(std::max(p.lmax, 40));
    return h_.make<RW1D>();
  }
  BatteryHarness h_;
};

TEST_F(RandomWalk1DSetUp, OddAndSmallLengthsSkipTheirUndefinedStatistics) {
  const auto test = make(1000000, {2, 12, 1, 1});
  const std::vector<std::string> labels = labels_of(*test);
  auto has = [&](const std::string& l) { return std::find(labels.begin(), labels.end(), l) != labels.end(); };
  for (int L = 3; L <= 11; L += 2)
    for (const char* stat : {"RW_sign ", "RW_zero ", "RW_side "}) EXPECT_FALSE(has(stat + std::to_string(L)));
  EXPECT_FALSE(has("RW_side 6"));
  EXPECT_FALSE(has("RW_side 10"));
  EXPECT_TRUE(has("RW_side 8"));
  EXPECT_TRUE(has("RW_side 12"));
  EXPECT_TRUE(has("RW_sign 10"));
  EXPECT_TRUE(has("RW_zero 10"));
  EXPECT_TRUE(has("RW_Smax 11"));
  EXPECT_TRUE(has("RW_Sk 12"));
  EXPECT_EQ(test->lmax(), 12);
}

TEST_F(RandomWalk1DSetUp, NegativeSkCountsBackFromTheLength) {
  // Sk = -2 at L = 10 tests first passages to 8: cells T = 10, 8 (T = 9 has the wrong parity).
  std::vector<RW1D::Cell> cells;
  h_.log_factorials.ensure(40);
  RW1D::cells(h_.log_factorials, RW1D::kSk, 10, 1024, 10 - 2, cells);
  ASSERT_EQ(cells.size(), 6u);   // T = 10, 8, 6, 4, 2, then 0 (never reached)
  EXPECT_EQ(cells[0].value, 10);
  EXPECT_NEAR(cells[0].expected, 8.0, 1e-12);   // (8/10) C(10, 9) = 8 of 1024 walks
  EXPECT_NEAR(cells[1].expected, 4.0, 1e-12);   // T = 8: eight up-steps first, 4 of 1024 walks
  EXPECT_EQ(cells[2].expected, 0.0);
  EXPECT_EQ(cells[5].value, 0);
  EXPECT_NEAR(cells[5].expected, 1024 - 8 - 4, 1e-9);   // every other walk stays below 8
  // Level 9 (Sk = -1) has one passage cell (T = 9) besides the never-reached cell: two groups,
  // not tested; level 8 has three.
  auto tested = [&](int sk) {
    const auto test = make(1000000, {10, 10, 1, sk});
    return test->lengths().size() == 1 && (test->lengths()[0].mask & (1u << RW1D::kSk)) != 0;
  };
  EXPECT_FALSE(tested(-1));
  EXPECT_TRUE(tested(-2));
}

TEST_F(RandomWalk1DSetUp, ALengthWithoutThreeGroupsEndsTheRange) {
  // 400 bits: L = 2, 4, 8, 16 qualify through stpup / Smax; from L = 32 (12 walks) no statistic
  // closes three groups, so the sweep ends at 16.
  const auto test = make(400, {2, 256, -1, 1});
  EXPECT_EQ(test->lmax(), 16);
  ASSERT_EQ(test->lengths().size(), 4u);
  EXPECT_EQ(test->lengths().back().L, 16);
  // Ending at lmin appends nothing.
  const auto none = make(20, {4, 256, -1, 1});
  EXPECT_TRUE(none->lengths().empty());
  EXPECT_EQ(none->lmax(), 0);
  Xoshiro256 rng(2);
  h_.fill_random(20, rng);
  EXPECT_EQ(h_.run(*none).size(), 0u);
  // Lengths below 1 have no walks.
  EXPECT_TRUE(make(1000, {0, 8, 1, 1})->lengths().empty());
}

TEST_F(RandomWalk1DSetUp, EqualsThePlainReference) {
  Xoshiro256 rng(17);
  h_.fill_random(200000, rng);
  for (const RndWlkParams& p : {RndWlkParams{2, 256, -1, 1}, RndWlkParams{3, 40, 7, 3},
                                RndWlkParams{10, 70, 30, -6}, RndWlkParams{100, 1000, 450, 5}}) {
    const auto test = make(200000, p);
    const ResultList got = h_.run(*test);
    EXPECT_EQ(got.labels, labels_of(*test));
    expect_identical(got, ref::rw1d(h_.sequence, h_.log_factorials, test->lengths(), p.Sk));
  }
  // Few walks: 64 of 128 steps and 32 of 256 in 8 kbit, judged by the exact laws.
  h_.fill_random(8192, rng);
  h_.sequence.set_number(3);
  const RndWlkParams few{128, 256, -1, 1};
  const auto test = make(8192, few);
  ASSERT_TRUE(test->lengths().back().laws[RW1D::kSk]);
  expect_identical(h_.run(*test), ref::rw1d(h_.sequence, h_.log_factorials, test->lengths(), few.Sk));
}

TEST(RandomWalk1D, FewLongWalksStayUniformOverManySequences) {
  // 32 walks of 256 steps in 8 kbit: the pooled chi-square of the passage times takes about 180
  // values, and judged by the chi-square law 3000 p-values of a strong source fail a KS test at
  // about 1e-8; the exact law of the pooled counts, randomised, keeps every statistic uniform.
  BatteryHarness h;
  const uint32_t n = 8192;
  h.config.seq_length = n;
  h.config.rndwlk = {256, 256, 1, 1};
  h.log_factorials.ensure(512);
  auto test = h.make<RW1D>();
  ASSERT_EQ(test->lengths().size(), 1u);
  Xoshiro256 rng(78);
  const int sequences = 3000;
  const auto samples = h.sample_pvalues({test.get()}, sequences, n, rng);
  EXPECT_GT(battery_test::ks_uniform_pvalue(samples.at("RW_Sk 256")), 1e-3);
  expect_uniform(samples, sequences);
}

TEST(RandomWalk1D, PassageTimePvaluesStayUniformOverManySequences) {
  // At L = 8 a quarter of the walks never reach level 1. Their cell keeps the degrees of freedom
  // right: without it (W P(T = t) over the reached walks alone) 3000 p-values of a strong source
  // fail a KS test at about 1e-11.
  BatteryHarness h;
  const uint32_t n = 8 * 2000;
  h.config.seq_length = n;
  h.config.rndwlk = {8, 8, 1, 1};
  auto test = h.make<RW1D>();
  ASSERT_EQ(test->lengths().size(), 1u);
  ASSERT_TRUE(test->lengths()[0].mask & (1u << RW1D::kSk));
  Xoshiro256 rng(77);
  const int sequences = 3000;
  const auto samples = h.sample_pvalues({test.get()}, sequences, n, rng);
  EXPECT_GT(battery_test::ks_uniform_pvalue(samples.at("RW_Sk 8")), 1e-3);
  expect_uniform(samples, sequences);
}

TEST(RandomWalk1D, PassageTimesCatchABiasThatMakesLevelsEasyToReach) {
  // P(1) = 0.52: more walks reach level 8 and sooner. The number of walks that reach it is the
  // strongest evidence, which conditioning on it would throw away.
  BatteryHarness h;
  const uint32_t n = 1 << 20;
  h.config.seq_length = n;
  h.config.rndwlk = {64, 64, 1, 8};
  h.log_factorials.ensure(128);
  auto test = h.make<RW1D>();
  Xoshiro256 rng(9);
  h.fill_biased(n, 0.52, rng);
  const ResultList got = h.run(*test);
  ASSERT_FALSE(got.labels.empty());
  ASSERT_EQ(got.labels.front(), "RW_Sk 64");
  EXPECT_LT(got.pvalues.front(), 1e-10);
}

TEST(RandomWalkDistance, WalkLength) {
  struct Case {
    uint32_t n;
    int L;
  };
  // 2^-14 * 71428 = 4.36 > 1 while 2^-16 * 62500 = 0.95; at 2^20, L = 16 gives exactly 1.
  const Case cases[] = {{1000000, 14}, {1u << 20, 14}, {9, 0}, {10, 2}, {4294967295u, 26}};
  for (const Case& c : cases) EXPECT_EQ(RWDST::walk_length(c.n), c.L) << c.n;
}

TEST(RandomWalkDistance, LabelsAndShortSequences) {
  BatteryHarness h;
  h.log_factorials.ensure(200);
  Xoshiro256 rng(3);
  h.fill_random(1000000, rng);
  auto test = h.make<RWDST>();
  const ResultList r = h.run(*test);
  ASSERT_EQ(r.labels, std::vector<std::string>{"RW_dst 14"});
  expect_identical(r, ref::rwdst(h.sequence, h.log_factorials, 14));
  // Below 10 bits there is no walk length: nothing, and no division by zero.
  h.fill_random(9, rng);
  test = h.make<RWDST>();
  EXPECT_EQ(h.run(*test).size(), 0u);
  // 10 bits: five walks of 2 steps close a single group, which is no test.
  h.fill_random(10, rng);
  test = h.make<RWDST>();
  const ResultList tiny = h.run(*test);
  ASSERT_EQ(tiny.size(), 1u);
  EXPECT_EQ(tiny.pvalues[0], kShortMarker);
}

TEST(Walk2DEndProb, EqualsTheLatticeRecursion) {
  LogFactorials lf;
  lf.ensure(1000);
  const int s_max = 30;
  const auto law = ref::lattice_law(s_max);
  const int side = 2 * s_max + 1;
  for (int s = 0; s <= s_max; ++s)
    for (int x = -s_max; x <= s_max; ++x)
      for (int y = -s_max; y <= s_max; ++y) {
        const double want = law[s][static_cast<std::size_t>(x + s_max) * side + (y + s_max)];
        ASSERT_NEAR(walk2d_end_prob(lf, s, x, y), want, 1e-12 * want + 1e-300) << s << " " << x << " " << y;
      }
  EXPECT_EQ(walk2d_end_prob(lf, 2, 2, 0), 1.0 / 16);
}

const std::vector<RW2D::EndTable>& tables() {
  static const std::vector<RW2D::EndTable> t = [] {
    std::vector<RW2D::EndTable> out;
    EXPECT_TRUE(RW2D::read_tables(kTable, {1, 2, 3, 4, 5, 6}, out));
    return out;
  }();
  return t;
}

TEST(RandomWalkTable, HoldsEveryKWithItsMassInside) {
  ASSERT_TRUE(binary_data_file_ok(kTable));
  ASSERT_EQ(tables().size(), 6u);
  for (std::size_t i = 0; i < 6; ++i) {
    const RW2D::EndTable& t = tables()[i];
    EXPECT_EQ(t.K, static_cast<int>(i) + 1);
    long double kept = 0;
    for (int a = 0; a <= t.X; ++a)
      for (int b = 0; b < t.m[a]; ++b)
        kept += static_cast<long double>(t.p[t.offset[a] + b]) * (a > 0 ? 2 : 1) * (b > 0 ? 2 : 1);
    EXPECT_LT(std::fabs(static_cast<double>(1 - kept)), 1e-9) << t.K;
  }
}

TEST(RandomWalkTable, EntriesEqualTheDirectSumOverWalkLengths) {
  // K = 1, 2 in full against the lattice recursion; K = 3 against walk2d_end_prob.
  const auto law = ref::lattice_law(15);
  const int side = 31;
  for (int K : {1, 2}) {
    const RW2D::EndTable& t = tables()[static_cast<std::size_t>(K - 1)];
    const int steps = 1 << (2 * K);
    EXPECT_EQ(t.X, steps - 1);
    for (int a = 0; a <= t.X; ++a) {
      EXPECT_GE(t.m[a], steps - a) << K;   // every reachable point is covered
      for (int b = 0; b < t.m[a]; ++b) {
        double want = 0;
        for (int s = 0; s < steps; ++s) want += law[s][static_cast<std::size_t>(a + 15) * side + (b + 15)];
        want /= steps;
        ASSERT_NEAR(t.p[t.offset[a] + b], want, 1e-12 * want) << K << " " << a << " " << b;
      }
    }
  }
  LogFactorials lf;
  lf.ensure(1000);
  const RW2D::EndTable& t3 = tables()[2];
  for (int a = 0; a <= t3.X; a += 3)
    for (int b = 0; b < t3.m[a]; b += 2) {
      double want = 0;
      for (int s = 0; s < 64; ++s) want += walk2d_end_prob(lf, s, a, b);
      want /= 64;
      ASSERT_NEAR(t3.p[t3.offset[a] + b], want, 1e-11 * want) << a << " " << b;
    }
}

// A record whose row claims 2^30 probabilities in a file that holds two is refused after reading
// what is there, not after making room for 8 GB. Read in a child process limited to 1 GB.
TEST(RandomWalkTable, ARowLongerThanTheFileCostsOnlyWhatTheFileHolds) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizers' shadow memory does not fit under the address-space limit";
#endif
  std::string bytes(4, '\0');   // the CRC, not checked by the reader
  const uint8_t k = 15;
  const int32_t x_max = 0, m = int32_t{1} << 30;
  bytes.append(reinterpret_cast<const char*>(&k), 1);
  bytes.append(reinterpret_cast<const char*>(&x_max), 4);
  bytes.append(reinterpret_cast<const char*>(&m), 4);
  bytes.append(16, '\0');
  const pid_t child = fork();
  ASSERT_NE(child, -1);
  if (child == 0) {
    const rlimit limit{std::size_t{1} << 30, std::size_t{1} << 30};
    setrlimit(RLIMIT_AS, &limit);
    try {
      std::istringstream in(bytes);
      std::vector<RW2D::EndTable> out;
      _exit(RW2D::read_tables(in, {15}, out) ? 1 : 0);
    } catch (...) {
      _exit(2);   // out of memory
    }
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

TEST(RandomWalkTable, TheToolRewritesTheSameBytes) {
  const std::filesystem::path dir = testing::fresh_test_directory("random_walk");
  const std::filesystem::path out = dir / "small.bin";
  const std::string command = (kProgramDir / "make_random_walk_table").string() + " " + out.string() +
                              " --max-k 4 > " + (dir / "tool.txt").string();
  ASSERT_EQ(std::system(command.c_str()), 0);
  auto bytes = [](const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<char>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  };
  const std::vector<char> small = bytes(out), full = bytes(kTable);
  ASSERT_GT(full.size(), small.size());
  EXPECT_TRUE(binary_data_file_ok(out));
  EXPECT_TRUE(std::equal(small.begin() + 4, small.end(), full.begin() + 4));
  EXPECT_EQ(full[small.size()], 5);   // the committed table goes on with K = 5
}

class RandomWalk2D : public ::testing::Test {
 protected:
  RandomWalk2D() { h_.log_factorials.ensure(1000); }
  std::unique_ptr<RW2D> make(uint32_t n, LenRangeParams p, const std::filesystem::path& dir = kProgramDir) {
    h_.config.seq_length = n;
    h_.config.rw2d = p;
    TestEnvironment env = h_.environment();
    env.program_dir = dir;
    auto test = std::make_unique<RW2D>(env);
    test->attach(0, h_.results, h_.start_event, h_.done_event);
    return test;
  }
  BatteryHarness h_;
};

TEST_F(RandomWalk2D, FixedLengthAndCaps) {
  struct Case {
    uint32_t n;
    LenRangeParams p;
    int fixed;
    std::vector<int> ks;
  };
  const Case cases[] = {
      {1000000, {1, 6, 1}, 8, {1, 2, 3, 4, 5, 6}},   // 4^-6 83333 = 20.3 > 5, 4^-8 62500 = 0.95
      {300, {1, 6, 1}, 2, {1, 2, 3, 4}},             // 75 / 16 is not above 5; h = 0 < lmin
      {50000, {1, 6, 1}, 6, {1, 2, 3, 4}},           // the first cap keeps 6, the second (h = 4) 4
      {50000, {2, 6, 2}, 6, {2, 4}},
      {5000, {5, 6, 1}, 4, {5, 6}},                  // lmin above h = 3: the first cap holds
      {5000, {1, 6, 1}, 4, {1, 2, 3}},
      {4000000, {1, 6, -1}, 8, {1, 2, 4}},
  };
  for (const Case& c : cases) {
    const auto test = make(c.n, c.p);
    ASSERT_EQ(test->status, 0) << c.n;
    EXPECT_EQ(test->fixed(), c.fixed) << c.n;
    EXPECT_EQ(test->ks(), c.ks) << c.n;
  }
  EXPECT_EQ(RW2D::fixed_length(320), 2);   // 80 / 16 = 5 is not above 5
  EXPECT_EQ(RW2D::fixed_length(324), 4);
  Xoshiro256 rng(9);
  h_.fill_random(1000000, rng);
  const ResultList r = h_.run(*make(1000000, {1, 6, 1}));
  EXPECT_EQ(r.labels, (std::vector<std::string>{"RW2D_fix 8", "RW2D_rnd 1", "RW2D_rnd 2", "RW2D_rnd 3",
                                                "RW2D_rnd 4", "RW2D_rnd 5", "RW2D_rnd 6"}));
}

TEST_F(RandomWalk2D, EqualsThePlainReference) {
  Xoshiro256 rng(21);
  for (uint32_t n : {1000000u, 70001u, 4100u}) {
    h_.fill_random(n, rng);
    const auto test = make(n, {1, 6, 1});
    const std::vector<RW2D::EndTable>& used = tables();
    std::vector<RW2D::EndTable> mine(used.begin(), used.begin() + static_cast<long>(test->ks().size()));
    expect_identical(h_.run(*test), ref::rw2d(h_.sequence, h_.log_factorials, test->fixed(), mine));
  }
}

TEST_F(RandomWalk2D, RandomLengthWalksStopBeforeTheEnd) {
  // K = 1: "11" announces 3 steps. n = 16: walk 1 takes bits 2..7, the next count (bits 8, 9)
  // announces a walk that would end at bit 16 = n: it is not counted.
  h_.fill(16, [](uint64_t i) { return i < 2 || (i >= 8 && i < 10) || i == 3; });
  std::vector<std::pair<int, int>> ends;
  const uint64_t walks = RW2D::for_each_random_walk(h_.sequence, 1, [&](int x, int y) { ends.emplace_back(x, y); });
  EXPECT_EQ(walks, 1u);
  EXPECT_EQ(ends, ref::random_walk_ends(h_.sequence, 1));
  EXPECT_EQ(ends, (std::vector<std::pair<int, int>>{{-1, 0}}));   // 01 then 00 00: x + 1 - 1 - 1
  // One bit more and it fits.
  h_.fill(17, [](uint64_t i) { return i < 2 || (i >= 8 && i < 10) || i == 3; });
  EXPECT_EQ(RW2D::for_each_random_walk(h_.sequence, 1, [](int, int) {}), 2u);
}

TEST_F(RandomWalk2D, FewerThanTwoGroupsGiveTheShortMarker) {
  // 5000 bits, K = 5: about five walks of 0..1023 steps close at most one group.
  Xoshiro256 rng(4);
  h_.fill_random(5000, rng);
  const ResultList r = h_.run(*make(5000, {5, 5, 1}));
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r.labels[1], "RW2D_rnd 5");
  EXPECT_EQ(r.pvalues[1], kShortMarker);
  EXPECT_GE(r.pvalues[0], 0.0);
}

TEST_F(RandomWalk2D, FewWalksOverManyCellsDoNotLean) {
  // 6000 bits, K = 4: about 40 walks of 0..255 steps over hundreds of end points, pooled into a
  // few groups. A remainder dropped after the last group left a total that varies and leaned
  // the p-values towards 0 (54 % below 1/2, 28 % below 1/4 over 20,000 sequences); joined to
  // the last group it keeps the halves and quarters even. (So few walks make X take few values,
  // whose lumps KS would see at this N; the halves and quarters do not.)
  Xoshiro256 rng(44);
  h_.fill_random(6000, rng);
  const auto test = make(6000, {4, 4, 1});
  int taken = 0, below_half = 0, below_quarter = 0;
  for (int i = 0; i < 20000; ++i) {
    h_.fill_random(6000, rng);
    const ResultList r = h_.run(*test);
    ASSERT_EQ(r.labels.at(1), "RW2D_rnd 4");
    if (r.pvalues[1] < 0) continue;
    ++taken;
    below_half += r.pvalues[1] < 0.5;
    below_quarter += r.pvalues[1] < 0.25;
  }
  ASSERT_GT(taken, 19000);
  EXPECT_NEAR(static_cast<double>(below_half) / taken, 0.5, 0.014);       // 4 sd
  EXPECT_NEAR(static_cast<double>(below_quarter) / taken, 0.25, 0.012);   // 4 sd
}

TEST_F(RandomWalk2D, AMissingOrDamagedTableDisablesTheTest) {
  const std::filesystem::path dir = testing::fresh_test_directory("random_walk");
  std::ifstream in(kTable, std::ios::binary);
  std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto write = [&](std::vector<unsigned char> b) {
    const uint32_t crc = platform::crc32(std::span(b).subspan(4));
    std::memcpy(b.data(), &crc, 4);
    std::ofstream(dir / RW2D::kTableName, std::ios::binary).write(reinterpret_cast<const char*>(b.data()),
                                                                 static_cast<std::streamsize>(b.size()));
  };
  const std::string line = "\n\t!! ERROR !!\nRandom walk 2-D: file 'DAT_RndWlk.bin' not found or corrupted.\n";
  // Cut inside the record of K = 6 (with a valid CRC): K = 1..5 still serve, 6 does not.
  write(std::vector<unsigned char>(bytes.begin(), bytes.end() - 100));
  EXPECT_EQ(make(1000000, {1, 5, 1}, dir)->status, 0);
  EXPECT_EQ(make(1000000, {1, 6, 1}, dir)->status, 1);
  EXPECT_EQ(h_.log.text(), line);
  // A wanted K beyond the records.
  EXPECT_EQ(make(1000000, {7, 7, 1}, dir)->status, 1);

  // The parameter checks turn a missing or corrupted file into the same line and disable it.
  for (bool present : {false, true}) {
    if (present) {
      bytes[bytes.size() / 2] ^= 1;
      std::ofstream(dir / RW2D::kTableName, std::ios::binary)
          .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    } else {
      std::filesystem::remove(dir / RW2D::kTableName);
    }
    RunConfig config = h_.config;
    SlotFlags enabled{};
    enabled[25] = true;
    battery_test::RecordingSink log;
    LogFactorials lf;
    ValidationContext context{config, enabled, lf, log, dir};
    EXPECT_EQ(validate_parameters(context), 1);
    EXPECT_FALSE(enabled[25]);
    EXPECT_EQ(log.text(), line);
  }
}

TEST(RandomWalkUniformity, StrongSourcePassesBiasedSourceFails) {
  BatteryHarness h;
  h.log_factorials.ensure(1000);
  const uint32_t n = 1 << 17;
  h.config.seq_length = n;
  h.config.rndwlk = {2, 256, -1, 1};
  h.config.rw2d = {1, 6, 1};
  TestEnvironment env = h.environment();
  env.program_dir = kProgramDir;
  RW1D rw1d(env);
  RWDST rwdst(env);
  RW2D rw2d(env);
  for (TESTthd* t : std::initializer_list<TESTthd*>{&rw1d, &rwdst, &rw2d})
    t->attach(0, h.results, h.start_event, h.done_event);
  Xoshiro256 rng(2024);
  const int sequences = 300;
  const auto samples = h.sample_pvalues({&rw1d, &rwdst, &rw2d}, sequences, n, rng);
  EXPECT_GT(samples.size(), 20u);
  expect_uniform(samples, sequences);

  // Ones with probability 0.52: the walks drift.
  h.fill_biased(n, 0.52, rng);
  for (TESTthd* t : std::initializer_list<TESTthd*>{&rw1d, &rwdst, &rw2d}) {
    const ResultList r = h.run(*t);
    EXPECT_TRUE(rejects(battery_test::smallest(r))) << r.labels.front();
  }
}

}  // namespace
}  // namespace zorvalin

namespace zorvalin {
namespace {

// Calibration at a run's scale, by hand: ZORVALIN_RW_SEQUENCES sequences (default 10000) of
// 1 Mbit; prints every sub-test's KS p-value of uniformity.
TEST(RandomWalkCalibration, DISABLED_UniformAtManySequences) {
  const char* env_sequences = std::getenv("ZORVALIN_RW_SEQUENCES");
  const int sequences = env_sequences ? std::atoi(env_sequences) : 10000;
  BatteryHarness h;
  h.log_factorials.ensure(1000);
  const uint32_t n = 1000000;
  h.config.seq_length = n;
  h.config.rndwlk = {2, 256, -1, 1};
  h.config.rw2d = {1, 6, 1};
  TestEnvironment env = h.environment();
  env.program_dir = kProgramDir;
  RW1D rw1d(env);
  RWDST rwdst(env);
  RW2D rw2d(env);
  for (TESTthd* t : std::initializer_list<TESTthd*>{&rw1d, &rwdst, &rw2d})
    t->attach(0, h.results, h.start_event, h.done_event);
  Xoshiro256 rng(99);
  const auto samples = h.sample_pvalues({&rw1d, &rwdst, &rw2d}, sequences, n, rng);
  for (const auto& [label, pvalues] : samples)
    std::printf("%-14s KS p = %.4f\n", label.c_str(), battery_test::ks_uniform_pvalue(pvalues));
  expect_uniform(samples, sequences);
}

}  // namespace
}  // namespace zorvalin
