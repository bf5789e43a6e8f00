#include "engine/validation.h"

#include <cmath>
#include <cstdint>
#include <new>
#include <string>

#include "battery/battery_table.h"
#include "core/sweep_range.h"
#include "engine/data_files.h"
#include "engine/format.h"
#include "stats/tail_functions.h"

namespace zorvalin {
namespace {

constexpr const char* kMinMaxStep = "min > 0, min <= max and step != 0";

// Whether min..max by step is a sweep the checks accept: lowest <= min <= max <= highest and a
// step other than 0.
bool is_sweep(int64_t min, int64_t max, int64_t step, int64_t lowest = INT64_MIN,
              int64_t highest = INT64_MAX) {
  return min >= lowest && max <= highest && min <= max && step != 0;
}

const char* name_of(int s) { return battery_table()[s].name; }

// Logs "<name>: <reason>\n\n" (or a text of its own format) and disables the test.
void log_reason(ValidationContext& c, int s, const std::string& reason) {
  c.log.append(strprintf("%s: %s\n\n", name_of(s), reason.c_str()));
}
void disable(ValidationContext& c, int s) { c.enabled[s] = false; }
int reject(ValidationContext& c, int s, const std::string& reason) {
  log_reason(c, s, reason);
  disable(c, s);
  return 1;
}

// Grows the shared log-factorial table; a size the machine cannot hold disables the test that
// asked for it instead of ending the program.
int ensure_factorials(ValidationContext& c, int s, int64_t max) {
  try {
    if (max > 0x7FFFFFFF) throw std::bad_alloc();
    c.log_factorials.ensure(static_cast<int>(max));
    return 0;
  } catch (const std::bad_alloc&) {
    return reject(c, s, strprintf("not enough memory for a table of %lld log-factorials",
                                  static_cast<long long>(max)));
  }
}

uint32_t n_of(const ValidationContext& c) { return c.config.seq_length; }

// ---- Phase 1 rows ------------------------------------------------------------------------------

// Block lengths L (kbits) qualify while n / (L * 1024) >= 5; lmax becomes the last that does.
int check_amls(ValidationContext& c) {
  AmlsParams& a = c.config.amls;
  int64_t largest = 0;
  if (a.lmin <= a.lmax) {
    for (int64_t l = a.lmin; l <= a.lmax; l = sweep_next(l, a.lstp)) {
      const uint64_t block_bits = static_cast<uint64_t>(l) * 1024u;
      if (l <= 0 || n_of(c) / block_bits < 5) break;
      largest = l;
    }
  }
  if (largest == 0)
    return reject(c, slot::amls, strprintf("Sequence length too short; you need at least %u bits.\n",
                                           static_cast<uint32_t>(a.lmin) * 5120u));
  a.lmax = static_cast<int>(largest);
  if (a.blkmax == 0) a.blkmax = 2147483647u;
  return 0;
}

int check_aql(ValidationContext& c) {
  const AqlParams& a = c.config.aql;
  return a.sstp == 0 || a.mstp == 0 ? reject(c, slot::aql, "step != 0") : 0;
}

int check_autow(ValidationContext& c) {
  AutoWParams& a = c.config.autow;
  a.dmax = std::min(a.dmax, n_of(c) / 2);
  a.dmin = std::min(a.dmin, a.dmax);
  if (!is_sweep(a.dmin, a.dmax, a.dstp, 1) || !is_sweep(a.smin, a.smax, a.sstp, 1))
    return reject(c, slot::autow, kMinMaxStep);
  int64_t last = a.smin;
  sweep_range(a.smin, a.smax, a.sstp, [&](int64_t v) { last = v; });
  a.smax = static_cast<int>(last);
  return ensure_factorials(c, slot::autow, a.smax);
}

// The largest block size for which the gap classes of the block gap distance test can be formed.
int feasible_block_gap_size(uint32_t n, const RangeParams& r) {
  int best = 0;
  for (int64_t s = r.smin; s <= r.smax; s = sweep_next(s, r.sstp)) {
    const int64_t blocks = int64_t{1} << s;
    const int64_t y = static_cast<int64_t>(n) / blocks / s;
    if (y < 5) break;
    const double q = 1.0 / static_cast<double>(blocks);
    const double y1 = static_cast<double>(y - 1);
    double total = 0, open_class = 0;
    int64_t classes = 0, counted = 0;
    for (int64_t u = 0;; ++u) {
      const double p = std::pow(1.0 - q, static_cast<double>(u)) * q;
      if (p == 0.0) break;   // the tail underflowed: no further gap length can count
      total += p;
      open_class += y1 * p;
      if ((1.0 - total) * y1 + open_class < 5.0) break;
      ++counted;
      if (open_class > 5.0) {
        ++classes;
        open_class = 0;
      }
    }
    if (classes < 2 || counted / classes > 9) break;
    best = static_cast<int>(s);
  }
  return best;
}

int check_blkgapdst(ValidationContext& c) {
  RangeParams& r = c.config.blkgapdst;
  if (!is_sweep(r.smin, r.smax, r.sstp, 1, 32))
    return reject(c, slot::blkgapdst, kMinMaxStep);
  const int best = feasible_block_gap_size(n_of(c), r);
  if (best == 0) return reject(c, slot::blkgapdst, "Sequence length too short");
  r.smax = best;
  return 0;
}

int check_collision(ValidationContext& c) {
  const RangeParams& r = c.config.collision;
  return !is_sweep(r.smin, r.smax, r.sstp, 1) ? reject(c, slot::collision, kMinMaxStep) : 0;
}

int check_collision_limits(ValidationContext& c) {
  const std::optional<int> limit =
      collision_limit_for(c.program_dir / "DAT_collision_limits.txt", c.config.whole_run_count());
  if (!limit) {
    c.log.append(strprintf("\n\t!! ERROR !!\n%s: file 'DAT_collision_limits.txt' not found.\n",
                           name_of(slot::collision)));
    disable(c, slot::collision);
    return 1;
  }
  if (c.config.whole_run_count() > *limit) {
    c.log.append(strprintf("The maximum number of sequences currently supported by the\nCOLLISION "
                           "test is %d.\nYou chosen %d sequences.\n",
                           *limit, c.config.whole_run_count()));
    disable(c, slot::collision);
  }
  return 0;
}

int check_lico_k(ValidationContext& c) {
  const int k = c.config.lico.k;
  return k != 0 && (k % 2 != 0 || k < 2 || k > 28) ? reject(c, slot::lico, "k must be even, 2<= k <= 28")
                                                    : 0;
}

int check_lico_length(ValidationContext& c) {
  const int len = c.config.lico.len;
  return len < 1 || static_cast<uint32_t>(len) > n_of(c) / 2 ? reject(c, slot::lico, "1 <= L <= n/2")
                                                              : 0;
}

int check_otm(ValidationContext& c) {
  if ((n_of(c) / 1032u) * 0.0704323 < 5)
    return reject(c, slot::otm, strprintf("Sequence length too short; you need at least %u bits.\n", 73272u));
  return ensure_factorials(c, slot::otm, 1000);
}

int check_runs(ValidationContext& c) {
  const RunsParams& r = c.config.runs;
  if (is_sweep(r.smin, r.smax, r.sstp) && is_sweep(r.lmin, r.lmax, r.lstp)) return 0;
  log_reason(c, slot::runs, "block size : min <= max and step != 0");
  log_reason(c, slot::runs, "runs length: min <= max and step != 0");
  disable(c, slot::runs);
  return 2;
}

int check_rank(ValidationContext& c) {
  const RankParams& r = c.config.rank;
  if (is_sweep(r.rmin, r.rmax, r.rstp, 2) && is_sweep(r.cmin, r.cmax, r.cstp) &&
      static_cast<unsigned>(r.m) <= 2u)
    return 0;
  log_reason(c, slot::rank, "rows >= 2, min <= max and step != 0");
  log_reason(c, slot::rank, "cols_min <= cols_max  and step != 0");
  log_reason(c, slot::rank, "mode = 0, 1 or 2");
  disable(c, slot::rank);
  return 3;
}

int check_rank_mode0(ValidationContext& c) {
  const RankParams& r = c.config.rank;
  return r.m == 0 && r.cmin < 2 ? reject(c, slot::rank, "mode = 0: cols_min >=2") : 0;
}

int check_coupon(ValidationContext& c) {
  const RangeParams& r = c.config.coupon;
  return !is_sweep(r.smin, r.smax, r.sstp, 2)
             ? reject(c, slot::coupon, "min > 1, min <= max and step != 0")
             : 0;
}

// Logs the "not found or corrupted" line of a binary table and disables its test.
int check_binary_table(ValidationContext& c, int s, const char* file) {
  if (!c.check_data_files || binary_data_file_ok(c.program_dir / file)) return 0;
  c.log.append(strprintf("\n\t!! ERROR !!\n%s: file '%s' not found or corrupted.\n", name_of(s), file));
  disable(c, s);
  return 1;
}

int check_dft(ValidationContext& c) {
  const DftParams& d = c.config.dft;
  return !is_sweep(d.rmin, d.rmax, d.rstp, 1) ? reject(c, slot::dft, kMinMaxStep) : 0;
}

int check_dft_modes(ValidationContext& c) {
  DftParams& d = c.config.dft;
  const int errors = d.m0 == 0 && d.m1 == 0 ? reject(c, slot::dft, "At least 1 mode must be enabled.") : 0;
  d.first_mode = d.m0 ? 0 : 1;
  d.mode_step = d.m0 && d.m1 ? 1 : 2;
  return errors;
}

int check_maurer(ValidationContext& c) {
  const RangeParams& r = c.config.maurer;
  return !is_sweep(r.smin, r.smax, r.sstp, 2, 16)
             ? reject(c, slot::maurer, "min > 1, max<17, min <= max and step != 0")
             : 0;
}

int check_shortblk(ValidationContext& c) {
  ShortBlkParams& s = c.config.shortblk;
  s.dmax = std::min(s.dmax, n_of(c) / 2);
  s.dmin = std::min(s.dmin, s.dmax);
  if (is_sweep(s.smin, s.smax, s.sstp, 1, 31) && is_sweep(s.dmin, s.dmax, s.dstp, 1)) return 0;
  log_reason(c, slot::shortblk, "block size min > 0, max < 32, min <= max and step != 0");
  c.log.append(strprintf("%s: distance min > 0, min <= max and step != 0\n", name_of(slot::shortblk)));
  disable(c, slot::shortblk);
  return 1;
}

// Short blocks of single bits at distance 1 already are the frequency test, so a Serial range
// starting at 1 starts at 2.
void raise_serial_after_short_blocks(ValidationContext& c) {
  const ShortBlkParams& s = c.config.shortblk;
  if (s.smin == 1 && s.dmin == 1 && c.config.serial.smin == 1) c.config.serial.smin = 2;
}

int check_serial(ValidationContext& c) {
  const RangeParams& r = c.config.serial;
  return !is_sweep(r.smin, r.smax, r.sstp, 1) ? reject(c, slot::serial, kMinMaxStep) : 0;
}

int check_permutation(ValidationContext& c) {
  const PermutationParams& p = c.config.permutation;
  if (is_sweep(p.smin, p.smax, p.sstp, 1, 32) && is_sweep(p.gmin, p.gmax, p.gstp, 2, 12)) return 0;
  log_reason(c, slot::permutation, "block size min > 0, max <= 32, min <= max and step != 0");
  log_reason(c, slot::permutation, "group size min > 1, max <= 12, min <= max and step != 0");
  disable(c, slot::permutation);
  return 2;
}

int check_longblk(ValidationContext& c) {
  const LongBlkParams& l = c.config.longblk;
  return !is_sweep(l.smin, l.smax, l.sstp, 8)
             ? reject(c, slot::longblk, "min >= 8, min <= max and step != 0")
             : 0;
}

int check_notm(ValidationContext& c) {
  const NotmParams& t = c.config.notm;
  return !is_sweep(t.smin, t.smax, t.sstp, 2, 31)
             ? reject(c, slot::notm, "min > 1, max < 32, min <= max and step != 0")
             : 0;
}

int check_weight(ValidationContext& c) {
  const WeightParams& w = c.config.weight;
  if (!is_sweep(w.smin, w.smax, w.sstp, 1) || w.prob < 1)
    return reject(c, slot::weight, kMinMaxStep);
  return ensure_factorials(c, slot::weight, 40);
}

// Overlapping entropy: pattern lengths beyond ln(n) * 0.963 - 1.63 are cut off.
int check_oet(ValidationContext& c) {
  RangeParams& r = c.config.oet;
  if (!is_sweep(r.smin, r.smax, r.sstp, 1)) return reject(c, slot::oet, kMinMaxStep);
  const int u = static_cast<int>(std::log(static_cast<double>(n_of(c))) * 0.963 - 1.63);
  if (u < r.smax) {
    r.smax = u;
    if (u < r.smin) r.smin = u;
  }
  return 0;
}

int check_rw2d(ValidationContext& c) {
  const LenRangeParams& r = c.config.rw2d;
  return !is_sweep(r.lmin, r.lmax, r.lstp) ? reject(c, slot::rw2d, "min <= max and step != 0") : 0;
}

// ---- Phase 2 rows ------------------------------------------------------------------------------

int length_error(ValidationContext& c, int s, const std::string& text) {
  c.log.append(text);
  disable(c, s);
  return 1;
}

int check_autow_window(ValidationContext& c) {
  const AutoWParams& a = c.config.autow;
  const double w = a.smin * std::ceil(5.0 / binomial_half_prob(c.log_factorials, a.smin, a.smin / 2) +
                                      a.dmin + 1.0);
  if (static_cast<double>(n_of(c)) >= w) return 0;
  return length_error(c, slot::autow, strprintf("%s: n >= %lld\n\n", name_of(slot::autow),
                                                static_cast<long long>(w)));
}

int check_autow_distance(ValidationContext& c) {
  const AutoWParams& a = c.config.autow;
  const uint32_t limit = n_of(c) / static_cast<uint32_t>(a.smin);
  if (limit >= a.dmax) return 0;
  return length_error(c, slot::autow,
                      strprintf("%s: distance min <= %d\n\n", name_of(slot::autow), static_cast<int>(limit)));
}

// The bits the block gap distance test needs for N sequences. Above 1000 sequences the
// requirement stays at 2 Mbit: the sub-tests whose p-values lean from uniform do so by the
// dependence between the values' distances, which more bits do not remove (measured D = 0.03
// for S = 1 at both 64 kbit and 2 Mbit), so the test itself leaves out the sizes a run's N
// would expose (BLKGAPDIS::most_sequences); an exponential rule (2575 e^(0.006674 N)) only
// forbade the test from N = 2147 on.
double block_gap_bits_needed(int sequences) {
  if (sequences <= 10) return 64;
  if (sequences <= 30) return 256;
  if (sequences <= 50) return 512;
  if (sequences <= 100) return 4096;
  if (sequences <= 300) return 20480;
  if (sequences <= 500) return 65536;
  return 2097152;
}

int check_blkgapdst_length(ValidationContext& c) {
  const int count = c.config.whole_run_count();
  double needed = block_gap_bits_needed(count);
  if (static_cast<double>(n_of(c)) >= needed) return 0;
  const char units[] = {' ', 'k', 'M', 'G'};
  int divisions = 0;
  while (needed >= 1024 && divisions < 3) {
    needed /= 1024;
    ++divisions;
  }
  return length_error(c, slot::blkgapdst,
                      strprintf("%s: sequence length too short for %d sequences; the test needs at "
                                "least %.3g %cbits in 'Seq. len.'\n\n",
                                name_of(slot::blkgapdst), count, needed, units[divisions]));
}

int check_dft_length(ValidationContext& c) {
  if (n_of(c) >= 1000) return 0;
  return length_error(c, slot::dft, strprintf("%s: %s\n\n", name_of(slot::dft), "n < 1000"));
}

// Kbits the peak test needs for N sequences.
uint32_t peak_kbits_needed(int sequences) {
  if (sequences <= 10) return 32;
  if (sequences <= 50) return 128;
  if (sequences <= 100) return 256;
  if (sequences <= 1000) return 1024;
  return 4096;
}

int check_peak_length(ValidationContext& c) {
  const uint32_t kbits = peak_kbits_needed(c.config.whole_run_count());
  if (static_cast<uint64_t>(n_of(c)) >= uint64_t{kbits} * 1024u) return 0;
  return length_error(c, slot::peak,
                      strprintf("%s: sequence length too short for %d sequences; the test needs at "
                                "least %u kbits in 'Seq. len.'\n\n",
                                name_of(slot::peak), c.config.whole_run_count(), kbits));
}

int check_oet_length(ValidationContext& c) {
  if (n_of(c) >= 64) return 0;
  return length_error(c, slot::oet, strprintf("%s: %s\n\n", name_of(slot::oet), "n < 64"));
}

int check_shortblk_distance(ValidationContext& c) {
  const ShortBlkParams& s = c.config.shortblk;
  const uint32_t limit = n_of(c) / static_cast<uint32_t>(s.smin);
  if (limit >= s.dmax) return 0;
  return length_error(c, slot::shortblk, strprintf("%s: distance min <= %d\n\n", name_of(slot::shortblk),
                                                   static_cast<int>(limit)));
}

int check_serial_length(ValidationContext& c) {
  const double limit = std::log2(static_cast<double>(n_of(c))) - 2.0;
  if (static_cast<double>(c.config.serial.smin) <= limit) return 0;
  return length_error(c, slot::serial,
                      strprintf("%s: min <= %d\n\n", name_of(slot::serial), static_cast<int>(limit)));
}

// Runs `row` only while the test is enabled.
template <typename Row>
int when_enabled(ValidationContext& c, int s, Row row) {
  return c.enabled[s] ? row(c) : 0;
}

}  // namespace

int validate_parameters(ValidationContext& c) {
  int errors = 0;
  errors += when_enabled(c, slot::amls, check_amls);
  errors += when_enabled(c, slot::aql, check_aql);
  errors += when_enabled(c, slot::autow, check_autow);
  errors += when_enabled(c, slot::blkgapdst, check_blkgapdst);
  if (c.enabled[slot::collision]) {
    errors += check_collision(c);
    errors += check_collision_limits(c);
  }
  if (c.enabled[slot::lico]) {
    errors += check_lico_k(c);
    errors += check_lico_length(c);
  }
  errors += when_enabled(c, slot::otm, check_otm);
  errors += when_enabled(c, slot::runs, check_runs);
  if (c.enabled[slot::rank]) {
    errors += check_rank(c);
    errors += check_rank_mode0(c);
  }
  if (c.enabled[slot::coupon]) {
    errors += check_coupon(c);
    errors += check_binary_table(c, slot::coupon, "DAT_coupon.bin");
  }
  if (c.enabled[slot::dft]) {
    errors += check_dft(c);
    errors += check_dft_modes(c);
  }
  errors += when_enabled(c, slot::maurer, check_maurer);
  if (c.enabled[slot::shortblk]) {
    errors += check_shortblk(c);
    raise_serial_after_short_blocks(c);
  }
  errors += when_enabled(c, slot::serial, check_serial);
  errors += when_enabled(c, slot::permutation, check_permutation);
  errors += when_enabled(c, slot::longblk, check_longblk);
  errors += when_enabled(c, slot::notm, check_notm);
  errors += when_enabled(c, slot::weight, check_weight);
  errors += when_enabled(c, slot::oet, check_oet);
  errors += when_enabled(c, slot::partition,
                         [](ValidationContext& v) { return check_binary_table(v, slot::partition, "DAT_partition.bin"); });
  errors += when_enabled(c, slot::rw1d,
                         [](ValidationContext& v) { return ensure_factorials(v, slot::rw1d, v.config.rndwlk.lmax); });
  errors += when_enabled(c, slot::rwdst, [](ValidationContext& v) { return ensure_factorials(v, slot::rwdst, 200); });
  if (c.enabled[slot::rw2d]) {
    const int range_errors = check_rw2d(c);
    const int table_errors = check_binary_table(c, slot::rw2d, "DAT_RndWlk.bin");
    errors += range_errors + table_errors;
    if (range_errors == 0 && table_errors == 0) errors += ensure_factorials(c, slot::rw2d, 1000);
  }
  return errors;
}

int check_lengths(ValidationContext& c) {
  int errors = 0;
  if (c.enabled[slot::autow]) {
    errors += check_autow_window(c);
    errors += check_autow_distance(c);
  }
  errors += when_enabled(c, slot::blkgapdst, check_blkgapdst_length);
  errors += when_enabled(c, slot::dft, check_dft_length);
  errors += when_enabled(c, slot::peak, check_peak_length);
  errors += when_enabled(c, slot::oet, check_oet_length);
  errors += when_enabled(c, slot::shortblk, check_shortblk_distance);
  errors += when_enabled(c, slot::serial, check_serial_length);
  return errors;
}

}  // namespace zorvalin
