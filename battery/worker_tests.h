// Two tests that spread their sub-tests over a WorkerPool, one job per parameter pair:
// PARTITION (distinct values in groups of numbers) and AUTOW (Hamming distances between blocks
// at a distance). The constructor fixes the job list for the run and allocates every worker's
// scratch; RunTest hands the jobs out and appends the results in slot order, so the results do
// not depend on which worker finishes first. Both end in a pooled chi-square
// (stats/pooled_chi_square.h): cells are visited in a fixed order, observed and expected counts
// accumulate until the expected sum reaches 5, then (O - E)^2 / E is added and both sums
// restart; a remainder still open at the end joins the last closed cell. The counts are
// multinomial (the groups, and the XORs of blocks d apart, are independent), and X is judged by
// its multinomial law to order 1/n (PooledChiSquare::multinomial_pvalue): over the few hundred
// blocks of 32 kbit the chi-square law leans by D = 0.002 - 0.003 the same way in every
// sub-test, and the panel over all sub-tests sees it. Where the statistic is a binomial count
// (AUTOW with s = 1, PARTITION with k = 2) the p-value comes from the exact law instead.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "battery/worker_pool.h"
#include "core/test_thread.h"
#include "stats/pooled_chi_square.h"
#include "stats/tail_functions.h"
#include "battery/test_descriptor.h"

namespace zorvalin {

// PARTITION ("Partition") — the partition (poker) test (D. E. Knuth, The Art of Computer
// Programming, vol. 2, 3.3.2 D): how many distinct values k consecutive s-bit numbers hold.
//
// For each number size s (smin..smax by the sweep rule, at most 13) and group size k
// (2..2^s), the first G k s bits, G = floor(n / (s k)), form G groups of k numbers. The count D
// of distinct values of a group has, for independent uniform numbers,
// P(D = i) = S(k, i) 2^s (2^s - 1) ... (2^s - i + 1) / 2^(s k) (S: Stirling numbers of the second
// kind), read from DAT_partition.bin (data/partition.md) for i = lo..hi, 0 outside. The
// histogram of D is pooled upwards from i = 1 (counts below lo join the first cell) until the
// first cell closed past the mode, then downwards from i = k (counts above hi join that
// direction's first cell; a remainder open at the end joins the last closed cell). With k = 2
// the two cells are a binomial count (groups of one value, probability 2^-s), judged by its exact law with a
// randomised p-value.
// Which (s, k) pairs run is fixed at set-up from the table and n: a pair is dropped when
// G < 30, when its probabilities pooled upwards in steps of floor(G acc) >= 5 form at most one
// cell, at most three cells with a step below 1000, or fewer cells than (hi - lo) / 2.5. Per s
// the knum largest k that remain are kept (knum = 0: all). Labels "Partition_%d_%d" (s, k), s
// ascending and k ascending within s.
// The count of distinct values does not depend on the order of a number's bits, so numbers are
// read in the stored order (first bit lowest) without reversing them.
// Set-up fails (status 1, a log line) when the table cannot be read or holds a record that
// cannot be; the run engine has already checked its CRC.
class PARTITION final : public TESTthd {
 public:
  explicit PARTITION(const TestEnvironment& env);
  ~PARTITION() override;
  void RunTest() override;

  static constexpr const char* kTableName = "DAT_partition.bin";
  static constexpr int kSmallestSize = 2;
  static constexpr int kLargestSize = 13;

  struct Job {
    int s = 0;
    int k = 0;
    int lo = 0;
    int hi = 0;
    std::vector<double> p;   // p_lo .. p_hi, then 0 for hi + 1
  };

  // Whether an entry with probabilities p[0..hi-lo] (for i = lo..hi) is kept for G groups.
  static bool keep_entry(uint64_t groups, int lo, int hi, const double* p);
  // Counts D for `groups` consecutive groups of k s-bit numbers from bit 0 into h[1..k] (not
  // cleared first). For s > 6, `seen` holds 2^s generation stamps and `stamp` is the last one
  // used; smaller s need neither.
  static void count_distinct(const uint32_t* words, int s, int k, uint64_t groups, uint32_t* seen,
                             uint32_t& stamp, uint64_t* h);
  // The pooled chi-square of the histogram h[1..k] for G groups against the job's p.
  static PooledChiSquare pooled_chi_square(const Job& job, uint64_t groups, const uint64_t* h);

  // The jobs in dispatch order (s descending, k descending within s).
  const std::vector<Job>& jobs() const { return jobs_; }
  int workers() const { return pool_ ? pool_->size() : 0; }
  int smax() const { return smax_; }   // after the adjustment
  int knum() const { return knum_; }   // 0 read as no limit

 private:
  struct WorkerRecord {
    std::vector<uint32_t> seen;   // generation stamps, one per value
    uint32_t stamp = 0;
    std::vector<uint64_t> histogram;
    uint64_t groups = 0;
    PooledChiSquare result;
  };

