// Sub-tests whose chi-square takes few values, judged by their exact laws: over thousands of
// sequences of a strong source their p-values stay uniform, where the chi-square law's came in
// lumps that KS or AD rejected (with the chi-square law at these sizes: AD 8e-5 for Runs dn 24_2,
// KS 6e-7 and AD 2e-5 for Permutation 32_2, KS 7e-5 for Rank 32x32 over 64 matrices and 6e-8
// for LClen over 64 blocks of three classes; Runs up 24_2 passes narrowly; Rank 16x15 over 273
// matrices failed at 9999 sequences, KS 8e-9).
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "battery/number_tests.h"
#include "battery/runs_tests.h"
#include "battery/structure_tests.h"
#include "stats/goodness_of_fit.h"
#include "tests/battery/battery_fixture.h"

namespace zorvalin {
namespace {

using namespace battery_test;

void expect_uniform_at(const std::map<std::string, std::vector<double>>& samples, const std::string& label) {
  ASSERT_TRUE(samples.count(label)) << label;
  std::vector<double> sorted = samples.at(label);
  std::sort(sorted.begin(), sorted.end());
  EXPECT_GT(ks_uniform_pvalue(sorted), 1e-4) << label;
  EXPECT_GT(ad_uniform_pvalue(sorted), 1e-4) << label;
}

TEST(ExactLaws, UniformWhereTheChiSquareLawIsLumpy) {
  constexpr uint32_t kBits = 1 << 16;
  constexpr int kSequences = 6000;
  BatteryHarness h;
  h.config.seq_length = kBits;
  h.config.runs = {2, 2, 1, 24, 24, 1};
  h.config.permutation = {2, 2, 1, 32, 32, 1};
  h.config.rank = {16, 32, 16, 15, 32, 17, 0};   // 16x15 (273 matrices, four classes) ... 32x32 (64)
  h.config.lico = {1024, 0, 0};
  Xoshiro256 rng(2026);
  h.fill_random(kBits, rng);
  auto runs = h.make<RUNS>();
  auto permutation = h.make<PERM>();
  auto rank = h.make<RANK>();
  auto linear = h.make<LINCPLX>();
  const auto samples =
      h.sample_pvalues({runs.get(), permutation.get(), rank.get(), linear.get()}, kSequences, kBits, rng);
  for (const char* label :
       {"Runs up 24_2", "Runs dn 24_2", "Permutation 32_2", "Rank 16x15", "Rank 32x32", "LClen_1024_2"})
    expect_uniform_at(samples, label);
}

}  // namespace
}  // namespace zorvalin
