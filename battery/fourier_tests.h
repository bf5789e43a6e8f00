// The two spectral tests: DFT (the one- and two-dimensional discrete Fourier transform test) and
// PEAK (counts of spectral magnitudes below twelve levels).
//
// Both transform the first N bits of the sequence with FFTW in double precision, N chosen by
// choose_fft_length (fft_plans.h) from their Nmax and Nopt. Plans and arrays are made once per
// run by the constructor, with the estimating planner, after importing the wisdom file of the
// program directory, which is written back afterwards. DFT spreads its row counts over a
// WorkerPool; PEAK runs on the test's own thread. Each plan may use several of the library's
// threads (set by the run engine before construction).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "battery/fft_plans.h"
#include "battery/worker_pool.h"
#include "core/test_thread.h"
#include "stats/unsorted_normal_ks.h"
#include "battery/test_descriptor.h"

namespace zorvalin {

// DFT ("DFT") — the spectral test of NIST SP 800-22 (section 2.6) in one and two dimensions,
// judged by the distribution of the whole spectrum rather than a count of peaks.
//
// For each row count R (rmin..rmax by the sweep rule) the first R C bits, C = floor(N / R), form
// an R x C matrix of 0.0 / 1.0: mode 0 puts consecutive runs of C bits in the rows (row r,
// column c holds b_(r C + c)); mode 1 deals the bits out to the rows in turn (row r, column c
// holds b_(r + c R)); for R = 1 both are the sequence itself. Its two-dimensional real-to-complex
// transform has R (floor(C/2) + 1) outputs X. For independent fair bits each imaginary part off
// the symmetry lines is a sum of R C terms (b - 1/2) sin(.) with variance R C / 8, so
// v = Im X / sqrt(R C / 8) is close to standard normal (the matrix has at least 20000 columns
// for every R but rmin, which keeps the error of that approximation far below what the test can
// see); all R (floor(C/2) + 1) values, the few that are 0 by symmetry included, are compared
// with N(0, 1) by Kolmogorov-Smirnov. The values are not independent (their sum of squares is
// nearly fixed), so the statistic is judged by its own simulated null law (dft_ks_law.h), not
// by Kolmogorov's.
// Labels, for every R in ascending order: "DFT %u_%d" (R, mode) for each enabled mode, or the
// single "DFT 1" for R = 1.
// Set-up: rmax is lowered to the last R before the first one with fewer than 20000 columns or
// more than 2^30 - 1 outputs (rmin is always kept). One worker per row count up to the
// hardware threads and within kArrayBudget bytes of arrays (at least one worker), each with one
// input and one output array sized for the largest row count;
// one plan per row count, run on the arrays of the worker that takes the job. A row count
// above N (no column at all) gets the short marker. Allocation failures show a warning box and
// disable the test (status 1).
//
// What it sees (measured on 1 Mbit at the initial parameters): defects that reshape the power
// spectrum over a large share of the frequencies — bits written twice, short periods, one bit in
// 16 fixed, lag-1 correlation of 0.2, bias of 10 %, a periodic component carrying 2 % of the
// power. What it misses: bias of a few per cent (only the mean term moves; the spread of v
// shrinks by 4 p (1 - p)), weak correlation (0.04 at lag 1, 5 % of bits copied from 100 back),
// and a few strong spectral lines carrying a fraction of a per cent of the power: a handful of
// outliers among hundreds of thousands of values moves the KS distance by about
// outliers / values, far below its noise. Defects with a flat spectrum (a parity bit per byte,
// a long linear feedback register) pass.
class DFT final : public TESTthd {
 public:
  explicit DFT(const TestEnvironment& env);
  ~DFT() override;
  void RunTest() override;

  static constexpr const char* kErrorCaption = "Zorvalin - DFT test ERROR";
  static constexpr uint32_t kMinColumns = 20000;
  static constexpr uint64_t kMaxOutputs = 1073741823;   // 2^30 - 1 complex outputs per plan
  // The workers' arrays take 16 bytes per bit of N each (512 MB at N = 2^25); the transforms are
  // a small share of a run's time, so a many-core machine gets no more workers than fit here.
  static constexpr uint64_t kArrayBudget = uint64_t{1} << 30;

  // The workers for `jobs` transforms on `hardware_threads`, each worker's arrays taking
  // `worker_bytes`.
  static int workers_for(int hardware_threads, std::size_t jobs, uint64_t worker_bytes);

  // rmax lowered as described above for a transform length of n bits.
  static uint32_t capped_rmax(uint32_t n, uint32_t rmin, uint32_t rmax, int rstp);

