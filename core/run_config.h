// The configuration of one run: global settings and every test's parameters, copied from the
// user's settings at every start (see settings_conversion.h) and narrowed in place by the
// parameter validation before the tests are constructed.
#pragma once

#include <cstdint>
#include <string>

#include "core/bit_selection.h"

namespace zorvalin {

// Parameters are plain signed 32-bit integers named after their presets keys. Those paired with
// a unit choice ("b", "k", "M") are scaled with saturation and then read as unsigned.
// Nmax and Nopt are entered in Mbits and held in bits, saturating like the unit choices.
// first_mode and mode_step are derived by validation from m0 and m1.
struct DftParams {
  uint32_t rmin = 0, rmax = 0;
  int rstp = 0;
  int m0 = 0, m1 = 0;
  uint32_t Nmax = 0, Nopt = 0;
  int first_mode = 0, mode_step = 1;
};
struct AmlsParams { int lmin = 0, lmax = 0, lstp = 0; uint32_t blkmax = 0; };
struct RangeParams { int smin = 0, smax = 0, sstp = 0; };
struct NotmParams { int smin = 0, smax = 0, sstp = 0; int templ = 0; };
struct PartitionParams { int smin = 0, smax = 0, sstp = 0; int knum = 0; };
struct RunsParams { int lmin = 0, lmax = 0, lstp = 0; int smin = 0, smax = 0, sstp = 0; };
struct ShortBlkParams { uint32_t dmin = 0, dmax = 0; int dstp = 0; int smin = 0, smax = 0, sstp = 0; };
struct AutoWParams { uint32_t dmin = 0, dmax = 0; int dstp = 0; int smin = 0, smax = 0, sstp = 0; int max_pv = 0; };
struct PermutationParams { int gmin = 0, gmax = 0, gstp = 0; int smin = 0, smax = 0, sstp = 0; };
struct LongBlkParams { uint32_t smin = 0, smax = 0; int sstp = 0; };
struct PeakParams { uint32_t dist = 0; uint32_t Nmax = 0, Nopt = 0; };
struct RankParams { int rmin = 0, rmax = 0, rstp = 0; int cmin = 0, cmax = 0, cstp = 0; int m = 0; };
struct LinCplxParams { int len = 0; int k = 0; int optlen = 0; };
struct WeightParams { int smin = 0, smax = 0, sstp = 0; int prob = 0; };
struct RndWlkParams { int lmin = 0, lmax = 0, lstp = 0; int Sk = 0; };
struct LenRangeParams { int lmin = 0, lmax = 0, lstp = 0; };
struct AqlParams { int smin = 0, smax = 0, sstp = 0; int mmin = 0, mmax = 0, mstp = 0; };

struct RunConfig {
  uint32_t seq_length = 0;     // n, bits; 0 = derive from the input files' total size
  int32_t seq_count = 0;       // N, lowered by the driver when the input ends or a stop is honoured
  int32_t pvalue_digits = 4;   // 3..7
  int32_t low_priority = 0;    // 1 = idle priority for the run
  int32_t max_concurrent = 1;  // test threads running a sequence at the same time
  std::string input_path;      // file pattern, generator library path, or "-" for standard input
  bool msb_first = false;      // bytes read bit 7 first instead of bit 0 first
  BitSelection selection;      // bits taken from each word of the source (--take)
  uint64_t first_sequence = 0; // sequences of the source skipped before the first one tested
  int32_t run_sequences = 0;   // the whole run's N when this run is a shard of it; 0: seq_count

  // N as the tests' rules that depend on it read it (limits, short markers, length rules): the
  // whole run's, so that every shard of a run applies them as the one run does.
  int32_t whole_run_count() const { return run_sequences > 0 ? run_sequences : seq_count; }

  DftParams dft;
  AmlsParams amls;
  RangeParams serial;
  RangeParams collision;
  NotmParams notm;
  PartitionParams partition;
  RunsParams runs;
  ShortBlkParams shortblk;
  AutoWParams autow;
  PermutationParams permutation;
  RangeParams coupon;
  RangeParams maurer;
  LongBlkParams longblk;
  PeakParams peak;
  RankParams rank;
  LinCplxParams lico;
  RangeParams blkgapdst;
  WeightParams weight;
  RangeParams oet;
  RndWlkParams rndwlk;
  LenRangeParams rw2d;
  AqlParams aql;
};

}  // namespace zorvalin
