// Permutation: the permutation index (G = 2, every permutation of 3 and 4, repeated values), the
// two ways of reading numbers (bytes as stored for S = 8, most significant bit first for S = 7
// and 9), the unused last group, agreement with the plain reference, rejection of biased and
// periodic input and uniform p-values.
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <set>
#include <vector>

#include "battery/number_tests.h"
#include "stats/exact_law.h"
#include "stats/tail_functions.h"
#include "tests/battery/battery_fixture.h"
#include "tests/battery/number_references.h"

namespace zorvalin {
namespace {

using namespace battery_test;

TEST(PermutationIndex, GroupsOfTwoThreeAndFour) {
  uint32_t ascending[] = {3, 9};
  uint32_t descending[] = {9, 3};
  uint32_t equal[] = {5, 5};
  EXPECT_EQ(PERM::permutation_index(ascending, 2), 1);
  EXPECT_EQ(PERM::permutation_index(descending, 2), 0);
  EXPECT_EQ(PERM::permutation_index(equal, 2), -1);
  // Every ordering of G distinct numbers gets its own class in 0..G! - 1.
  for (int g : {3, 4, 6}) {
    std::vector<uint32_t> perm(static_cast<std::size_t>(g));
    std::iota(perm.begin(), perm.end(), 10u);
    std::set<int> seen;
    do {
      std::vector<uint32_t> x = perm;
      const int f = PERM::permutation_index(x.data(), g);
      EXPECT_GE(f, 0);
      seen.insert(f);
    } while (std::next_permutation(perm.begin(), perm.end()));
    int f_count = 1;
    for (int i = 2; i <= g; ++i) f_count *= i;
    EXPECT_EQ(static_cast<int>(seen.size()), f_count) << g;
    EXPECT_EQ(*seen.rbegin(), f_count - 1) << g;
  }
  // A repeated value is found wherever it stands, also below the largest number.
  const std::vector<std::vector<uint32_t>> repeated = {
      {1, 1, 5}, {5, 1, 1}, {1, 5, 1}, {7, 2, 9, 2}, {0, 4, 3, 4}, {8, 8, 8, 8}};
  for (std::vector<uint32_t> x : repeated)
    EXPECT_EQ(PERM::permutation_index(x.data(), static_cast<int>(x.size())), -1);
}

class Permutation : public ::testing::Test {
 protected:
  BatteryHarness h_;
};

TEST_F(Permutation, BytesAreReadAsStoredAndOtherSizesMostSignificantBitFirst) {
  // Byte pairs (01, 02) and (03, 02) alternate. As stored the pairs are ascending, then
  // descending: a perfect balance. Read most significant bit first (bit 0 of 01 is the earliest
  // bit) they become (80, 40) and (C0, 40): always descending.
  const uint32_t n = 32 * 4000;
  h_.fill_words(n, [](std::size_t) { return 0x02030201u; });
  h_.config.permutation = {2, 2, 1, 8, 8, 1};
  ResultList r = h_.run<PERM>();
  ASSERT_EQ(r.labels, std::vector<std::string>{"Permutation 8_2"});
  EXPECT_GT(r.pvalues[0], 0.9);
  // S = 7 and 9 read most significant bit first; the reference reads bit by bit.
  for (int s : {7, 9, 16, 32}) {
    h_.config.permutation = {2, 3, 1, s, s, 1};
    expect_identical(h_.run<PERM>(), number_reference::permutation(h_.sequence, h_.config.permutation));
  }
}

TEST_F(Permutation, EverySequenceGetsTheSameSubtestsWhateverItsRepeats) {
  // 8-bit numbers in groups of 4, 296 groups: about 289.1 expected without a repeat, (E + 1) / 4!
  // = 12.09, above the 12 that G = 4 needs, so the size has a sub-test; a sequence's own T is 287
  // or fewer about one time in four, and then its value is the short marker, in the same place.
  const uint32_t n = 8 * (4 * 296 + 1);
  h_.config.permutation = {4, 4, 1, 8, 8, 1};
  EXPECT_TRUE(PERM::expects_enough_groups(8, 4, n / 8));
  EXPECT_FALSE(PERM::expects_enough_groups(8, 4, n / 8 - 16));
  Xoshiro256 rng(5);
  int shorts = 0;
  for (int s = 0; s < 30; ++s) {
    h_.fill_random(n, rng);
    const ResultList r = h_.run<PERM>();
    ASSERT_EQ(r.labels, std::vector<std::string>{"Permutation 8_4"}) << s;
    shorts += r.pvalues[0] == kShortMarker;
    expect_identical(r, number_reference::permutation(h_.sequence, h_.config.permutation));
  }
  EXPECT_GT(shorts, 3);
  EXPECT_LT(shorts, 27);
}

// At 8 kbit an order of 8_4 and 16_4 expects about 10 and 5 groups and one of 32_3 about 14: the
// chi-square's p-values come in lumps (D = 0.017 to 0.019 from uniform) that 9999 sequences
// expose, so those sizes are left out and the log names them; 16_3 (28 per order) stays.
TEST_F(Permutation, SizesWithTooFewGroupsPerOrderAreLeftOutAndNamed) {
  h_.config.permutation = {3, 4, 1, 8, 32, -1};
  Xoshiro256 rng(12);
  h_.fill_random(8192, rng);
  const ResultList r = h_.run<PERM>();
  EXPECT_EQ(r.labels, (std::vector<std::string>{"Permutation 8_3", "Permutation 16_3"}));
  EXPECT_NE(h_.log.text().find("Permutation: 8_4, 16_4, 32_3 left out at this n"), std::string::npos)
      << h_.log.text();
  expect_identical(r, number_reference::permutation(h_.sequence, h_.config.permutation));
}

TEST_F(Permutation, LastGroupIsUnusedWhenItEndsAtTheLastNumber) {
  // S = 32, G = 2: words 2k, 2k + 1 form group k. Groups are ascending except a descending one
  // at words 22, 23. Two orders: the count of one order is judged by its exact binomial law,
  // randomised by v: P(|C - m/2| > d) + v P(|C - m/2| = d) over m fair pairs.
  struct Case {
    uint32_t words;
    double greater, equal;
  };
  // 24 words: 11 groups used, all ascending: d = 5.5, only C = 0 or 11 are that far.
  // 25 words: 12 groups used, one descending: d = 5; C = 0, 12 farther, C = 1, 11 as far.
  const Case cases[] = {{24, 0.0, 2.0 / 2048}, {25, 2.0 / 4096, 24.0 / 4096}};
  const double v = randomisation_uniform(0, "Permutation 32_2");
  for (const Case& c : cases) {
    h_.fill_words(32 * c.words, [](std::size_t w) {
      const uint32_t k = static_cast<uint32_t>(w / 2);
      const bool high = (w % 2 == 1) != (k == 11);
      return 100 * k + (high ? 50u : 1u);
    });
    h_.config.permutation = {2, 2, 1, 32, 32, 1};
    ResultList r = h_.run<PERM>();
    ASSERT_EQ(r.size(), 1u) << c.words;
    EXPECT_NEAR(r.pvalues[0], c.greater + v * c.equal, 1e-14) << c.words;
  }
}

TEST_F(Permutation, EqualsThePlainReferenceAtTheInitialParameters) {
  Xoshiro256 rng(14);
  h_.fill_random(300000, rng);
  h_.config.permutation = {2, 12, 1, 2, 32, -1};
  const ResultList r = h_.run<PERM>();
  expect_identical(r, number_reference::permutation(h_.sequence, h_.config.permutation));
  // S = 8: c = 37500 allows G up to 6 (5 7 7! = 176400 > c). S = 2 has four values, so a group
  // of five or more always repeats one and is skipped, leaving e <= 5.
  EXPECT_EQ(r.labels.front(), "Permutation 2_2");
  EXPECT_NE(std::find(r.labels.begin(), r.labels.end(), "Permutation 8_6"), r.labels.end());
  EXPECT_EQ(std::find(r.labels.begin(), r.labels.end(), "Permutation 8_7"), r.labels.end());
  EXPECT_EQ(std::find(r.labels.begin(), r.labels.end(), "Permutation 2_5"), r.labels.end());
  // Odd sizes and steps, with repeated numbers in small sizes.
  h_.config.permutation = {2, 5, 2, 1, 11, 3};
  expect_identical(h_.run<PERM>(), number_reference::permutation(h_.sequence, h_.config.permutation));
  // Groups wider than 64 bits are read number by number.
  h_.config.permutation = {2, 5, 1, 25, 31, 3};
  const ResultList wide = h_.run<PERM>();
  EXPECT_EQ(wide.size(), 12u);
  expect_identical(wide, number_reference::permutation(h_.sequence, h_.config.permutation));
  // Groups of seven (e just above 5 needs c well above 5 7 7!).
  h_.fill_random(16 * 230000, rng);
  h_.config.permutation = {7, 7, 1, 16, 16, 1};
  const ResultList sevens = h_.run<PERM>();
  EXPECT_EQ(sevens.labels, std::vector<std::string>{"Permutation 16_7"});
  expect_identical(sevens, number_reference::permutation(h_.sequence, h_.config.permutation));
}

TEST_F(Permutation, RejectsCorrelatedAndPeriodicInput) {
  // The order of independent numbers is uniform whatever their distribution, so bias alone is
  // invisible here; dependence between neighbours is not. RANDU: x[k+2] = 6 x[k+1] - 9 x[k].
  Xoshiro256 rng(5);
  h_.config.permutation = {2, 5, 1, 2, 32, -1};
  uint32_t x = 1;
  h_.fill_words(1 << 20, [&](std::size_t) { return x = static_cast<uint32_t>((65539ull * x) & 0x7FFFFFFFu); });
  EXPECT_TRUE(rejects(smallest(h_.run<PERM>())));
  // A period of 4099 random bits.
  std::vector<uint8_t> period = battery_test::random_bits(4099, rng);
  h_.fill(1 << 20, [&](uint64_t i) { return period[i % period.size()] != 0; });
  EXPECT_TRUE(rejects(smallest(h_.run<PERM>())));
}

TEST_F(Permutation, ChiSquareMeanIsItsDegreesOfFreedom) {
  // Pearson's X over classes whose expectations add up to the groups counted has mean F - 1
  // exactly. S = 8, G = 3 over 3848 bits: 160 groups (a few skipped for a repeated number) in
  // 3! = 6 classes, X read back from the p-value. Expectations over one group more, as first
  // defined, give a mean near 4.97.
  Xoshiro256 rng(31);
  h_.config.permutation = {3, 3, 1, 8, 8, 1};
  h_.fill_random(3848, rng);
  auto test = h_.make<PERM>();
  const auto chi_square_of = [](double p) {   // the x with gamma_q(5/2, x/2) = p
    double lo = 0, hi = 200;
    for (int i = 0; i < 100; ++i) {
      const double mid = (lo + hi) / 2;
      (gamma_q(2.5, mid / 2) > p ? lo : hi) = mid;
    }
    return (lo + hi) / 2;
  };
  const int sequences = 20000;
  double sum = 0;
  int taken = 0;
  for (int i = 0; i < sequences; ++i) {
    h_.fill_random(3848, rng);
    const ResultList r = h_.run(*test);
    if (r.size() != 1) continue;   // too many groups skipped for a repeated number
    sum += chi_square_of(r.pvalues[0]);
    ++taken;
  }
  ASSERT_GT(taken, sequences * 9 / 10);
  EXPECT_NEAR(sum / taken, 5.0, 0.07);
}

TEST_F(Permutation, PvaluesAreUniformOnAStrongSource) {
  Xoshiro256 rng(77);
  h_.config.permutation = {2, 4, 1, 8, 8, 1};
  h_.fill_random(1 << 16, rng);   // sets n for the set-up
  auto test = h_.make<PERM>();
  const auto samples = h_.sample_pvalues({test.get()}, 300, 1 << 16, rng);
  EXPECT_EQ(samples.size(), 3u);
  battery_test::expect_uniform(samples, 300);
}

}  // namespace
}  // namespace zorvalin
