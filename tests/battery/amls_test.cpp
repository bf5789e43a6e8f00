// AMLS: block counts equal to the node-by-node extractor on random, constant, periodic and
// piecewise-constant input (which exercises the search past a block and its skip over constant
// runs), the repeated pair 0, 1, the moments of Y at c = 1, a search past a block and one that
// reaches the end of the sequence, labels and limits, rejection of biased and periodic input and
// uniform p-values.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "battery/entropy_tests.h"
#include "battery/pair_split.h"
#include "stats/tail_functions.h"
#include "tests/battery/battery_fixture.h"
#include "tests/battery/entropy_references.h"

namespace zorvalin {
namespace {

using namespace battery_test;

// The pair split bit by bit: XORs of the pairs, and the common bits of the equal ones.
struct PlainSplit {
  std::vector<int> xors, commons;
};
PlainSplit plain_split(const std::vector<uint64_t>& bits, uint64_t pairs) {
  PlainSplit out;
  const auto bit = [&](uint64_t i) { return static_cast<int>((bits[i / 64] >> (i % 64)) & 1); };
  for (uint64_t p = 0; p < pairs; ++p) {
    const int a = bit(2 * p), b = bit(2 * p + 1);
    out.xors.push_back(a ^ b);
    if (a == b) out.commons.push_back(a);
  }
  return out;
}

std::vector<int> bits_of(const uint64_t* words, uint64_t count) {
  std::vector<int> out;
  for (uint64_t i = 0; i < count; ++i) out.push_back(static_cast<int>((words[i / 64] >> (i % 64)) & 1));
  return out;
}

TEST(PairSplit, EveryWayGivesThePlainSplit) {
  Xoshiro256 rng(31);
  std::vector<uint64_t> bits(40);
  for (uint64_t& w : bits) w = rng.next();
  bits[3] = 0;                      // runs of equal pairs
  bits[4] = ~uint64_t{0};
  bits[5] = 0x5555555555555555u;   // unequal pairs only
  const bool bmi2 = bmi2_split_available();
  for (const uint64_t pairs : {1, 5, 31, 32, 33, 64, 100, 1000, 1280}) {
    SCOPED_TRACE(pairs);
    const PlainSplit want = plain_split(bits, pairs);
    const uint64_t want_extracted = static_cast<uint64_t>(std::count(want.xors.begin(), want.xors.end(), 1));
    for (const auto& [name, split] : {std::pair{"portable", &split_pairs_portable}, std::pair{"bmi2", &split_pairs_bmi2}}) {
      if (std::string(name) == "bmi2" && !bmi2) continue;
      SCOPED_TRACE(name);
      std::vector<uint64_t> xors(pairs / 64 + 2), commons(pairs / 64 + 2);
      const PairSplit got = split(bits.data(), pairs, xors.data(), commons.data());
      EXPECT_EQ(got.extracted, want_extracted);
      EXPECT_EQ(bits_of(xors.data(), pairs), want.xors);
      EXPECT_EQ(bits_of(commons.data(), got.common_length), want.commons);
    }
    if (pairs > 32) continue;
    for (const int word : {0, 1, 3, 4, 5}) {
      const std::vector<uint64_t> one(1, bits[static_cast<std::size_t>(word)]);
      const PlainSplit w = plain_split(one, pairs);
      for (const auto& [name, split] : {std::pair{"portable", &split_word_portable}, std::pair{"bmi2", &split_word_bmi2}}) {
        if (std::string(name) == "bmi2" && !bmi2) continue;
        const WordSplit got = split(one[0], static_cast<unsigned>(pairs));
        EXPECT_EQ(bits_of(&got.xors, pairs), w.xors) << name << " " << word;
        EXPECT_EQ(bits_of(&got.commons, got.common_length), w.commons) << name << " " << word;
        EXPECT_EQ(got.extracted, static_cast<unsigned>(std::count(w.xors.begin(), w.xors.end(), 1)));
      }
    }
  }
}

struct Source {
  const char* name;
  std::function<bool(uint64_t)> bit;
};

// Runs of one bit whose lengths are drawn from [min_run, max_run].
std::function<bool(uint64_t)> piecewise_constant(uint32_t n, uint32_t min_run, uint32_t max_run,
                                                 uint64_t seed) {
  Xoshiro256 rng(seed);
  auto bits = std::make_shared<std::vector<uint8_t>>(n);
  uint8_t b = 0;
  for (uint32_t i = 0; i < n;) {
    const uint32_t run = min_run + static_cast<uint32_t>(rng.next() % (max_run - min_run + 1));
    b = static_cast<uint8_t>(rng.next() & 1);
    for (uint32_t j = 0; j < run && i < n; ++j) (*bits)[i++] = b;
  }
  return [bits](uint64_t i) { return (*bits)[i] != 0; };
}

class Amls : public ::testing::Test {
 protected:
  void SetUp() override { h_.config.amls = {1, 1 << 19, -1, 0}; }
  BatteryHarness h_;
};

// ---- Agreement with the node-by-node extractor -------------------------------------------------

TEST_F(Amls, BlockCountsEqualTheNodeByNodeExtractor) {
  constexpr uint32_t n = 1 << 16;
  Xoshiro256 rng(31);
  const std::vector<uint8_t> random = battery_test::random_bits(n, rng);
  std::vector<uint8_t> period(37);
  for (auto& b : period) b = rng.next() & 1;
  const Source sources[] = {
      {"random", [&](uint64_t i) { return random[i] != 0; }},
      {"biased 0.8", [&](uint64_t) { return rng.uniform() < 0.8; }},
      {"zeros", [](uint64_t) { return false; }},
      {"ones", [](uint64_t) { return true; }},
      {"period 37", [&](uint64_t i) { return period[i % 37] != 0; }},
      {"0011", [](uint64_t i) { return (i / 2) % 2 == 1; }},
      {"runs 1..40", piecewise_constant(n, 1, 40, 1)},
      {"runs 1000..9000", piecewise_constant(n, 1000, 9000, 2)},
      {"runs 2048..8192", piecewise_constant(n, 2048, 8192, 3)},
      // Runs a multiple of 2 L long, aligned with the blocks: a search can pass several of them.
      {"square 4096", [](uint64_t i) { return (i / 4096) % 2 == 1; }},
      {"square 8192", [](uint64_t i) { return (i / 8192) % 2 == 1; }},
      {"random then zeros", [&](uint64_t i) { return i < n / 2 && random[i] != 0; }},
      {"random then ones", [&](uint64_t i) { return i >= n / 2 || random[i] != 0; }},
  };
  for (const Source& s : sources) {
    SCOPED_TRACE(s.name);
    h_.fill(n, s.bit);
    auto amls = h_.make<AMLS>();
    for (uint64_t length : {1024u, 2048u, 8192u}) {
      entropy_reference::AmlsTree tree(h_.sequence, length);
      for (uint64_t start = 0; start + length <= n; start += length)
        ASSERT_EQ(amls->extracted_bits(start, length), tree.extracted_bits(start))
            << length << " " << start;
    }
    expect_identical(h_.run(*amls),
                     entropy_reference::amls(h_.sequence, h_.config.amls, AMLS::kMoments));
  }
}

TEST_F(Amls, RepeatedPairZeroOneExtractsExactlyHalfTheBits) {
  // Every pair 0, 1 extracts at node 1 and sends a one to node 2; node 2 only sees ones, so
  // nothing deeper extracts. The last pair extracts, so no search runs past a block.
  h_.fill(1 << 15, [](uint64_t i) { return i % 2 == 1; });
  auto amls = h_.make<AMLS>();
  for (uint64_t length : {1024u, 4096u, 32768u})
    for (uint64_t start = 0; start + length <= (1u << 15); start += length)
      EXPECT_EQ(amls->extracted_bits(start, length), length / 2);
}

TEST_F(Amls, MomentsOfTheCountAtOneKbitMatchTheTable) {
  // 65536 blocks of random bits: the standard error of the mean is 0.03, of the variance 0.35,
  // of the excess kurtosis 0.02. A normal count (kurtosis 0) would make X chi-square.
  constexpr uint64_t kBlocks = 65536;
  Xoshiro256 rng(77);
  h_.fill_random(kBlocks * 1024, rng);
  h_.config.amls = {1, 1, -1, 0};
  auto amls = h_.make<AMLS>();
  std::vector<double> y(kBlocks);
  for (uint64_t a = 0; a < kBlocks; ++a) y[a] = static_cast<double>(amls->extracted_bits(1024 * a, 1024));
  double mean = 0;
  for (const double v : y) mean += v / kBlocks;
  double m2 = 0, m4 = 0;
  for (const double v : y) {
    m2 += (v - mean) * (v - mean) / kBlocks;
    m4 += (v - mean) * (v - mean) * (v - mean) * (v - mean) / kBlocks;
  }
  const double kurtosis = m4 / (m2 * m2) - 3;
  EXPECT_NEAR(mean, AMLS::kMoments[0].mean, 0.15);
  EXPECT_NEAR(m2, AMLS::kMoments[0].variance, 1.8);
  EXPECT_NEAR(kurtosis, AMLS::kExcessKurtosisAt1k, 0.07);
  EXPECT_GT(kurtosis, 0.03) << "the count is not normal: X is not chi-square";
  RecordProperty("mean", std::to_string(mean));
  RecordProperty("variance", std::to_string(m2));
  RecordProperty("excess_kurtosis", std::to_string(kurtosis));
}

TEST_F(Amls, SearchPastABlockAndTheEndOfTheSequence) {
  // After L / 2 pairs every node has received a power of two of bits, so a constant block leaves
  // the tree empty and extracts nothing, not even at its last pair: the search goes on into the
  // next block. Zeros followed by random bits: the search stops at the first extraction there.
  Xoshiro256 rng(2);
  const std::vector<uint8_t> random = battery_test::random_bits(4096, rng);
  h_.fill(2048, [&](uint64_t i) { return i >= 1024 && random[i] != 0; });
  entropy_reference::AmlsTree tree(h_.sequence, 1024);
  const uint64_t found = h_.make<AMLS>()->extracted_bits(0, 1024);
  EXPECT_EQ(found, tree.extracted_bits(0));
  EXPECT_GE(found, 1u);
  EXPECT_LE(found, 12u);

  // When the search reaches the end of the sequence the block keeps its count so far: all zeros
  // give Y = 0 for every block, and every block still counts in X and the degrees of freedom.
  h_.fill(1 << 14, [](uint64_t) { return false; });
  h_.config.amls = {1, 2, -1, 0};
  auto zeros = h_.make<AMLS>();
  for (uint64_t start = 0; start < (1u << 14); start += 1024)
    EXPECT_EQ(zeros->extracted_bits(start, 1024), 0u);
  const ResultList r = h_.run(*zeros);
  ASSERT_EQ(r.labels, (std::vector<std::string>{"AMLS 1", "AMLS 2"}));
  for (int i = 0; i < 2; ++i) {
    const double blocks = 16 >> i;
    const AMLS::Moments& e = AMLS::kMoments[static_cast<std::size_t>(i)];
    double x = 0;
    for (int a = 0; a < blocks; ++a) x += e.mean * e.mean / e.variance;
    const double t = AMLS::block_term_variance(1 << i);
    EXPECT_EQ(r.pvalues[static_cast<std::size_t>(i)], gamma_q(blocks / t, x / t));
    EXPECT_TRUE(rejects(r.pvalues[static_cast<std::size_t>(i)]));
  }
}

// ---- Labels and limits --------------------------------------------------------------------------

TEST_F(Amls, LabelsFollowTheSweepAndTheBlockLimit) {
  struct Case {
    AmlsParams prm;
    std::vector<std::string> labels;
  };
  const Case cases[] = {
      {{1, 16, -1, 0}, {"AMLS 1", "AMLS 2", "AMLS 4", "AMLS 8", "AMLS 16"}},
      {{1, 64, -2, 0}, {"AMLS 1", "AMLS 4", "AMLS 16", "AMLS 64"}},
      {{2, 2, -1, 3}, {"AMLS 2"}},
      // Lengths without a whole block in the sequence, or without moments, are not swept.
      {{64, 1024, -1, 0}, {"AMLS 64", "AMLS 128"}},
      {{1, 8, 3, 0}, {"AMLS 1", "AMLS 4"}},
  };
  Xoshiro256 rng(9);
  h_.fill_random(1 << 17, rng);
  for (const Case& c : cases) {
    h_.config.amls = c.prm;
    EXPECT_EQ(h_.run<AMLS>().labels, c.labels);
  }
  // blkmax = 3 uses the first three blocks only: the statistic has 3 degrees of freedom.
  h_.config.amls = {2, 2, -1, 3};
  const double three = h_.run<AMLS>().pvalues.at(0);
  auto amls = h_.make<AMLS>();
  double x = 0;
  for (uint64_t a = 0; a < 3; ++a) {
    const double y = static_cast<double>(amls->extracted_bits(2048 * a, 2048));
    const double d = y - AMLS::kMoments[1].mean;
    x += d * d / AMLS::kMoments[1].variance;
  }
  const double t = AMLS::block_term_variance(2);
  EXPECT_EQ(three, gamma_q(3 / t, x / t));
}

// ---- Defective sources and uniformity -----------------------------------------------------------

TEST_F(Amls, BiasedAndPeriodicSequencesAreRejected) {
  Xoshiro256 rng(4);
  h_.config.amls = {1, 1 << 19, -1, 0};
  h_.fill_biased(1 << 18, 0.52, rng);
  EXPECT_TRUE(rejects(smallest(h_.run<AMLS>())));
  std::vector<uint8_t> period(1021);
  for (auto& b : period) b = rng.next() & 1;
  h_.fill(1 << 18, [&](uint64_t i) { return period[i % period.size()] != 0; });
  EXPECT_TRUE(rejects(smallest(h_.run<AMLS>())));
}

TEST_F(Amls, PvaluesAreUniformOnAStrongGenerator) {
  constexpr int kSequences = 200;
  Xoshiro256 rng(20240613);
  h_.config.amls = {1, 16, -1, 0};
  h_.fill_random(1 << 17, rng);
  auto amls = h_.make<AMLS>();
  const auto samples = h_.sample_pvalues({amls.get()}, kSequences, 1 << 17, rng);
  EXPECT_EQ(samples.size(), 5u);   // c = 1, 2, 4, 8, 16
  expect_uniform(samples, kSequences);
}

}  // namespace
}  // namespace zorvalin
