// DFT and PEAK: the transform length and its log lines, the row-count cap, labels and their
// order, the two row layouts against hand-computed spectra and a direct double-precision DFT,
// PEAK's magnitudes and counts against a direct DFT, its stride order, the wisdom file, the
// workers' end, uniform p-values on a strong generator and tiny ones on correlated bits.
#include "battery/fourier_tests.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <numbers>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "battery/dft_ks_law.h"
#include "engine/fft_setup.h"
#include "stats/goodness_of_fit.h"
#include "stats/tail_functions.h"
#include "stats/unsorted_normal_ks.h"
#include "tests/battery/battery_fixture.h"

namespace zorvalin {
namespace {

using namespace battery_test;

constexpr uint32_t kMbit = 1048576;

// ---- Transform length --------------------------------------------------------------------------

struct LengthCase {
  const char* name;
  uint32_t n, nmax, nopt;
  uint32_t length;
  const char* log;
};

TEST(ChooseFftLength, CutsToNmaxAndRoundsDownToAFastSize) {
  const LengthCase cases[] = {
      // 1,000,000 = 2^6 5^6 is already fast; one bit more is rounded back to it.
      {"DFT", 1000000, 0, 0, 1000000, ""},
      {"DFT", 1000001, 0, 0, 1000000,
       "DFT test: sequence length optimized to 1000000 bits (-1 bits)\n\n"},
      // Cut to 1 Mbit, a power of two: no rounding follows.
      {"DFT", 2000000, kMbit, 0, kMbit, "DFT test: sequence length truncated to 1048576 bits\n\n"},
      // Not above Nopt: kept as it is, even when it is prime; one bit above Nopt: rounded.
      {"PEAK", 1000003, 0, 2 * kMbit, 1000003, ""},
      {"PEAK", 2 * kMbit + 1, 0, 2 * kMbit + 1, 2 * kMbit + 1, ""},
      {"PEAK", 2 * kMbit + 1, 0, 2 * kMbit, 2 * kMbit,
       "PEAK test: sequence length optimized to 2097152 bits (-1 bits)\n\n"},
      // Nmax not below n: no cut; 1000001..1000003 are not fast sizes.
      {"PEAK", 1000003, 4 * kMbit, 0, 1000000,
       "PEAK test: sequence length optimized to 1000000 bits (-3 bits)\n\n"},
      // Both messages, the cut first: 2096640 = 2^9 3^2 5 7 13 is the largest fast size not
      // above 2^21 - 1.
      {"DFT", 3000000, 2 * kMbit - 1, 0, 2096640,
       "DFT test: sequence length truncated to 2097151 bits\n\n"
       "DFT test: sequence length optimized to 2096640 bits (-511 bits)\n\n"},
      // Lengths the library's int interface cannot take are cut to 2^31 - 1 (then rounded when
      // above Nopt).
      {"PEAK", 4294967295u, 0, 4294967295u, 2147483647u,
       "PEAK test: sequence length truncated to 2147483647 bits\n\n"},
      {"PEAK", 4294967295u, 0, 0, 2146959360u,
       "PEAK test: sequence length truncated to 2147483647 bits\n\n"
       "PEAK test: sequence length optimized to 2146959360 bits (-524287 bits)\n\n"},
  };
  for (const LengthCase& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " n=" + std::to_string(c.n));
    RecordingSink log;
    const uint32_t length = choose_fft_length(c.name, c.n, c.nmax, c.nopt, log);
    EXPECT_EQ(length, c.length);
    EXPECT_EQ(log.text(), c.log);
  }
}

// Whether x = 2^a 3^b 5^c 7^d 11^e 13^f with e + f <= 1, by trial division.
bool is_fast(uint64_t x) {
  for (const uint64_t p : {2u, 3u, 5u, 7u})
    while (x % p == 0) x /= p;
  return x == 1 || x == 11 || x == 13;
}

TEST(ChooseFftLength, TheRoundedLengthIsTheLargestFastSizeNotAbove) {
  std::vector<uint32_t> lengths;
  for (uint32_t l = 1; l <= 3000; ++l) lengths.push_back(l);
  for (const uint32_t l : {999999u, 2097151u, 16777215u, 123456789u, 1000000007u, 2147483647u})
    lengths.push_back(l);
  for (const uint32_t l : lengths) {
    uint32_t expected = l;
    while (!is_fast(expected)) --expected;
    ASSERT_EQ(largest_fast_length(l), expected) << l;
  }
}

// ---- DFT set-up --------------------------------------------------------------------------------

struct CapCase {
  uint32_t n, rmin, rmax;
  int rstp;
  uint32_t capped;
};

TEST(DftSetUp, RmaxStopsBeforeTheFirstRowCountThatIsTooNarrowOrTooLarge) {
  const CapCase cases[] = {
      // R = 5 gives exactly 20000 columns and passes; R = 6 has 16666.
      {100000, 1, 10, 1, 5},
      // The initial parameters on 1 Mbit: R = 1, 4, 16 pass, 64 has 16384 columns.
      {kMbit, 1, 1024u * kMbit, -2, 16},
      // ... and on 16 Mbit (a fast size): up to 256.
      {16 * kMbit, 1, 1024u * kMbit, -2, 256},
      // rmin itself fails: it is kept.
      {100000, 10, 20, 1, 10},
      // Every row count passes: rmax stays.
      {100000, 1, 3, 1, 3},
      // R (floor(C/2) + 1) grows with R: 512 rows give 1073740800 outputs, 1024 rows 1073741824,
      // one more than 2^30 - 1.
      {2147481648u, 1, 4096, -1, 512},
      // One row of 2^31 - 1 bits already has 2^30 outputs.
      {2147483647u, 1, 8, 1, 1},
  };
  for (const CapCase& c : cases) {
    EXPECT_EQ(DFT::capped_rmax(c.n, c.rmin, c.rmax, c.rstp), c.capped) << c.n << " " << c.rmin;
  }
}

// ---- Fixture -----------------------------------------------------------------------------------

// Throwaway program directory per test, warning boxes recorded, FFT lengths kept exact unless a
// test sets Nopt.
class SpectralTests : public ::testing::Test {
 protected:
  void SetUp() override {
    static int counter = 0;
    dir_ = std::filesystem::path(ZORVALIN_TEST_TMP) /
           ("spectral-" + std::to_string(getpid()) + "-" + std::to_string(counter++));
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    program_dir_ = dir_;
    h_.config.dft = {1, 1, 1, 1, 1, 0xFFFFFFFFu, 0xFFFFFFFFu, 0, 1};
    h_.config.peak = {1, 0, 0xFFFFFFFFu};
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // Both modes, one mode only, as validation derives first_mode and mode_step.
  void set_dft(uint32_t rmin, uint32_t rmax, int rstp, bool m0, bool m1) {
    DftParams& d = h_.config.dft;
    d.rmin = rmin;
    d.rmax = rmax;
    d.rstp = rstp;
    d.m0 = m0;
    d.m1 = m1;
    d.first_mode = m0 ? 0 : 1;
    d.mode_step = m0 && m1 ? 1 : 2;
  }

  template <typename Test>
  std::unique_ptr<Test> make() {
    TestEnvironment env = h_.environment();
    env.program_dir = program_dir_;
    env.warning_box = [this](const std::string& caption, const std::string& text) {
      boxes_.push_back(caption + " | " + text);
    };
    auto test = std::make_unique<Test>(env);
    test->attach(0, h_.results, h_.start_event, h_.done_event);
    return test;
  }

  // The sequence's bits as 0/1.
  std::vector<int> bits() const {
    std::vector<int> b(h_.sequence.bits());
    for (std::size_t i = 0; i < b.size(); ++i) b[i] = (h_.sequence.words()[i / 32] >> (i % 32)) & 1;
    return b;
  }

  BatteryHarness h_;
  std::filesystem::path dir_;
  std::filesystem::path program_dir_;
  std::vector<std::string> boxes_;
};

// ---- DFT labels --------------------------------------------------------------------------------

struct LabelCase {
  bool m0, m1;
  std::vector<std::string> labels;
};

TEST_F(SpectralTests, DftLabelsFollowTheRowCountsAndTheEnabledModes) {
  const LabelCase cases[] = {
      {true, true, {"DFT 1", "DFT 2_0", "DFT 2_1", "DFT 3_0", "DFT 3_1", "DFT 4_0", "DFT 4_1"}},
      {false, true, {"DFT 1", "DFT 2_1", "DFT 3_1", "DFT 4_1"}},
      {true, false, {"DFT 1", "DFT 2_0", "DFT 3_0", "DFT 4_0"}},
  };
  Xoshiro256 rng(8);
  h_.fill_random(100000, rng);
  for (const LabelCase& c : cases) {
    set_dft(1, 4, 1, c.m0, c.m1);
    auto dft = make<DFT>();
    ASSERT_EQ(dft->status, 0);
    EXPECT_EQ(dft->length(), 100000u);
    const ResultList r = h_.run(*dft);
    EXPECT_EQ(r.labels, c.labels);
    for (const double p : r.pvalues) {
      EXPECT_GE(p, 0.0);
      EXPECT_LE(p, 1.0);
    }
  }
  EXPECT_EQ(h_.log.text(), "");
  EXPECT_TRUE(boxes_.empty());
}

TEST_F(SpectralTests, DftDropsRowCountsWithFewerThan20000Columns) {
  Xoshiro256 rng(9);
  h_.fill_random(100000, rng);
  set_dft(1, 10, 1, true, true);
  auto dft = make<DFT>();
  EXPECT_EQ(dft->rmax(), 5u);
  EXPECT_EQ(dft->workers(), std::min(dft->hw_threads, 5));
  const ResultList r = h_.run(*dft);
  EXPECT_EQ(r.labels, (std::vector<std::string>{"DFT 1", "DFT 2_0", "DFT 2_1", "DFT 3_0", "DFT 3_1",
                                                "DFT 4_0", "DFT 4_1", "DFT 5_0", "DFT 5_1"}));
}

// One worker per transform up to the threads, and no more than fit in the arrays' budget: at
// the longest N a worker's arrays take 512 MB.
TEST(DftWorkers, OnePerTransformUpToTheThreadsAndTheArraysBudget) {
  struct Case {
    int threads;
    std::size_t jobs;
    uint64_t worker_bytes;
    int workers;
  };
  const uint64_t mb = uint64_t{1} << 20;
  const Case cases[] = {
      {15, 10, 16 * mb, 10}, {15, 30, 16 * mb, 15}, {2, 30, 16 * mb, 2},  {15, 30, 512 * mb, 2},
      {15, 30, 2048 * mb, 1}, {1, 30, 512 * mb, 1}, {15, 0, 512 * mb, 0}, {15, 4, 0, 4},
  };
  for (const Case& c : cases)
    EXPECT_EQ(DFT::workers_for(c.threads, c.jobs, c.worker_bytes), c.workers)
        << c.threads << " threads, " << c.jobs << " jobs, " << c.worker_bytes << " bytes";
}

TEST_F(SpectralTests, DftLogsTheLengthItUses) {
  Xoshiro256 rng(10);
  h_.fill_random(2000000, rng);
  h_.config.dft.Nmax = kMbit;
  h_.config.dft.Nopt = 0;
  auto dft = make<DFT>();
  EXPECT_EQ(dft->length(), kMbit);
  EXPECT_EQ(h_.log.text(), "DFT test: sequence length truncated to 1048576 bits\n\n");
}

TEST_F(SpectralTests, ARowCountAboveTheLengthGetsTheShortMarker) {
  Xoshiro256 rng(11);
  h_.fill_random(1000, rng);
  set_dft(2000, 4000, 1, true, true);
  auto dft = make<DFT>();
  ASSERT_EQ(dft->status, 0);
  const ResultList r = h_.run(*dft);
  EXPECT_EQ(r.labels, (std::vector<std::string>{"DFT 2000_0", "DFT 2000_1"}));
  EXPECT_EQ(r.pvalues, (std::vector<double>{kShortMarker, kShortMarker}));
}

// ---- DFT values --------------------------------------------------------------------------------

// The DFT's p-value of spectrum values v, by the definition: D = max over i of
// max(|Phi(v_i) - (i - 1)/M|, |Phi(v_i) - i/M|), lambda with Stephens' correction, judged by
// the spectrum's own null law.
double dft_reference_pvalue(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const double m = static_cast<double>(v.size());
  double d = 0;
  for (std::size_t i = 0; i < v.size(); ++i) {
    const double f = normal_cdf(v[i]);
    d = std::max({d, std::fabs(f - static_cast<double>(i) / m), std::fabs(f - (i + 1.0) / m)});
  }
  return dft_ks_pvalue((std::sqrt(m) + 0.12 + 0.11 / std::sqrt(m)) * d);
}

TEST_F(SpectralTests, DftLayoutsAndScaleMatchHandComputedSpectra) {
  // Eight bits, only b_3 set. Two rows of four columns; scale sqrt(2 * 4 / 8) = 1.
  //  mode 0: b_3 is row 0, column 3: X = exp(-2 pi i 3 k2 / 4), Im = -sin(3 pi k2 / 2) = 0, 1, 0
  //          in both rows.
  //  mode 1: b_3 is row 1, column 1: X = exp(-i pi k1) exp(-i pi k2 / 2),
  //          Im = 0, -1, 0 in row 0 and 0, 1, 0 in row 1.
  // One row of eight: X = exp(-2 pi i 3 k / 8), Im = -sin(3 pi k / 4) for k = 0..4; scale 1.
  h_.set_bits({0, 0, 0, 1, 0, 0, 0, 0});
  set_dft(2, 2, 1, true, true);
  std::vector<double> mode0 = {0, 1, 0, 0, 1, 0};
  std::vector<double> mode1 = {0, -1, 0, 0, 1, 0};
  const ResultList two = h_.run(*make<DFT>());
  ASSERT_EQ(two.labels, (std::vector<std::string>{"DFT 2_0", "DFT 2_1"}));
  EXPECT_NEAR(two.pvalues[0], dft_reference_pvalue(mode0), 1e-6);
  EXPECT_NEAR(two.pvalues[1], dft_reference_pvalue(mode1), 1e-6);
  EXPECT_NE(dft_reference_pvalue(mode0), dft_reference_pvalue(mode1));

  set_dft(1, 1, 1, true, true);
  const double s = std::sqrt(0.5);
  std::vector<double> one = {0, -s, 1, -s, 0};
  const ResultList r1 = h_.run(*make<DFT>());
  ASSERT_EQ(r1.labels, (std::vector<std::string>{"DFT 1"}));
  EXPECT_NEAR(r1.pvalues[0], dft_reference_pvalue(one), 1e-6);
}

// The imaginary parts of the 2-D DFT of an R x C matrix of 0/1, k1 = 0..R-1, k2 = 0..C/2, over
// sqrt(R C / 8): a direct sum in double precision.
std::vector<double> direct_dft_values(const std::vector<int>& matrix, uint32_t rows,
                                      uint32_t cols) {
  const uint32_t k2_count = cols / 2 + 1;
  std::vector<double> v;
  const double scale = std::sqrt(rows * cols / 8.0);
  for (uint32_t k1 = 0; k1 < rows; ++k1) {
    for (uint32_t k2 = 0; k2 < k2_count; ++k2) {
      double im = 0;
      for (uint32_t r = 0; r < rows; ++r)
        for (uint32_t c = 0; c < cols; ++c)
          if (matrix[r * cols + c]) {
            const double turns = static_cast<double>((uint64_t{k1} * r) % rows) / rows +
                                 static_cast<double>((uint64_t{k2} * c) % cols) / cols;
            im -= std::sin(2 * std::numbers::pi * turns);
          }
      v.push_back(im / scale);
    }
  }
  return v;
}

TEST_F(SpectralTests, DftMatchesADirectTransformOfBothLayouts) {
  struct Case {
    uint32_t n, rows;
  };
  // Odd and even column counts, bits left over, one and several rows.
  for (const Case c : {Case{1501, 1}, Case{1501, 2}, Case{1501, 3}, Case{1000, 7}}) {
    SCOPED_TRACE(std::to_string(c.n) + " bits, " + std::to_string(c.rows) + " rows");
    Xoshiro256 rng(c.n + c.rows);
    h_.fill_random(c.n, rng);
    set_dft(c.rows, c.rows, 1, true, true);
    const ResultList r = h_.run(*make<DFT>());
    const std::vector<int> b = bits();
    const uint32_t cols = c.n / c.rows;
    std::vector<double> expected;
    for (int mode = 0; mode < (c.rows == 1 ? 1 : 2); ++mode) {
      std::vector<int> matrix(c.rows * cols);
      for (uint32_t row = 0; row < c.rows; ++row)
        for (uint32_t col = 0; col < cols; ++col)
          matrix[row * cols + col] = b[mode == 0 ? row * cols + col : row + col * c.rows];
      std::vector<double> v = direct_dft_values(matrix, c.rows, cols);
      expected.push_back(dft_reference_pvalue(v));
    }
    ASSERT_EQ(r.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
      // The transform's rounding and the direct sums' stay near 1e-13 of the values.
      EXPECT_NEAR(r.pvalues[i], expected[i], 1e-9 * expected[i]) << r.labels[i];
    }
  }
}

TEST_F(SpectralTests, DftResultsRepeatAndWorkersAddTheirCpuTime) {
  Xoshiro256 rng(12);
  h_.fill_random(120000, rng);
  set_dft(1, 6, 1, true, true);
  auto dft = make<DFT>();
  const ResultList first = h_.run(*dft);
  battery_test::expect_identical(h_.run(*dft), first);
  EXPECT_EQ(first.size(), 11u);
  EXPECT_GT(dft->pool_cpu_seconds, 0.0);
}

// What the FFT library decides by itself, per machine, is how a transform is split over its
// threads and which vector unit runs it; both change the rounding. The p-values of both tests
// must come out within 1e-9 relative whatever it picks: 1, 2, 3 and 8 threads per plan, and a
// plan without vector instructions (the transform made here, beside the tests).
// The same p-values within 1e-9 of their own size.
void expect_close(const ResultList& got, const ResultList& reference, const std::string& how) {
  ASSERT_EQ(got.labels, reference.labels) << how;
  for (std::size_t i = 0; i < got.size(); ++i)
    EXPECT_NEAR(got.pvalues[i], reference.pvalues[i], 1e-9 * reference.pvalues[i])
        << how << ", " << got.labels[i];
}

TEST(FftThreads, OnePerFourMegapointsUpToTheCap) {
  struct Case {
    int cap;
    uint64_t points;
    int threads;
  };
  for (const Case c : {Case{7, 1 << 20, 1}, Case{7, (1 << 23) - 1, 1}, Case{7, 1 << 23, 2},
                       Case{7, 1 << 24, 4}, Case{7, uint64_t{1} << 30, 7}, Case{1, 1 << 24, 1},
                       Case{0, 1 << 24, 1}}) {
    set_fft_thread_cap(c.cap);
    EXPECT_EQ(fft_threads_for(c.points), c.threads) << c.cap << " " << c.points;
  }
  set_fft_thread_cap(1);
}

TEST_F(SpectralTests, PvaluesDoNotDependOnTheLibrarysThreads) {
  constexpr uint32_t kBits = 1 << 23;   // long enough for threaded plans
  Xoshiro256 rng(23);
  h_.fill_random(kBits, rng);
  set_dft(1, 2, 1, true, true);
  ASSERT_TRUE(start_fft_threads(1));
  const ResultList dft_one = h_.run(*make<DFT>());
  const ResultList peak_one = h_.run(*make<PEAK>());
  ASSERT_TRUE(start_fft_threads(8));
  ASSERT_EQ(fft_threads_for(kBits), 2);
  expect_close(h_.run(*make<DFT>()), dft_one, "2 threads");
  expect_close(h_.run(*make<PEAK>()), peak_one, "2 threads");
  ASSERT_TRUE(start_fft_threads(1));
}

TEST_F(SpectralTests, PvaluesDoNotDependOnTheVectorUnit) {
  constexpr uint32_t kBits = 1 << 20;
  Xoshiro256 rng(21);
  h_.fill_random(kBits, rng);
  set_dft(1, 4, 1, true, true);
  h_.config.peak.dist = 3;
  ASSERT_TRUE(start_fft_threads(1));
  const ResultList dft_one = h_.run(*make<DFT>());
  const ResultList peak_one = h_.run(*make<PEAK>());

  // DFT 1 and the first twelve Peak levels from scalar transforms.
  FftwReals input = allocate_reals(kBits);
  FftwComplexes output = allocate_complexes(kBits / 2 + 1);
  const FftwPlan plan(fftw_plan_dft_r2c_1d(static_cast<int>(kBits), input.get(), output.get(),
                                           FFTW_ESTIMATE | FFTW_NO_SIMD));
  ASSERT_TRUE(plan);
  const std::vector<int> b = bits();
  for (uint32_t i = 0; i < kBits; ++i) input[i] = b[i];
  fftw_execute(plan.get());
  std::vector<double> parts(kBits + 2);
  for (uint32_t i = 0; i <= kBits / 2; ++i) parts[i] = output[i][1];
  UnsortedNormalKs ks;
  const double dft_scalar = dft_ks_pvalue(ks.lambda({parts.data(), kBits / 2 + 1},
                                                    std::sqrt(kBits / 8.0),
                                                    {parts.data() + kBits / 2 + 1, kBits / 2 + 1}));
  ASSERT_EQ(dft_one.labels[0], "DFT 1");
  EXPECT_NEAR(dft_one.pvalues[0], dft_scalar, 1e-9 * dft_scalar);
  for (uint32_t i = 0; i < kBits; ++i) input[i] = b[i] ? 1.0 : -1.0;
  fftw_execute(plan.get());
  std::vector<double> powers;
  for (uint32_t i = 0; i <= kBits / 2; ++i)
    powers.push_back(output[i][0] * output[i][0] + output[i][1] * output[i][1]);
  const std::array<uint64_t, 12> count = PEAK::level_counts(powers, kBits);
  for (std::size_t l = 0; l < 12; ++l) {
    const PEAK::Level level = PEAK::kLevels[l];
    const double z = (static_cast<double>(count[l]) - (0.5 - 0.5 * level.q) * kBits) /
                     std::sqrt(kBits * level.variance);
    EXPECT_NEAR(peak_one.pvalues[l], normal_cdf(z), 1e-9 * normal_cdf(z)) << peak_one.labels[l];
  }
}

// Threads of this process, from /proc/self/status. A baseline is taken with settled_baseline():
// a sanitizer may start a thread of its own when the process creates its first thread.
int process_threads() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("Threads:", 0) == 0) return std::stoi(line.substr(8));
  return -1;
}

