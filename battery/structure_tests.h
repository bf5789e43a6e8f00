// Tests of algebraic and compressive structure: Rank, Linear complexity and Maurer.
//
// These see what counting tests cannot: bits that are linear functions of earlier bits over
// GF(2) (shift-register and xorshift generators, the Mersenne Twister) and sequences that a
// universal compressor would shorten. All work happens on whole words: matrix rows and
// polynomials are bit vectors in 64-bit words, Maurer's blocks come from a bit-reversed copy.
// Buffers are sized in the constructor, so no sequence allocates.
#pragma once

#include <cstdint>
#include <vector>

#include "battery/bit_access.h"
#include "battery/sliced_berlekamp_massey.h"
#include "battery/sliced_rank.h"
#include "core/test_thread.h"
#include "stats/exact_law.h"
#include "stats/law_cache.h"
#include "battery/test_descriptor.h"

namespace zorvalin {

// RANK ("Rank") — the binary matrix rank test (NIST SP 800-22, section 2.5, generalised to any
// shape M x Q).
//
// The sequence is cut into N = floor(n / (M Q)) matrices, filled row by row from consecutive
// bits; each matrix's rank over GF(2) is counted. Under the null hypothesis the rank is r with
// probability P(r) = 2^(-(M-r)(Q-r)) prod_{l<r} (1 - 2^(l-Q)) (1 - 2^(l-M)) / (1 - 2^(l-r)).
// Ranks are pooled from the top rank down into cells of expected count >= 5 (an open remainder
// is dropped; the scan stops after the first rank with N P(r) < 0.001); X = sum (O - E)^2 / E
// over the cells is chi-square with cells - 1 degrees of freedom. Label "Rank %dx%d" (M, Q),
// only for shapes with at least two ranks of expected count >= 5 and at least three cells.
// Shapes: M sweeps rmin..rmax; mode 0 sweeps Q over cmin..cmax, mode 1 over M + cmin ..
// M + cmax (Q <= 1 skipped), mode 2 takes Q = M. Set-up (validation) requires rmin >= 2,
// rmin <= rmax, cmin <= cmax, non-zero steps, mode 0..2 and cmin >= 2 in mode 0.
class RANK final : public TESTthd {
 public:
  explicit RANK(const TestEnvironment& env);
  void RunTest() override;

  // The most outcomes a shape's exact law enumerates: room for 16x16 over the 256 matrices of
  // 64 kbit (1.3 million, built once per run).
  static constexpr std::size_t kMaxLawOutcomes = 4000000;

  // P(r) for an M x Q matrix of independent fair bits.
  static double rank_probability(int64_t m, int64_t q, int64_t r);
  // Rank over GF(2) of `rows` rows of q bits each, row i being bits start + i q .. + q - 1 of
  // seq (bit start + i q + j is column j). `work` must hold work_words(q) words.
  static int64_t matrix_rank(const BitSpan& seq, uint64_t start, int64_t rows, int64_t q,
                             uint64_t* work);
  static std::size_t work_words(int64_t q);
  // Whether `matrices` matrices of q-bit rows are ranked faster as one bit-sliced group than one
  // at a time: a group costs the same with fewer matrices, as much as 15 matrices of 16 x 16 one
  // at a time, 23 of 32 x 32 and 37 of 64 x 64.
  static bool slices_pay(int64_t q, uint64_t matrices);

 private:
  template <typename F>
  void for_each_shape(uint64_t n, F&& f) const;
  void run_shape(const BitSpan& seq, int64_t m, int64_t q);
  // The cells the pooling of probabilities_ closes for n_matrices matrices.
  int pooled_cells(double n_matrices) const;
  // The exact law of the shape's chi-square over its pooled cells, built at the shape's first
  // sequence (the matrix count is the same for every sequence of a run); null when it has too
  // many outcomes to enumerate, and the chi-square law serves.
  const MultinomialLaw* exact_law(int64_t m, int64_t q, uint64_t matrices,
                                  const std::vector<double>& cell_probabilities);

  struct ShapeLaw {
    int64_t m, q;
    MultinomialLaw law;
  };
  std::vector<uint64_t> work_;   // matrix_rank's
  SlicedRank sliced_;
  std::vector<uint64_t> counts_;
  std::vector<double> probabilities_;
  std::vector<double> cell_probabilities_;
  std::vector<ShapeLaw> laws_;
};

// LINCPLX ("Linear complexity") — the linear complexity test of NIST SP 800-22 (section 2.10)
// and the jump-count test of its linear complexity profile.
//
// The sequence is cut into N blocks of M bits; the Berlekamp-Massey algorithm gives each
// block's linear complexity L and the number of times L changed (jumps, J). With
// s = (-1)^M, T = s (L - mu_L) + 2/9 is sorted into g + 1 classes (T <= -g/2 + 1/2, ...,
// T > g/2 - 1/2) of probabilities 1/2 at T = 0, 4^-k above, 4^-k / 2 below, and the
// geometric tails at the ends; their chi-square has g degrees of freedom ("LClen_%d_%d", M, g).
// g is the largest even class count the block count fills (N / (3 2^(g+1)) >= 5 in the
// smallest class); with g = 0 only the jump test runs. The jump statistic
// J2 = sum (J - mu_J)^2 / var_J over the blocks is taken as chi-square with N degrees of
// freedom ("LCjmp_%d_%d", M, N). mu_L, mu_J and var_J are the exact moments for M fair bits
// (Rueppel; Niederreiter). Set-up: 1 <= len <= n/2, K = k even in 2..28 or 0. With optlen,
// M = len .. 1.2 len minimising n mod M; with K != 0, N is limited to 15 2^(K-1) blocks.
class LINCPLX final : public TESTthd {
 public:
  explicit LINCPLX(const TestEnvironment& env);
  void RunTest() override;

