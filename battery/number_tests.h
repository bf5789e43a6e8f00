// Tests that treat the sequence as a stream of numbers: Coupon collector, Birthday spacings,
// GCD and Permutation.
//
// Numbers are read in one of two ways: S bits at a time from bit 0, first bit highest (Coupon
// collector, and Permutation for S other than 8, 16 and 32); or as stored, where a 32-bit word,
// a 16-bit half (low half first) or a byte (lowest first) has the earliest bit as its least
// significant bit (Birthday spacings and GCD use words; Permutation uses bytes, halves and words
// for S = 8, 16 and 32).
//
// Each constructor allocates what RunTest needs for the run's parameters, so no sequence
// allocates; RunTest recomputes everything from the sequence.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "battery/bit_access.h"
#include "core/test_thread.h"
#include "battery/test_descriptor.h"

namespace zorvalin {

// COUPON ("Coupon collector") — how many S-bit numbers it takes to see all M = 2^S values
// (D. E. Knuth, The Art of Computer Programming, vol. 2, 3.3.2 D).
//
// Collections run one after the other from bit 0; a collection ends at the number that
// completes the set, and its length L (the numbers it read) counts in class min(L, d). A
// collection still open when the next number would end at or past bit n - S is dropped. Under
// the null hypothesis L has the distribution stored in DAT_coupon.bin per S: P(L <= a),
// P(L = a + 1), ..., P(L >= d) (see data/coupon.md). The classes from L = M on are pooled in
// order until C q >= 5 (C collections, q the pooled probability; a remainder is dropped) and
// X = sum (o - C q)^2 / (C q) is chi-square with cells - 1 degrees of freedom.
// Label "Coupon %d" (S), for every S of the smin..smax sweep up to the first S with fewer than
// 100 expected collections (floor(n / S) / b < 100, b the expected length): with fewer the
// chi-square's law drifts from its limit enough for a good source to fail at large N.
// The table is read afresh, strictly forward, for every sequence. Set-up requires smin >= 2,
// smax >= smin, sstp != 0 and a table that passes its CRC check. If the table cannot be read
// during a run, the sequence gets no Coupon p-value and the log one line (once per run).
class COUPON final : public TESTthd {
 public:
  explicit COUPON(const TestEnvironment& env);
  void RunTest() override;

  static constexpr const char* kTableName = "DAT_coupon.bin";

  // Counts the collections of the S-bit numbers of `bits` (an MsbFirstBits copy of n bits) into
  // counts[0..d] (class min(L, d)); returns the number of complete collections.
  static uint64_t collect(const MsbFirstView& bits, uint64_t n, int s, int32_t d,
                          uint64_t* counts, uint32_t* seen);
  // The pooled chi-square p-value from the counts of L = M..d and the probabilities of L = a..d;
  // the short marker when the collections close fewer than two cells (a sequence that hardly
  // completes a collection, such as a constant one, gives no evidence on their lengths, and a
  // p-value of 1 there would report it as a perfect pass).
  static double pvalue(int s, int32_t a, int32_t d, const uint64_t* counts, uint64_t collections,
                       const double* probabilities);

 private:
  bool run_sizes(std::FILE* table, uint64_t table_bytes);

  MsbFirstView msb_;   // the sequence's shared bit-reversed copy
  std::vector<uint64_t> counts_;
  std::vector<uint32_t> seen_;
  std::vector<double> probabilities_;
  std::vector<std::string> labels_;
  std::vector<double> pvalues_;
  bool read_failure_logged_ = false;
};

// BDAY ("BDAY") — Marsaglia's birthday spacings test on 32-bit words (G. Marsaglia and
// W. W. Tsang, "Some difficult-to-pass tests of randomness", J. Stat. Softw. 7(3), 2002).
//
// Each of 500 samples takes the next 4096 words, sorts them, sorts the 4095 spacings between
// consecutive sorted words, and counts J, the spacings equal to their predecessor in that
// order. J is close to Poisson with mean m^3 / (4 2^32) = 4; the counts of J = 0..9 and >= 10
// over the samples are compared with 500 Poisson(4) probabilities (E[10] = 4.066121) by
// X = sum (count - E)^2 / E. The p-value is the chi-square distribution function with 10
// degrees of freedom, P(chi2 <= X) = 1 - e^(-X/2) sum_{j<5} (X/2)^j / j!: a too good fit gives
// a p-value near 0, a bad one a p-value near 1. Label "Bday". The test needs 65,536,000 bits
// (500 x 4096 words); a shorter sequence gets no p-value. The sorts are radix sorts.
class BDAY final : public TESTthd {
 public:
  explicit BDAY(const TestEnvironment& env);
  void RunTest() override;

  static constexpr int kSamples = 500;
  static constexpr int kWordsPerSample = 4096;
  static constexpr uint64_t kBitsNeeded = uint64_t{32} * kSamples * kWordsPerSample;

  // J for one sample of 4096 words (scratch holds 4096 words).
  static int equal_spacings(const uint32_t* words, uint32_t* sorted, uint32_t* scratch);
  // Expected counts of J = 0..9 and J >= 10 over 500 samples.
  static std::array<double, 11> expected_counts();
  // The p-value from the 11 counts.
  static double pvalue(const std::array<uint64_t, 11>& counts);