int settled_baseline() {
  std::thread([] {}).join();
  return process_threads();
}

TEST_F(SpectralTests, ADftDestroyedAfterARunEndsEveryWorker) {
  Xoshiro256 rng(13);
  h_.fill_random(100000, rng);
  set_dft(1, 5, 1, true, true);
  const int before = settled_baseline();
  {
    auto dft = make<DFT>();
    EXPECT_EQ(process_threads(), before + dft->workers());
    EXPECT_EQ(h_.run(*dft).size(), 9u);
  }
  int after = process_threads();
  for (int i = 0; i < 100 && after != before; ++i) {
    usleep(10000);
    after = process_threads();
  }
  EXPECT_EQ(after, before);
}

// ---- PEAK --------------------------------------------------------------------------------------

std::vector<std::string> peak_labels(int distance) {
  std::vector<std::string> labels;
  for (const char* q :
       {"0.01", "0.1", "0.2", "0.3", "0.4", "0.5", "0.6", "0.65", "0.7", "0.8", "0.9", "0.99"})
    labels.push_back(std::string("Peak ") + q + "_" + std::to_string(distance));
  return labels;
}

TEST_F(SpectralTests, PeakAppendsTwelveLabelsPerDistance) {
  Xoshiro256 rng(14);
  h_.fill_random(4096, rng);
  h_.config.peak.dist = 1;
  EXPECT_EQ(h_.run(*make<PEAK>()).labels, peak_labels(1));
  h_.config.peak.dist = 3;
  std::vector<std::string> both = peak_labels(1);
  for (const std::string& l : peak_labels(3)) both.push_back(l);
  EXPECT_EQ(h_.run(*make<PEAK>()).labels, both);
}