  bool load_table(const std::vector<int>& sizes);
  void run_job(int worker, std::size_t job);
  void collect(int worker, std::size_t job, std::span<SlotResult> results) const;

  int smax_ = 0;
  int knum_ = 0;
  std::vector<Job> jobs_;
  std::vector<WorkerRecord> records_;
  std::unique_ptr<WorkerPool> pool_;
};

// AUTOW ("Windowed autocorrelation") — compares every block of s bits with the block d blocks
// earlier. With s = 1 it is the classical autocorrelation test at lag d (A. J. Menezes et al.,
// Handbook of Applied Cryptography, 5.4.4 (v)): the number of positions where bit i differs
// from bit i - d, which is exactly binomial(B - d, 1/2) and judged by that law with a
// randomised p-value (stats/exact_law.h), since a two-cell chi-square takes few values.
//
// B = floor(n / s) blocks; for i = d..B-1 the Hamming distance e between block i and block i - d
// is counted in H[0..s]. For independent fair bits e is binomial(s, 1/2); the expected count of
// e is E_e = C(s, e) / 2^s (B - d), the number of pairs times the probability (a total one
// short of the pairs would push X above its degrees of freedom). The cells are pooled from
// e = 0 up to floor(s / 2), then from e = s down to floor(s / 2) + 1, continuing the running
// sums, a remainder joining the last cell (stats/pooled_chi_square.h); chi2 has cells - 1
// degrees of freedom. A pair with fewer than two cells has no p-value and no entry (the same pairs for
// every sequence, since the cells depend only on the expected counts).
// Jobs: for each s of smin..smax, the distances d = dmin, next(d), ... (both by the sweep rule)
// up to the first d with d > B, (B - d - 1) P_s < 5 (P_s = C(s, floor(s/2)) / 2^s, the modal
// probability) or max_pv distances already taken (max_pv = 0: no limit). Labels "AutoW %d_%d"
// (s, d), s ascending and d ascending within s.
// The distances come from the XOR of the sequence with itself shifted by d s bits, formed 64
// bits at a time into a small per-worker buffer, one chunk of blocks at a time, and popcounts of
// its blocks. Set-up relies on the run's validation: smin >= 1,
// dmin >= 1, non-zero steps and LogFactorials covering smax.
class AUTOW final : public TESTthd {
 public:
  explicit AUTOW(const TestEnvironment& env);
  ~AUTOW() override;
  void RunTest() override;

  struct Job {
    int s = 0;
    uint32_t d = 0;
    std::size_t probabilities = 0;   // index into the per-size binomial probabilities
  };

  // H[0..s] (cleared first) of the Hamming distances between blocks i and i - d, i = d..B-1,
  // B = floor(n / s). The blocks are taken a chunk at a time through `scratch`, which holds at
  // least s / 64 + 4 words; the larger it is, the longer the chunks.
  static void distance_histogram(const CurrentSequence& seq, int s, uint32_t d,
                                 std::span<uint64_t> scratch, uint64_t* h);
  // The same, by one of the two ways below: block sizes that divide 64 or that 64 divides are
  // counted a word at a time (no scratch), the others a block at a time.
  static bool word_aligned(int s);
  static void aligned_distance_histogram(const CurrentSequence& seq, int s, uint32_t d, uint64_t* h);
  static void distance_histogram_by_blocks(const CurrentSequence& seq, int s, uint32_t d,
                                           std::span<uint64_t> scratch, uint64_t* h);
  // Scratch for block sizes up to largest_s: 32 KiB chunks, or one block and its edges.
  static std::size_t scratch_words(int largest_s);
  // The pooled chi-square of H[0..s] against probabilities C(s, e) / 2^s times `expected_total`.
  static PooledChiSquare pooled_chi_square(int s, const double* probabilities,
                                           double expected_total, const uint64_t* h);

  const std::vector<Job>& jobs() const { return jobs_; }
  int workers() const { return pool_ ? pool_->size() : 0; }
  int max_pv() const { return max_pv_; }   // 0 read as no limit

 private:
  static constexpr std::size_t kChunkWords = 4096;

  struct WorkerRecord {
    std::vector<uint64_t> xor_words;   // one chunk of the sequence XOR its shifted copy
    std::vector<uint64_t> histogram;
    uint64_t pairs = 0;   // block pairs compared: B - d
    PooledChiSquare result;
  };

  void run_job(int worker, std::size_t job);
  void collect(int worker, std::size_t job, std::span<SlotResult> results) const;

  int max_pv_ = 0;
  std::vector<Job> jobs_;
  std::vector<std::vector<double>> probabilities_;   // C(s, e) / 2^s per block size
  std::vector<WorkerRecord> records_;
  std::unique_ptr<WorkerPool> pool_;
};


// The descriptors of the tests above (test_descriptor.h).
extern const TestDescriptor kPartitionTest;   // PARTITION
extern const TestDescriptor kAutoWTest;   // AUTOW

}  // namespace zorvalin
