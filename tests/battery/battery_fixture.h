// A harness that runs battery tests on the calling thread: it owns everything a test reads
// (run configuration, sequence, LogFactorials covering 0..40, a recording message log) and
// what attach() needs (a result list and two events), fills the sequence from bit vectors or
// from a generator, and calls RunTest() directly.
#pragma once

#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/current_sequence.h"
#include "core/message_sink.h"
#include "core/result_list.h"
#include "core/run_config.h"
#include "core/test_thread.h"
#include "generators/xoshiro256.h"
#include "platform/auto_reset_event.h"
#include "stats/tail_functions.h"

namespace zorvalin::battery_test {

// The bundled strong generator, with doubles for tests that need them.
class Xoshiro256 : public generators::Xoshiro256StarStar {
 public:
  using Xoshiro256StarStar::Xoshiro256StarStar;
  // A double uniform in [0, 1).
  double uniform() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }
};

class RecordingSink : public MessageSink {
 public:
  void append(std::string_view text) override {
    std::lock_guard<std::mutex> lock(mutex_);
    text_ += text;
  }
  std::string text() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return text_;
  }

 private:
  mutable std::mutex mutex_;
  std::string text_;
};

// n random bits as a 0/1 vector (bit i of output j of the generator at position 64 j + i).
inline std::vector<uint8_t> random_bits(uint64_t n, Xoshiro256& rng) {
  std::vector<uint8_t> bits(n);
  uint64_t word = 0;
  for (uint64_t i = 0; i < n; ++i) {
    if (i % 64 == 0) word = rng.next();
    bits[i] = static_cast<uint8_t>((word >> (i % 64)) & 1u);
  }
  return bits;
}

// Kolmogorov-Smirnov p-value of a sample against U(0, 1): the limiting distribution with
// Stephens' small-sample correction of the statistic.
inline double ks_uniform_pvalue(std::vector<double> u) {
  std::sort(u.begin(), u.end());
  const double n = static_cast<double>(u.size());
  double d = 0;
  for (std::size_t i = 0; i < u.size(); ++i) {
    d = std::max({d, static_cast<double>(i + 1) / n - u[i], u[i] - static_cast<double>(i) / n});
  }
  const double lambda = (std::sqrt(n) + 0.12 + 0.11 / std::sqrt(n)) * d;
  double q = 0;
  for (int j = 1; j <= 100; ++j) {
    q += 2 * ((j % 2) ? 1 : -1) * std::exp(-2.0 * j * j * lambda * lambda);
  }
  return std::clamp(q, 0.0, 1.0);
}

// Bitwise equality of two result lists: a word-level path must not change a single rounding.
inline void expect_identical(const ResultList& got, const ResultList& want) {
  ASSERT_EQ(got.labels, want.labels);
  for (std::size_t i = 0; i < want.size(); ++i)
    EXPECT_EQ(got.pvalues[i], want.pvalues[i]) << want.labels[i];
}

// Equality of two result lists to a relative 1e-12: for references that reach a law's p-value by
// other arithmetic than the test's.
inline void expect_close(const ResultList& got, const ResultList& want) {
  ASSERT_EQ(got.labels, want.labels);
  for (std::size_t i = 0; i < want.size(); ++i)
    EXPECT_NEAR(got.pvalues[i], want.pvalues[i], 1e-12 * std::max(1.0, want.pvalues[i])) << want.labels[i];
}

// The bytes of a value as the data tables store it (little-endian, as the hosts are).
template <typename T>
std::vector<unsigned char> bytes_of(T value) {
  std::vector<unsigned char> bytes(sizeof value);
  std::memcpy(bytes.data(), &value, sizeof value);
  return bytes;
}

// A p-value that rejects randomness: the fail marker or below 1e-6.
inline bool rejects(double p) { return p == kFailMarker || (p >= 0 && p < 1e-6); }

// The smallest p-value of a list, the fail marker counting as 0 and the short marker not at all.
inline double smallest(const ResultList& r) {
  double m = 1.0;
  for (double p : r.pvalues)
    if (p != kShortMarker) m = std::min(m, p == kFailMarker ? 0.0 : p);
  return m;
}