TEST_F(SpectralTests, PeakDistanceIsCappedAtHalfTheLength) {
  Xoshiro256 rng(15);
  h_.fill_random(4096, rng);
  const struct {
    uint32_t dist, used;
  } cases[] = {{2048, 2048}, {2049, 2048}, {4294967295u, 2048}, {0, 1}};
  for (const auto& c : cases) {
    h_.config.peak.dist = c.dist;
    auto peak = make<PEAK>();
    EXPECT_EQ(peak->distance(), c.used) << c.dist;
    EXPECT_EQ(h_.run(*peak).size(), c.used == 1 ? 12u : 24u);
  }
}

TEST_F(SpectralTests, PeakReadsTheSecondPassInStrideOrder) {
  // The distance-3 results of a sequence are the distance-1 results of its bits taken in the
  // order 0, 3, 6, ..., 1, 4, 7, ..., 2, 5, 8, ...
  constexpr uint32_t kBits = 3001;
  Xoshiro256 rng(16);
  h_.fill_random(kBits, rng);
  h_.config.peak.dist = 3;
  const std::vector<int> b = bits();
  const ResultList strided = h_.run(*make<PEAK>());
  ASSERT_EQ(strided.size(), 24u);

  std::vector<uint8_t> reordered;
  for (uint32_t first = 0; first < 3; ++first)
    for (uint32_t pos = first; pos < kBits; pos += 3)
      reordered.push_back(static_cast<uint8_t>(b[pos]));
  h_.set_bits(reordered);
  h_.config.peak.dist = 1;
  const ResultList natural = h_.run(*make<PEAK>());
  ASSERT_EQ(natural.size(), 12u);
  for (std::size_t l = 0; l < 12; ++l) EXPECT_EQ(strided.pvalues[12 + l], natural.pvalues[l]) << l;
  // The first pass of the strided run is the original order, which differs.
  EXPECT_NE(strided.pvalues, std::vector<double>(natural.pvalues.begin(), natural.pvalues.end()));
}

