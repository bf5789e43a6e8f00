// Tests on how much randomness a sequence holds: Overlapping entropy (approximate entropy of
// overlapping patterns), AMLS (the bits an iterated von Neumann extractor gets out of long
// blocks) and AQL (how B distinct S-bit values spread over their range).
//
// Each constructor allocates what RunTest needs for the largest parameter of the run, so no
// sequence allocates; RunTest recomputes everything from the sequence. All p-values are
// chi-square tails gamma_q(df / 2, X / 2).
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "battery/bit_access.h"
#include "core/test_thread.h"
#include "stats/tail_functions.h"
#include "battery/test_descriptor.h"

namespace zorvalin {

// OET ("Overlapping entropy") — the approximate-entropy test of NIST SP 800-22 (section 2.12)
// on overlapping patterns with wrap-around.
//
// For a pattern length m let C_v count the n cyclic m-bit patterns (positions taken modulo n,
// first bit highest) and phi_m = sum over C_v > 0 of C_v ln(C_v / n). With
// ApEn = (phi_m - phi_{m+1}) / n, the statistic X = 2 n (ln 2 - ApEn) is approximately
// chi-square with 2^m degrees of freedom. Label "OET %d" (m), for every m of the smin..smax
// sweep.
// X is a sum of 2^m likelihood-ratio (G) terms, one per m-bit pattern v, each judging the C_v
// patterns that continue it against a fair split. Over few patterns a term's mean and variance
// exceed chi-square(1)'s by a part in 2 C_v, which across 2^m terms moves the p-values: at 32
// kbit, m = 8 (64 continuations per pattern) they lay D = 0.029 from uniform and a good source
// failed at 9999 sequences. The p-value reads X with Williams' correction, each term divided by
// q_v = 1 + 1 / (2 C_v): D = 0.011 there, 0.008 at 64 kbit (was 0.014), within the noise at
// larger n, where q_v is 1 to a part in 10^5 or less.
// Set-up requires smin >= 1, smax >= smin, sstp != 0 and n >= 64, and lowers both ends to at
// most 0.963 ln n - 1.63 (which is 19 for the longest 32-bit sequence); lengths outside
// 1..kMaxLength are not swept.
//
// One pass counts the (m+1)-bit patterns of the largest m; with wrap-around the m-bit counts are
// their marginals (C_v = C_{2v} + C_{2v+1}), so every shorter length folds down from it. X is not
// formed as the small difference of two large sums: it equals 2 sum_v [a ln(2a / C) + b ln(2b / C)]
// over the m-bit patterns v with a = C_{2v}, b = C_{2v+1}, C = a + b, a sum of non-negative terms
// each computed without cancellation (see statistic()), so X keeps a relative error of a few
// units in the last place even where ln 2 - ApEn is 10^-7 of ln 2.
class OET final : public TESTthd {
 public:
  explicit OET(const TestEnvironment& env);
  void RunTest() override;

  static constexpr int kMaxLength = 19;

  // X = 2 n (ln 2 - ApEn) for pattern length m from the 2^(m+1) counts of (m+1)-bit patterns.
  static double statistic(const uint32_t* counts, int m);
  // X with Williams' correction, which the p-value reads: each pattern's term divided by
  // 1 + 1 / (2 C_v) (see the class comment).
  static double corrected_statistic(const uint32_t* counts, int m);

 private:
  MsbFirstBits msb_;
  std::vector<uint32_t> counts_;
};

// AMLS ("AMLS") — the Advanced Multi-Level Strategy: how many bits Peres's iterated von Neumann
// extractor (Y. Peres, "Iterating von Neumann's procedure for extracting random bits", Annals of
// Statistics 20 (1992)) gets out of blocks of L = 1024 c bits.
//
// The extractor is a heap-ordered tree of nodes 1..L-1 (children 2a and 2a + 1; deeper nodes do
// not exist). Each node pairs the bits it receives: an unequal pair extracts one bit, and node
// 2a receives the XOR of every pair of node a, node 2a + 1 the common bit of its equal pairs.
// A block feeds its bits to node 1 pair by pair; after its last pair, and only if that pair
// extracted nothing, the search goes on into the following bits until a pair extracts. Y counts
// the extracted bits. Under the null hypothesis Y has mean e_c and variance v_c (kMoments), and
// X = sum over the N blocks of (Y - e_c)^2 / v_c has mean N. Y is not quite normal: its excess
// kurtosis is 0.12 at c = 1 and falls as 1 / c (measured with the runner over 600,000 x 5 blocks
// of ChaCha20 and 200,000 x 5 of xoshiro256** at c = 1, 100,000 x 5 at c = 2 and 4: each term's
// variance 2.12, 2.06, 2.03), so X's variance is N (2 + 0.12 / c), not chi-square(N)'s 2 N, and
// X is judged by the gamma law of that mean and variance. By chi-square(N) the p-values leaned
// to both ends (over 8 blocks at 8 kbit D = 0.011; AMLS 2 at 16 and 32 kbit below 1e-4 over
// 9999 sequences of a good source). Label "AMLS %d" (c in kbits), for every c of the lmin..lmax
// sweep.
// N = min(blkmax, floor(n / L)) (blkmax 0 meaning no limit). Set-up keeps only lengths with at
// least 5 blocks; lengths other than 2^0 .. 2^19 kbits, which have no moments, and lengths
// without a whole block are not swept. When the search after a block reaches the end of the
// sequence, the block keeps the bits counted so far (all zeros never extract a bit).
//
// Since every node only sees its own stream of bits, a block's tree is computed level by level
// on streams packed in words (32 pairs at a time: XORs by word operations, common bits compacted
// by a byte table); only the last pair and the search past the block run node by node. During
// that search, once L equal constant pairs have passed without extraction every node holds the
// bit it receives, so the rest of a constant run is skipped by updating occupancies in one pass.
class AMLS final : public TESTthd {
 public:
  explicit AMLS(const TestEnvironment& env);
  void RunTest() override;