  // Linear complexity and jump count of a block, from the Berlekamp-Massey algorithm.
  struct Profile {
    int64_t complexity = 0;
    int64_t jumps = 0;
  };

  // Berlekamp-Massey over GF(2) on bits with the polynomials as bit vectors in 64-bit words.
  // One object per block length; buffers are sized once.
  class BerlekampMassey {
   public:
    explicit BerlekampMassey(int64_t max_length);
    // The profile of the m bits seq[start .. start + m - 1], m <= max_length.
    Profile run(const BitSpan& seq, uint64_t start, int64_t m);

   private:
    int64_t max_length_;
    std::vector<uint64_t> reversed_;   // the block, last bit first, padded with zeros
    std::vector<uint64_t> c_, b_, t_;   // connection, previous and saved polynomials
  };

  // Whether `blocks` blocks of m bits are done faster bit-sliced, as one group, than one at a
  // time. A full group of 64 costs per block, against one at a time, 0.15 at m = 64, 0.24 at
  // 1024, 0.49 at 4096, 0.66 at 8192, 0.78 at 16384 and 0.89 at 32768; a group costs the same
  // with fewer blocks, so it needs 16 of them up to m = 1024 and 10 more per doubling of m.
  static constexpr int64_t kLongestSlicedBlock = 16384;
  static bool slices_pay(int64_t m, int64_t blocks);

  // What the constructor fixed.
  int64_t block_length() const { return m_; }
  int64_t block_count() const { return n_blocks_; }
  int classes() const { return g_; }
  const std::vector<double>& class_probabilities() const { return pi_; }
  double length_mean() const { return mu_l_; }
  double jump_mean() const { return mu_j_; }
  double jump_variance() const { return var_j_; }

  // The block length optlen chooses for n bits: the first of len .. 1.2 len with the
  // smallest remainder n mod M.
  static int64_t optimal_length(uint64_t n, int64_t len);
  // The class of a block of complexity L (0..g).
  int class_of(int64_t complexity) const;

 private:
  int64_t m_ = 0;           // block length M
  int64_t n_blocks_ = 0;    // N
  int g_ = 0;               // number of classes minus one, even
  std::vector<double> pi_;  // class probabilities pi[0..g]
  int s_ = 1;               // +1 for even M, -1 for odd M
  double mu_l_ = 0, mu_j_ = 0, var_j_ = 0;
  std::vector<uint64_t> class_counts_;
  BerlekampMassey bm_;
  SlicedBerlekampMassey sliced_;
  // The exact law of the class chi-square over n_blocks_ blocks, built at the first sequence;
  // unbuilt (the chi-square law serves) when it has too many outcomes to enumerate.
  MultinomialLaw class_law_;
  bool class_law_tried_ = false;
};

// MAURER ("Maurer") — Maurer's universal statistical test (NIST SP 800-22, section 2.9) with
// the variance of Coron and Naccache ("An accurate evaluation of Maurer's universal test",
// SAC 1998).
//
// The sequence is read as Nb = floor(n / L) blocks of L bits, first bit highest. Initial
// blocks fill a table of last occurrences until every L-bit value has been seen and at least
// 10 2^L blocks are read (Q blocks); each of the remaining K = Nb - Q blocks adds log2 of the
// distance to its value's previous occurrence. Their mean f is approximately normal with mean
// E_L and variance (d_L + e_L 2^L / K) V_L / K; the p-value is the two-sided normal tail.
// Label "Maurer %d" (L) for each L of smin..smax; the "short" marker when the initialisation
// reaches the last block or fewer than 33 2^L blocks remain. Set-up requires 2 <= smin <=
// smax <= 16 and sstp != 0; the constructor lowers smax below the first L for which
// floor(n / L) - 33 2^L < 10 2^L, for the rest of the run.
class MAURER final : public TESTthd {
 public:
  explicit MAURER(const TestEnvironment& env);
  void RunTest() override;

  // The block sizes tested: smin..smax_in_use() by the sweep rule.
  int smax_in_use() const { return smax_; }

  struct Constants {
    double expected, variance, d, e;
  };
  // E_L, V_L, d_L, e_L for L = 1..16.
  static const Constants& constants(int l);

 private:
  double block_pvalue(int l);

  int smax_ = 0;
  MsbFirstView msb_;   // the sequence's shared bit-reversed copy
  std::vector<uint32_t> last_;   // last index of each L-bit value
};


// The descriptors of the tests above (test_descriptor.h).
extern const TestDescriptor kMaurerTest;   // MAURER
extern const TestDescriptor kRankTest;   // RANK
extern const TestDescriptor kLinearComplexityTest;   // LINCPLX

}  // namespace zorvalin