TEST_F(SpectralTests, PeakCountsMatchADirectTransform) {
  constexpr uint32_t kBits = 2000;
  Xoshiro256 rng(17);
  h_.fill_random(kBits, rng);
  const std::vector<int> b = bits();
  const ResultList r = h_.run(*make<PEAK>());
  ASSERT_EQ(r.size(), 12u);
  std::vector<double> magnitudes;
  for (uint32_t k = 0; k <= kBits / 2; ++k) {
    double re = 0, im = 0;
    for (uint32_t i = 0; i < kBits; ++i) {
      const double angle =
          2 * std::numbers::pi * static_cast<double>((uint64_t{k} * i) % kBits) / kBits;
      const double x = b[i] ? 1.0 : -1.0;
      re += x * std::cos(angle);
      im -= x * std::sin(angle);
    }
    magnitudes.push_back(std::hypot(re, im));
  }
  for (std::size_t l = 0; l < 12; ++l) {
    const PEAK::Level level = PEAK::kLevels[l];
    const double threshold = std::sqrt(-std::log(level.q) * kBits);
    uint64_t count = 0;
    for (const double m : magnitudes) {
      // Rounding cannot decide magnitudes this close to a threshold.
      ASSERT_GT(std::abs(m - threshold), 1e-9 * threshold) << "choose another seed";
      count += m < threshold;
    }
    const double z = (static_cast<double>(count) - (0.5 - 0.5 * level.q) * kBits) /
                     std::sqrt(kBits * level.variance);
    EXPECT_DOUBLE_EQ(r.pvalues[l], normal_cdf(z)) << r.labels[l];
  }
}