  struct Moments {
    double mean, variance;
  };
  // e_c and v_c for c = 2^0 .. 2^19 kbits.
  static const std::array<Moments, 20> kMoments;
  // The excess kurtosis of Y at c = 1 (measured; see the class comment).
  static constexpr double kExcessKurtosisAt1k = 0.12;
  // The variance of one block's term (Y - e_c)^2 / v_c: 2 plus Y's excess kurtosis, which falls
  // as 1 / c.
  static double block_term_variance(int64_t c) {
    return 2.0 + kExcessKurtosisAt1k / static_cast<double>(c);
  }

  // Y for the block of `length` bits from bit `start` of the sequence: start and length multiples
  // of 64, length at most the largest block length of the run and start + length <= n.
  uint64_t extracted_bits(uint64_t start, uint64_t length);

 private:
  uint64_t count_stream(uint64_t node, int level, const uint64_t* bits, uint64_t length);
  uint64_t count_word(uint64_t node, uint64_t bits, unsigned length);
  uint64_t insert(uint64_t node, uint32_t bit);
  uint64_t insert_pair(uint32_t first, uint32_t second);
  uint64_t search_past_block(uint64_t position);
  void skip_constant(uint64_t node, uint64_t arrivals, uint32_t bit);
  uint64_t first_other_bit(uint64_t position, uint32_t bit) const;

  uint64_t tree_size_ = 0;                  // L of the block being counted
  std::vector<uint64_t> occupied_, stored_;  // one bit per node
  std::vector<uint64_t> block_;             // the block's bits, 64 to a word
  std::vector<std::vector<uint64_t>> xor_streams_, common_streams_;   // per tree level
};

// AQL ("AQL") — where B distinct S-bit values fall: the count of collected values among
// 0, 1, ..., k - 1, scanned in increasing order, is followed along a corridor around its course
// (lo_k = floor(0.03975 k - 0.9) < count < hi_k = ceil(0.03975 k + 0.9145)) until it leaves it
// or the scan ends.
//
// A trial reads S-bit numbers (first bit highest, consecutive, from bit 0 on across trials)
// until B = min(H, M) distinct values are collected, H = hi_K, K = 2^S; a trial that would read
// a number at a position p with p + S >= n is discarded and ends the trials. Under the null
// hypothesis the collected values are a uniformly random B-subset of 0..K-1, so the count at
// which the scan stops has the exit distribution P[0..B] computed by exit_distribution() (a
// dynamic programme over k, stopped once less than 1e-7 of the probability is still inside).
// With T trials and D[c] the trials that stopped with count c, cells are formed from c = B
// downward until they expect at least 5 trials (a remainder is dropped), and
// X = sum over cells of (D - T P)^2 / (T P) is chi-square with cells - 1 degrees of freedom.
// The cells are formed with the expected number of trials (expected_trials()) rather than this
// sequence's T, which varies a little from sequence to sequence: so every sequence of a run has
// the same cells, degrees of freedom and label. Label "AQL %d_%d %d" (S, B, cells), for every
// S of the smin..smax sweep and, within it, every M of the mmin..mmax sweep until B reaches H.
// An (S, M) runs only when P[0] < 0.6 and the at most floor(n / (B S)) trials could form two
// cells; otherwise it appends nothing. Set-up requires sstp != 0 and mstp != 0; sizes outside
// 1..31 and M < 1 are not swept.
class AQL final : public TESTthd {
 public:
  explicit AQL(const TestEnvironment& env);
  void RunTest() override;

  static int64_t corridor_low(uint64_t k);
  static int64_t corridor_high(uint64_t k);
  // H = hi_K for K = 2^s.
  static uint64_t top(int s) { return static_cast<uint64_t>(corridor_high(uint64_t{1} << s)); }
  // P[0..b] for K = 2^s values and b <= H distinct ones; p must hold b + 1 entries.
  static void exit_distribution(int s, uint64_t b, double* p);
  // The expected number of complete trials of B distinct S-bit values in n bits.
  static double expected_trials(uint64_t n, int s, uint64_t b);

 private:
  void run_pair(int s, uint64_t b);
  void count_trials(int s, uint64_t b);

  std::vector<double> exit_;          // P[0..B]
  std::vector<uint64_t> stops_;       // D[0..B]
  std::vector<uint64_t> first_low_;   // the first k with lo_k >= c, for c = 0..B
  std::vector<uint64_t> collected_;   // K flags
  std::vector<uint32_t> values_;      // the values collected by the current trial
  MsbFirstView msb_;   // the sequence's shared bit-reversed copy
  uint64_t trials_ = 0;
};


// The descriptors of the tests above (test_descriptor.h).
extern const TestDescriptor kAmlsTest;   // AMLS
extern const TestDescriptor kOverlappingEntropyTest;   // OET
extern const TestDescriptor kAqlTest;   // AQL

}  // namespace zorvalin