// Every sub-test has one p-value per sequence, and its p-values pass a KS test of uniformity at
// 1e-4 (with a few dozen sub-tests a false alarm has a probability of a few in a thousand). A
// sub-test that is short in every sequence (a size its test never judges) has nothing to judge.
inline void expect_uniform(const std::map<std::string, std::vector<double>>& samples, int sequences) {
  for (const auto& [label, pvalues] : samples) {
    EXPECT_EQ(pvalues.size(), static_cast<std::size_t>(sequences)) << label;
    if (std::all_of(pvalues.begin(), pvalues.end(), [](double p) { return p == kShortMarker; })) continue;
    EXPECT_GT(ks_uniform_pvalue(pvalues), 1e-4) << label;
  }
}

class BatteryHarness {
 public:
  BatteryHarness() { log_factorials.ensure(40); }

  // The sequence becomes these bits; seq_length follows.
  void set_bits(const std::vector<uint8_t>& bits) {
    fill(static_cast<uint32_t>(bits.size()), [&](uint64_t i) { return bits[i] != 0; });
  }
  // The sequence becomes n bits given by bit(i).
  void fill(uint32_t n, const std::function<bool(uint64_t)>& bit) {
    allocate(n);
    uint32_t* words = sequence.words();
    for (uint64_t i = 0; i < n; ++i) {
      if (bit(i)) words[i / 32] |= uint32_t{1} << (i % 32);
    }
  }
  // n random bits, whole generator words at a time.
  void fill_random(uint32_t n, Xoshiro256& rng) {
    allocate(n);
    uint32_t* words = sequence.words();
    const std::size_t used = (static_cast<std::size_t>(n) + 31) / 32;
    for (std::size_t w = 0; w < used; w += 2) {
      const uint64_t x = rng.next();
      words[w] = static_cast<uint32_t>(x);
      if (w + 1 < used) words[w + 1] = static_cast<uint32_t>(x >> 32);
    }
    sequence.clear_tail();
  }
  // n independent bits, each one with probability p_one.
  void fill_biased(uint32_t n, double p_one, Xoshiro256& rng) {
    fill(n, [&](uint64_t) { return rng.uniform() < p_one; });
  }
  // n bits given 32 at a time: word(w) holds bits 32 w .. 32 w + 31, bit 32 w lowest.
  void fill_words(uint32_t n, const std::function<uint32_t(std::size_t)>& word) {
    allocate(n);
    uint32_t* words = sequence.words();
    const std::size_t used = (static_cast<std::size_t>(n) + 31) / 32;
    for (std::size_t w = 0; w < used; ++w) words[w] = word(w);
    sequence.clear_tail();
  }

  // Every sequence length hands jobs to worker threads, as a run's long sequences do, unless a
  // test sets a length here: the tests of the pools' protocol run on short sequences.
  uint64_t pooled_from_bits = 0;
  TestEnvironment environment() {
    TestEnvironment env{config, sequence, log_factorials, log, {}};
    env.pooled_from_bits = pooled_from_bits;
    return env;
  }

  // Each sub-test's p-values by label, over `sequences` fresh random sequences of n bits, each
  // run through every test of `tests` in turn.
  std::map<std::string, std::vector<double>> sample_pvalues(std::initializer_list<TESTthd*> tests,
                                                            int sequences, uint32_t n,
                                                            Xoshiro256& rng) {
    std::map<std::string, std::vector<double>> samples;
    for (int s = 0; s < sequences; ++s) {
      fill_random(n, rng);
      sequence.set_number(static_cast<uint64_t>(s) + 1);   // a fresh randomisation per sequence
      for (TESTthd* test : tests) {
        const ResultList r = run(*test);
        for (std::size_t i = 0; i < r.size(); ++i) samples[r.labels[i]].push_back(r.pvalues[i]);
      }
    }
    return samples;
  }

  // A test object attached to this harness's result list, as the driver would set it up.
  template <typename Test>
  std::unique_ptr<Test> make() {
    auto test = std::make_unique<Test>(environment());
    test->attach(0, results, start_event, done_event);
    return test;
  }
  // One sequence through a test: its (label, p-value) pairs.
  ResultList run(TESTthd& test) {
    results.clear();
    test.RunTest();
    return results;
  }
  template <typename Test>
  ResultList run() {
    auto test = make<Test>();
    return run(*test);
  }

  RunConfig config;
  CurrentSequence sequence;
  LogFactorials log_factorials;
  RecordingSink log;
  ResultList results;
  platform::AutoResetEvent start_event;
  platform::AutoResetEvent done_event;

 private:
  void allocate(uint32_t n) {
    config.seq_length = n;
    sequence.allocate(n);
  }
};

}  // namespace zorvalin::battery_test