TEST(PeakLevels, APowerEqualToTheThresholdIsNotCounted) {
  // Thresholds fall as q grows. The powers are the twelve thresholds and the double just below
  // each. Level l counts the thresholds of the 11 - l later levels (below its own, its own is not
  // counted) and the 12 - l values just below its own or a later threshold: 23 - 2 l.
  constexpr uint32_t n = 1000;
  std::vector<double> powers;
  for (const PEAK::Level& level : PEAK::kLevels) {
    const double t = -std::log(level.q) * n;
    powers.push_back(t);
    powers.push_back(std::nextafter(t, 0.0));
  }
  const std::array<uint64_t, 12> count = PEAK::level_counts(powers, n);
  for (std::size_t l = 0; l < 12; ++l) EXPECT_EQ(count[l], 23 - 2 * l) << l;
}

// ---- Wisdom ------------------------------------------------------------------------------------

TEST_F(SpectralTests, WisdomIsWrittenToTheProgramDirectoryAndReadBack) {
  Xoshiro256 rng(18);
  h_.fill_random(40000, rng);
  const std::filesystem::path wisdom = dir_ / "FFTWwisdom_f";
  make<DFT>();
  EXPECT_TRUE(std::filesystem::exists(wisdom));
  make<PEAK>();
  EXPECT_TRUE(boxes_.empty());   // an existing, valid file is read silently

  std::ofstream(wisdom) << "this is not wisdom\n";
  make<PEAK>();
  EXPECT_EQ(boxes_,
            (std::vector<std::string>{"Zorvalin - DFT/PEAK test | WARNING: wisdom not loaded."}));

  boxes_.clear();
  program_dir_ = dir_ / "missing";
  make<DFT>();
  EXPECT_EQ(boxes_,
            (std::vector<std::string>{"Zorvalin - DFT/PEAK test | WARNING: wisdom not saved."}));
}

