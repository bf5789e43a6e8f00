// Tests on the order of consecutive numbers and on the excursions of the bit walk: Runs,
// Cumulative sum and SOB.
//
// RUNS precomputes its probability tables in the constructor; CUSUM and SOB need nothing but
// the sequence (SOB keeps one bitmap buffer so that no sequence allocates). Speed comes from
// reading words: a bit-reversed copy of the sequence for the numbers of Runs, per-byte tables of
// partial sums for the walk of Cumulative sum, and 64-bit windows for the words of SOB. Every
// p-value is computed with the operation order of the formulas below.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "battery/bit_access.h"
#include "core/test_thread.h"
#include "stats/tail_functions.h"
#include "battery/test_descriptor.h"

namespace zorvalin {

// RUNS ("Runs") — ascending and descending runs of S-bit numbers (Knuth, The Art of Computer
// Programming, vol. 2, 3.3.2 G, "run test", with one number discarded after each run so that
// run lengths are independent).
//
// The sequence is read as consecutive S-bit numbers, first bit highest, from bit 0; no number
// starting at bit n - S or later is read. A run up is a strictly increasing stretch of numbers;
// the number that breaks it is discarded and the next run starts with a fresh number; the run
// still open at the end is not counted. Under the null hypothesis a run has length >= i with
// probability P_S[i] = C(M, i) / M^i, M = 2^S. For each run-length class count L the R counted
// runs fall into classes 1..L-1 and ">= L" with expectations R (P_S[j] - P_S[j+1]) and
// R P_S[L]; their chi-square is chi-square with L - 1 degrees of freedom. Runs down are the same
// with "strictly decreasing". Labels "Runs up %d_%d" and "Runs dn %d_%d" (S, L), for every S of
// the S progression and, within it, every L of the L progression with L <= M while the estimated
// run count J_S = floor(n / S) * 0.27 gives J_S P_S[L] >= 5 (and J_S P_S[2] >= 80 for L = 2).
// A sequence in which not one run ends (an increasing counter) has no chi-square: it gets the
// fail marker.
// Set-up requires 1 <= smin <= smax <= 32, sstp != 0, 2 <= lmin <= lmax, lstp != 0, and one S
// for which lmin is feasible (lmin <= M, J_S P_S[lmin] >= 5, J_S P_S[2] >= 80 when lmin = 2);
// otherwise it logs its reason and sets status 1.
class RUNS final : public TESTthd {
 public:
  explicit RUNS(const TestEnvironment& env);
  void RunTest() override;

  // Run-length classes beyond this are never tested: P_S[L] <= 1 / L!, so J_S P_S[L] < 5 for
  // every L >= 14 and every 32-bit sequence length.
  static constexpr int kMaxClass = 32;

  static constexpr const char* kErrorCaption = "Zorvalin - RUNS test ERROR";
  static constexpr const char* kErrorText =
      "Sequence too short for the selected parameters.\nThe test will be disabled.";

  // P_S[i] = C(2^S, i) / 2^(S i) for i = 1..top, computed from log_gamma; 0 where i > 2^S.
  static std::array<double, kMaxClass + 2> run_probabilities(int s, int top);

  // Counts of runs by length (index min(length, kMaxClass)) and the number of counted runs.
  struct RunCounts {
    std::array<uint64_t, kMaxClass + 1> by_length{};
    uint64_t runs = 0;
  };

 private:
  struct SizeTables {
    int s = 0;
    std::array<double, kMaxClass + 2> p{};
  };

  void count_runs(int s, uint64_t n);
  void append_chi_square(const char* format, int s, int l, const RunCounts& counts,
                         const std::array<double, kMaxClass + 2>& p);

  std::vector<SizeTables> sizes_;   // one per S of the progression
  int top_class_ = 0;               // the largest run-length class any L needs
  MsbFirstView msb_;   // the sequence's shared bit-reversed copy
  RunCounts up_, down_;
};

// CUSUM ("Cumulative sum") — the cumulative sums test of NIST SP 800-22 (section 2.13), forward
// and backward.
//
// The walk S_k = sum of +1 for each one and -1 for each zero over the first k bits (forward) or
// the last k bits (backward) has maximal excursion Z = max(1, max |S_k|). Labels "Cusum 1"
// (forward) and "Cusum 2" (backward). No parameters; an empty sequence gets the short marker.
//
// Z is judged by its exact law, with the randomised p-value P(Z > z) + V P(Z = z) (V as for the
// other exact laws, stats/exact_law.h). NIST's p-value is the Brownian limit of P(Z >= z), a
// smooth function read at the integers: Z takes some 300 values at 8 kbit and 600 at 32 kbit,
// and by that law the p-values came in lumps (D = 0.010-0.013 over 30,000 sequences; 22 of 24
// second-level KS p-values below 1/2 over twelve runs of 9999 sequences of 32 kbit). The exact
// law is that of the simple random walk between absorbing barriers at -z and z (the method of
// images, W. Feller, vol. 1, XIV.9): with T(x) = P(S_n >= x),
//   P(max |S_k| >= z) = 2 [T(z) + sum over i >= 0 of (-1)^i (T((2i+1) z + 1) - T((2i+3) z))],
// every term an upper tail of the binomial law of the ones, so that small p-values keep their
// relative precision. ExcursionLaw holds those tails for one n.
class CUSUM final : public TESTthd {
 public:
  explicit CUSUM(const TestEnvironment& env);
  void RunTest() override;

  // The law of the maximal excursion of a walk of n fair steps.
  class ExcursionLaw {
   public:
    explicit ExcursionLaw(uint64_t n);
    uint64_t steps() const { return n_; }
    // P(max_k |S_k| >= z) for z >= 1.
    double at_least(uint64_t z) const;
    // P(Z > z) + v P(Z = z) for Z = max(1, max_k |S_k|), z >= 1.
    double randomised_pvalue(uint64_t z, double v) const;

   private:
    double end_at_least(uint64_t x) const;   // T(x) = P(S_n >= x), x >= 1

    uint64_t n_;
    uint64_t first_ones_;        // the count of ones of T(1): ceil((n + 1) / 2)
    std::vector<double> upper_;  // P(ones >= first_ones_ + i), down to 1e-300
  };

 private:
  ExcursionLaw law_;
};

// SOB — the missing 26-bit words among 2^26 overlapping words (Marsaglia and Zaman, "Monkey
// tests for random number generators", 1993).
//
// The words w_i = bits i..i+25, i = 0..2^26 - 1, are marked in a bitmap of all 2^26 values. The
// number M of values never seen is approximately normal with mean 24687971 and standard
// deviation 4170; the p-value is the lower tail Phi((M - 24687971) / 4170): too few missing
// words give p near 0, too many (a short period, bias) p near 1. Label "SOB"; a sequence of
// fewer than 2^26 + 25 bits gives none. No parameters.
class SOB final : public TESTthd {
 public:
  explicit SOB(const TestEnvironment& env);
  void RunTest() override;

  static constexpr unsigned kWordBits = 26;
  static constexpr uint64_t kWords = uint64_t{1} << kWordBits;
  static constexpr uint64_t kMinBits = kWords + kWordBits - 1;   // 67108889

 private:
  std::vector<uint64_t> seen_;   // 2^26 bits, allocated once for sequences long enough
};


// The descriptors of the tests above (test_descriptor.h).
extern const TestDescriptor kRunsTest;   // RUNS
extern const TestDescriptor kCusumTest;   // CUSUM
extern const TestDescriptor kSobTest;   // SOB

}  // namespace zorvalin