  uint32_t length() const { return n_; }    // N, the bits used
  uint32_t rmax() const { return rmax_; }   // after the cap
  int workers() const { return pool_ ? pool_->size() : 0; }

 private:
  struct RowPlan {
    uint32_t rows = 0;
    uint32_t columns = 0;   // 0: the row count is above N and gets the short marker
    FftwPlan plan;          // made on worker 0's arrays, run on the worker's own
  };
  // What a worker owns: the transform's input and output, sized for the largest row count, and
  // the p-values of its current job (index = mode). Once transformed, the output's doubles hold
  // the imaginary parts and the KS statistic's scratch space.
  struct WorkerRecord {
    FftwComplexes output;   // the transform's input and output, in place
    UnsortedNormalKs ks;
    double pvalue[2] = {0, 0};
  };

  bool allocate_workers(int workers, uint64_t output_max);
  bool make_plans();
  void run_job(int worker, std::size_t job);
  void collect(int worker, std::size_t job, std::span<SlotResult> results) const;

  uint32_t n_ = 0;
  uint32_t rmax_ = 0;
  int first_mode_ = 0;
  int mode_step_ = 1;
  std::vector<RowPlan> plans_;          // one per row count, ascending
  std::vector<WorkerRecord> records_;   // one per worker
  std::unique_ptr<WorkerPool> pool_;
};

// PEAK ("Peak") — the distribution of spectral magnitudes of the sequence read as +-1.
//
// The first N bits, +1.0 for a one and -1.0 for a zero, are transformed (real-to-complex, N
// points) in double precision, i = 0..floor(N/2). For independent fair bits |X_i|^2 / N is close
// to exponential with mean 1, so P(|X_i| < sqrt(-ln(q) N)) = 1 - q; for each of twelve levels q
// the count c of magnitudes strictly below T = sqrt(-ln(q) N) (taken as the powers |X_i|^2
// strictly below -ln(q) N, which spares a square root per value) is compared with its mean
// (1 - q) N / 2 and a fixed variance
// N v(q), and the p-value is the lower normal tail Phi((c - (0.5 - 0.5 q) N) / sqrt(N v(q))):
// too few magnitudes below the level (too much power) give p near 0, too many near 1.
// The bits are read in their natural order and, when dist != 1, once more at stride dist:
// positions 0, dist, 2 dist, ..., then 1, 1 + dist, ..., until N values are taken.
// Labels "Peak %g_%d" (q, distance): twelve for distance 1, then twelve for dist.
// Set-up: dist is lowered to floor(N / 2) (and a dist of 0 is taken as 1); allocation failures
// show a warning box and disable the test (status 1). The transform runs in place: the N input
// values and the floor(N/2) + 1 outputs share one array, which halves the memory it sweeps.
//
// What it sees (1 Mbit, distances 1 and 3): more than DFT, because its level counts have a
// small fixed variance and react to the power left outside any lines (for +-1 bits the total
// power is fixed, so lines and a mean take it from every other frequency): bias of 3-5 %, a
// square wave imposed on 5 % of the bits, one bit in 64 fixed, one bit in 16 copying its
// neighbour, besides everything DFT sees. What it misses: bias of 1 %, a faint periodic
// component (0.1 % of the power), weak lag correlation, and defects with a flat spectrum
// (a parity bit per byte, a long linear feedback register). The lines themselves change only
// a handful of the N/2 magnitudes, far less than the counts' standard deviation (about
// 0.25 sqrt(N) at q = 0.5).
class PEAK final : public TESTthd {
 public:
  explicit PEAK(const TestEnvironment& env);
  ~PEAK() override;
  void RunTest() override;

  static constexpr const char* kErrorCaption = "Zorvalin - PEAK test";

  struct Level {
    double q;          // probability of a magnitude above the threshold
    double variance;   // v: the count's variance is N v
  };
  static const std::array<Level, 12> kLevels;

  // For each level, the number of powers |X|^2 strictly below -ln(q) n.
  static std::array<uint64_t, 12> level_counts(std::span<const double> powers, uint32_t n);

  uint32_t length() const { return n_; }
  uint32_t distance() const { return dist_; }   // after the cap

 private:
  void fill_input(uint32_t stride);
  void append_levels(uint32_t stride, std::size_t first_label);

  uint32_t n_ = 0;
  uint32_t dist_ = 1;
  FftwComplexes spectrum_;   // the input's N values, then the transform's outputs
  FftwPlan plan_;
  std::vector<std::string> labels_;   // 12 per distance, formatted once
};


// The descriptors of the tests above (test_descriptor.h).
extern const TestDescriptor kDftTest;   // DFT
extern const TestDescriptor kPeakTest;   // PEAK

}  // namespace zorvalin