TEST(FftSetUp, ThreadSupportStarts) {
  EXPECT_TRUE(start_fft_threads(2));
  EXPECT_TRUE(start_fft_threads(2));   // a second run starts it again
  set_fft_thread_cap(1);
}

// ---- Statistics --------------------------------------------------------------------------------

// Every label's p-values over `sequences` sequences from `fill`.
std::map<std::string, std::vector<double>> collect_pvalues(BatteryHarness& h, TESTthd& test,
                                                           int sequences,
                                                           const std::function<void()>& fill) {
  std::map<std::string, std::vector<double>> samples;
  for (int s = 0; s < sequences; ++s) {
    fill();
    const ResultList r = h.run(test);
    for (std::size_t i = 0; i < r.size(); ++i) samples[r.labels[i]].push_back(r.pvalues[i]);
  }
  return samples;
}

TEST_F(SpectralTests, DftPvaluesAreUniformOnAStrongGenerator) {
  Xoshiro256 rng(2024);
  h_.fill_random(65536, rng);
  set_dft(1, 3, 1, true, true);
  auto dft = make<DFT>();
  const auto samples = collect_pvalues(h_, *dft, 100, [&] { h_.fill_random(65536, rng); });
  ASSERT_EQ(samples.size(), 5u);
  for (const auto& [label, pvalues] : samples) {
    ASSERT_EQ(pvalues.size(), 100u);
    // Five labels at 1e-4 each: a false alarm has probability 5e-4.
    EXPECT_GT(ks_uniform_pvalue(pvalues), 1e-4) << label;
  }
}

