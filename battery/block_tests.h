// Tests on blocks of bits: Long blocks, Short blocks, Blocks'n'gaps and Block gap distance.
//
// No constructor precomputes anything: it checks the parameters it relies on (status 1 when
// they are unusable) and reserves buffers; RunTest recomputes everything from the sequence, so
// an object holds no state from one sequence to the next. Every p-value is the chi-square tail
// gamma_q(df / 2, X / 2) of the statistic below, computed in double precision with the
// operation order of its formula; speed comes from reading words (popcounts of whole words,
// bit planes of numbers built from bits D apart, transitions found with word operations).
// Numbers of S bits are read first bit highest.
#pragma once

#include <cstdint>
#include <vector>

#include "battery/bit_access.h"
#include "core/test_thread.h"
#include "stats/tail_functions.h"
#include "battery/test_descriptor.h"

namespace zorvalin {

// LONGBLK ("Long blocks") — the frequency test within a block of NIST SP 800-22 (section 2.2).
//
// For each block size M (smin..smax by the sweep rule) the sequence is cut into N = floor(n / M)
// blocks from bit 0 (a remainder is ignored); pi_i is the fraction of ones in block i and
// X = 4 M sum_i (pi_i - 1/2)^2 has mean N and variance (2 - 2/M) N under the null hypothesis:
// it is judged as (1 - 1/M) times a chi-square with N / (1 - 1/M) degrees of freedom (the plain
// chi-square with N degrees of freedom has the variance of M = infinity). Label "Long blk %d" (M). A block size with N < 10 gives no p-value and ends the
// sweep. Set-up requires smin >= 8, smax >= smin and sstp != 0 (otherwise status 1).
class LONGBLK final : public TESTthd {
 public:
  explicit LONGBLK(const TestEnvironment& env);
  void RunTest() override;
};

// SHORTBLK ("Short blocks") — frequencies of S-bit numbers built from bits D apart.
//
// For each number size S (smin..smax by the sweep rule) with floor(n / S) >= 5 K, K = 2^S, and
// each distance D (dmin..dmax by its sweep) with D <= d = floor(n / S): the first floor(d / D)
// super-blocks of S D bits each give D numbers, number i of super-block k being the bits
// k S D + i + j D, j = 0..S-1 (the first one highest); with D = 1 these are the consecutive
// S-bit blocks. The counts c_v of the K values, with e = (numbers counted) / K, give
// X = sum_v (c_v - e)^2 / e, chi-square with K - 1 degrees of freedom (a chi-square test of
// equiprobable cells, as in the serial and poker tests of Knuth, TAOCP vol. 2, 3.3.2). With
// S = D = 1 this is the frequency (monobit) test of NIST SP 800-22 (section 2.1).
// Label "Short blk %d_%d" (S, D). The first S with floor(n / S) < 5 K ends the sweep; the first
// D > d ends the distance sweep; single bits (S = 1) are tested once, at the first distance.
// Set-up requires 1 <= smin <= smax <= 31, sstp != 0, 1 <= dmin <= dmax, dstp != 0 (otherwise
// status 1); validation has already lowered dmax to at most n / 2.
class SHORTBLK final : public TESTthd {
 public:
  explicit SHORTBLK(const TestEnvironment& env);
  void RunTest() override;

 private:
  void count_numbers(int s, uint64_t d);

  std::vector<uint32_t> counts_;
};

// BLKGAP ("Blocks'n'gaps") — the runs test of Menezes, van Oorschot, Vanstone, Handbook of
// Applied Cryptography, 5.4.4 (iv), applied to blocks (runs of ones) and gaps (runs of zeros)
// separately.
//
// With b the first integer >= 2 for which (n - b + 3) / 2^(b+2) < 5, each maximal run that ends
// inside the sequence (a run containing bit n - 1 is not counted) adds one to class
// min(length, b). The expected counts are E_k = (n - k + 3) / 2^(k+2) for k < b and
// E_b = (n - b + 4) / 2^(b+1); X = sum_k (count_k - E_k)^2 / E_k. Since the E_k fix the number
// of runs, which varies, X is chi-square with b - 1 degrees of freedom plus a quarter of a
// chi-square with one (the number of runs' own deviation), not chi-square(b - 1) alone.
// Labels "BlkGap BLK" then "BlkGap GAP". No parameters.
class BLKGAP final : public TESTthd {
 public:
  explicit BLKGAP(const TestEnvironment& env);
  void RunTest() override;