 private:
  std::vector<uint32_t> sorted_, scratch_;
};

// GCD ("GCD") — Marsaglia and Tsang's GCD test (same reference as BDAY): Euclid's algorithm on
// 10^7 pairs (u, v) of non-zero 32-bit words.
//
// The number of division steps k (classes 3 or fewer, 4, ..., 34, 35 or more; 33 cells) and the
// greatest common divisor g (classes 1..99, 100 or more; 100 cells) are compared with their
// asymptotic distributions for uniform pairs (step-class probabilities of Marsaglia and Tsang's
// table; P(g) = 6 / (pi^2 g^2)): two chi-squares with 32 and 99 degrees of freedom. Labels
// "GCD stp" and "GCD dst". Words of 0 are skipped; each pair p (1-based) is used only while
// 2 p + (words not yet read) >= 20,000,000, so zeros beyond the sequence's margin stop the
// drawing, and so does running out of words; the expectations assume 10^7 pairs regardless.
// A sequence of fewer than 20,000,000 words gets no p-value.
class GCD final : public TESTthd {
 public:
  explicit GCD(const TestEnvironment& env);
  void RunTest() override;

  static constexpr uint64_t kPairs = 10'000'000;
  static constexpr uint64_t kWordsNeeded = 2 * kPairs;

  struct Counts {
    std::array<uint64_t, 36> steps{};     // [3..35]
    std::array<uint64_t, 101> divisors{}; // [1..100]
    uint64_t pairs = 0;
  };
  // Draws up to `pairs` pairs from words[0..word_count) (word_count >= 2 pairs) and counts them.
  static void count(const uint32_t* words, uint64_t word_count, uint64_t pairs, Counts& counts);
  static double steps_pvalue(const Counts& counts);
  static double divisors_pvalue(const Counts& counts);
  static const std::array<double, 36>& step_probabilities();   // [3..35], times 1e10
};

// PERM ("Permutation") — the permutation test (D. E. Knuth, The Art of Computer Programming,
// vol. 2, 3.3.2 F).
//
// For each number size S (smin..smax by the sweep rule) and group size G (gmin..gmax), the c =
// floor(n / S) numbers form consecutive groups of G; a group whose last number would be the last
// number or beyond is not used, and a group with two equal numbers is skipped. The relative order
// of a group is one of F = G! equally likely permutations; with T counted groups and
// e = T / F, X = sum over the F classes of (count - e)^2 / e is approximately chi-square with
// F - 1 degrees of freedom. (Expectations that add up to T + 1 would pull X's mean below F - 1
// and lean the p-values towards 1: D = 0.009 for 5! classes over 819 groups.) Label
// "Permutation %d_%d" (S, G). A group size needs c >= 5 G F (else the larger group sizes of this
// S are not tried) and (E[T] + 1) / F above 5 (25 for G = 3, 12 for G = 4: see
// least_groups_per_order), with E[T] the groups used times the chance that G numbers of S bits
// are all different: the set of sub-tests follows from n and the parameters alone, and the sizes
// left out by the larger minimum are named in the log. A sequence whose own T falls to that
// minimum or below gets the short marker for that size.
// Set-up requires 1 <= smin <= smax <= 32, 2 <= gmin <= gmax <= 12 and non-zero steps.
class PERM final : public TESTthd {
 public:
  explicit PERM(const TestEnvironment& env);
  void RunTest() override;

  // The class f (0 <= f < G!) of a group, by Knuth's analysis of a permutation; -1 when two
  // numbers are equal. Reorders x.
  static int permutation_index(uint32_t* x, int g);

  // Whether numbers of s bits in groups of g, c numbers in all, have a sub-test: enough expected
  // groups without a repeated number, (E[T] + 1) / g! > least_groups_per_order(g). A size that
  // passes enough_numbers.
  static bool expects_enough_groups(int s, int g, uint64_t c);
  // The groups an order must expect for p-values that stay uniform at any N up to 9999. The
  // chi-square of F = G! equally likely orders over T groups takes values 2F / T apart, and its
  // p-values lie about D = 0.8 / (e sqrt(2 (F - 1))) from uniform, e = T / F (measured: 0.018
  // for 3! orders over 85 groups, 0.017 for 4! over 127); e above 25 for G = 3 and 12 for G = 4
  // keeps D near 0.01, which the KS of 9999 sequences does not see. From G = 5 on the chi-square
  // rule's 5 keeps it there; G = 2 has its exact law.
  static double least_groups_per_order(int g);

 private:
  void run_size(int s);
  template <typename MakeReader>
  void run_groups(int s, uint64_t c, MakeReader&& make_reader);
  template <int G, typename FillGroup>
  uint64_t tally(uint64_t groups, FillGroup fill);
  static std::vector<uint32_t> class_table(int g);

  MsbFirstView msb_;   // the sequence's shared bit-reversed copy
  std::vector<uint32_t> counts_;         // [0] groups with a repeat, [1 + f] class f
  std::vector<uint32_t> coded_counts_;   // [0] groups with a repeat, [c] order code c - 1
  std::array<std::vector<uint32_t>, 9> class_of_code_;   // [G][code]: class f, for G <= 8
};


// The descriptors of the tests above (test_descriptor.h).
extern const TestDescriptor kPermutationTest;   // PERM
extern const TestDescriptor kCouponTest;   // COUPON
extern const TestDescriptor kBirthdayTest;   // BDAY
extern const TestDescriptor kGcdTest;   // GCD

}  // namespace zorvalin