// The spectrum's null law against sequences it was not measured on: another generator
// (std::mt19937_64), another length (5000 bits, not a power of two) and both layouts of two
// rows (2500 columns each, allowed since R = rmin). 3000 sequences give every label 3000
// p-values; Kolmogorov's law, which the values' dependence breaks, put only about 0.4 % of them
// below 0.01 (12 expected), the spectrum's law 1 % (30, standard deviation 5.5).
TEST_F(SpectralTests, DftPvaluesFollowTheSpectrumLawOnAnotherGeneratorAndSize) {
  std::mt19937_64 rng(20261216);
  const auto fill = [&] {
    uint64_t word = 0;
    h_.fill(5000, [&](uint64_t i) {
      if (i % 64 == 0) word = rng();
      return ((word >> (i % 64)) & 1u) != 0;
    });
  };
  fill();
  for (const uint32_t rows : {1u, 2u}) {
    set_dft(rows, rows, 1, true, true);
    auto dft = make<DFT>();
    for (const auto& [label, pvalues] : collect_pvalues(h_, *dft, 3000, fill)) {
      std::vector<double> sorted = pvalues;
      std::sort(sorted.begin(), sorted.end());
      EXPECT_GT(ks_uniform_pvalue(sorted), 1e-3) << label;
      const auto below = std::count_if(sorted.begin(), sorted.end(), [](double p) { return p < 0.01; });
      EXPECT_GE(below, 16) << label;
      EXPECT_LE(below, 50) << label;
    }
  }
}