  // The class count b for a sequence of n bits.
  static int class_count(uint64_t n);
  // Longest run-length class b of any sequence shorter than 2^32 bits.
  static constexpr int kMaxClasses = 40;
};

// BLKGAPDIS ("Block gap distance") — distances between successive occurrences of each S-bit
// value among the consecutive S-bit blocks (a gap test in the sense of Knuth, TAOCP vol. 2,
// 3.3.2 B, applied to every value at once).
//
// For each S (smin..smax by the sweep rule), M = 2^S, p = 1 / M: the blocks start at bit 0, S,
// 2S, ... while the start is below n - S. Under the null hypothesis the next occurrence of a
// value is k blocks later with probability pi_k = (1 - p)^(k-1) p. With f = floor(floor(n / M)
// / S) and c = f - 1 distances expected per value, the classes are distances 1..K (class K
// holding K and more) where K is where the expectation c (1 - pi_1 - ... - pi_k) of the rest
// plus the open class falls below 5. Per value, classes pool into cells whose expectation
// c (pi_first + ... + pi_last) exceeds 5 (an open remainder is dropped); the same cells for every
// value. Label "BGdst %d" (S).
// Set-up requires 1 <= smin <= smax <= 32 and sstp != 0 (otherwise status 1); validation lowers
// smax to the largest S whose classes can be formed (at least two closed classes, at most nine
// distances per class). An S beyond that limit (reachable only without validation) gets the
// "short" marker instead of a count that would need M K counters.
//
// The statistic is conditioned on each value's own number of distances d_v: a cell of value v
// expects d_v times the cell's probability, and X = sum over the cells of the values that occur
// twice or more of (o - e)^2 / e is chi-square with C - M' degrees of freedom (C such cells, M'
// such values). Expectations of c per value, as the plain gap test has them, leave the
// fluctuation of d_v around c in every cell: X then keeps its mean C - 1 but not its variance
// (66 for S = 1 at 64 kbit where chi-square(25) has 50, 202 for S = 2 where 182, 642 for S = 3
// where 606), and its p-values lean to both ends by a distance from uniform that more bits do not
// shrink (D = 0.038, 0.014, 0.009; at 8 kbit S = 6: 0.22). Conditioned, D is within the noise of
// 40,000 simulated sequences for S = 2..6 at 8 kbit, 64 kbit and 1 Mbit (at most 0.008).
// For S = 1 the distances between ones are the runs of zeros and the other way round: the two
// values' counts are tied (their numbers of distances above 1 differ by at most one), and over
// both X's variance exceeds its chi-square's, conditioned or not (56 where 48 at 64 kbit, D =
// 0.022). S = 1 judges the distances of ones alone, C - 1 degrees of freedom for its C cells
// (simulated D 0.007, 0.006, 0.005 at 8 kbit, 64 kbit, 1 Mbit; noise 0.005).
class BLKGAPDIS final : public TESTthd {
 public:
  explicit BLKGAPDIS(const TestEnvironment& env);
  void RunTest() override;

 private:
  void run_size(int s);

  MsbFirstView msb_;   // the sequence's shared bit-reversed copy
  std::vector<uint32_t> counts_;     // M rows of K distance classes
  std::vector<uint32_t> last_seen_;  // per value: last and first positions while counting
  std::vector<double> class_probs_;  // pi_1 .. pi_K
  struct Cell {
    uint64_t first, last;   // the classes pooled
    double probability;     // pi_first + ... + pi_last (the last cell also the tail)
  };
  std::vector<Cell> cells_;
};


// The descriptors of the tests above (test_descriptor.h).
extern const TestDescriptor kBlocksGapsTest;   // BLKGAP
extern const TestDescriptor kShortBlocksTest;   // SHORTBLK
extern const TestDescriptor kLongBlocksTest;   // LONGBLK
extern const TestDescriptor kBlockGapDistanceTest;   // BLKGAPDIS

}  // namespace zorvalin