// The law's shape: 1 where Kolmogorov's is 1, close to it in the body, thinner in the tail, and
// falling without a step where the simulated grid gives way to its continuation.
TEST(DftKsLaw, FollowsKolmogorovInTheBodyAndFallsFasterInTheTail) {
  EXPECT_EQ(dft_ks_pvalue(0.1), 1.0);
  for (const double lambda : {0.5, 0.7, 0.9, 1.0})
    EXPECT_NEAR(dft_ks_pvalue(lambda), kolmogorov_q(lambda), 0.02) << lambda;
  for (const double lambda : {1.5, 1.63, 1.8, 2.0, 3.0, 5.0})
    EXPECT_LT(dft_ks_pvalue(lambda), 0.7 * kolmogorov_q(lambda)) << lambda;
  double previous = 1.0;
  for (double lambda = 0.2; lambda < 4.0; lambda += 0.001) {
    const double p = dft_ks_pvalue(lambda);
    ASSERT_LE(p, previous) << lambda;
    ASSERT_GT(p, previous * 0.98) << lambda;   // no step: 0.001 further never costs 2 %
    previous = p;
  }
  EXPECT_GT(dft_ks_pvalue(6.0), 0.0);
}

TEST_F(SpectralTests, PeakPvaluesAreUniformOnAStrongGenerator) {
  Xoshiro256 rng(2025);
  h_.fill_random(131072, rng);
  h_.config.peak.dist = 3;
  auto peak = make<PEAK>();
  const auto samples = collect_pvalues(h_, *peak, 100, [&] { h_.fill_random(131072, rng); });
  ASSERT_EQ(samples.size(), 24u);
  for (const auto& [label, pvalues] : samples) {
    // 24 labels at 1e-4 each: a false alarm has probability about 2.4e-3.
    EXPECT_GT(ks_uniform_pvalue(pvalues), 1e-4) << label;
  }
}

// Every bit of a strong generator written twice. Doubling multiplies the power at frequency w
// by 2 + 2 cos(w): far too much at low frequencies, far too little at high ones.
void fill_doubled(BatteryHarness& h, uint32_t n, Xoshiro256& rng) {
  uint64_t word = 0;
  h.fill(n, [&](uint64_t i) {
    if (i % 128 == 0) word = rng.next();
    return ((word >> ((i / 2) % 64)) & 1u) != 0;
  });
}

// 4096 random bits over and over: all the power sits at every 64th frequency of 2^18.
void fill_periodic(BatteryHarness& h, uint32_t n, Xoshiro256& rng) {
  std::vector<uint8_t> block(4096);
  for (uint8_t& b : block) b = static_cast<uint8_t>(rng.next() & 1u);
  h.fill(n, [&](uint64_t i) { return block[i % block.size()] != 0; });
}

TEST_F(SpectralTests, BothTestsRejectCorrelatedAndPeriodicBits) {
  const struct {
    const char* name;
    void (*fill)(BatteryHarness&, uint32_t, Xoshiro256&);
  } sources[] = {{"doubled", fill_doubled}, {"period 4096", fill_periodic}};
  for (const auto& source : sources) {
    SCOPED_TRACE(source.name);
    Xoshiro256 rng(7);
    source.fill(h_, 262144, rng);
    set_dft(1, 4, 1, true, true);
    const ResultList dft = h_.run(*make<DFT>());
    ASSERT_EQ(dft.size(), 7u);
    for (std::size_t i = 0; i < dft.size(); ++i) EXPECT_LT(dft.pvalues[i], 1e-10) << dft.labels[i];

    h_.config.peak.dist = 3;
    const ResultList peak = h_.run(*make<PEAK>());
    ASSERT_EQ(peak.size(), 24u);
    for (std::size_t i = 0; i < peak.size(); ++i) {
      // PEAK reports the lower tail: a level with too many magnitudes below it gets p near 1.
      EXPECT_TRUE(peak.pvalues[i] < 1e-6 || peak.pvalues[i] > 1 - 1e-6)
          << peak.labels[i] << " " << peak.pvalues[i];
    }
  }
}

}  // namespace
}  // namespace zorvalin
