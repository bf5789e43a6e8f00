// Long blocks, Blocks'n'gaps and Block gap distance. Short blocks is in short_blocks.cpp.
#include "battery/block_tests.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "battery/parameter_checks.h"
#include "core/sweep_range.h"
#include "stats/tail_functions.h"

namespace zorvalin {

namespace {

std::string format_label(const char* format, int64_t value) {
  char text[40];
  std::snprintf(text, sizeof text, format, static_cast<int>(value));
  return text;
}

// Bits 64 L .. 64 L + 63 of the stored words, bit 64 L lowest. The caller makes sure both words
// exist (every lane holding a position below n is covered by CurrentSequence).
uint64_t lane(const uint32_t* words, uint64_t L) {
  return words[2 * L] | (uint64_t{words[2 * L + 1]} << 32);
}

// ---- Long blocks --------------------------------------------------------------------------------

// Adds (ones / M - 1/2)^2 for one block to the running sum, exactly as the formula reads.
inline void add_block(double& sum, uint64_t ones, double m) {
  const double deviation = static_cast<double>(ones) / m - 0.5;
  sum += deviation * deviation;
}

// sum over the first `blocks` blocks of M bits of (pi_i - 1/2)^2, in block order.
double block_square_sum(const BitSpan& seq, uint64_t m, uint64_t blocks) {
  const double md = static_cast<double>(m);
  double sum = 0.0;
  uint64_t i = 0;
  if (m == 8 || m == 16 || m == 32) {
    // Blocks tile 64-bit lanes: one SWAR reduction gives every block's count of a lane, the
    // earliest block in the lowest field.
    const uint32_t* words = seq.words();
    const uint64_t per_lane = 64 / m;
    const uint64_t field = (uint64_t{1} << m) - 1;
    for (uint64_t L = 0; i + per_lane <= blocks; ++L) {
      uint64_t x = lane(words, L);
      x = x - ((x >> 1) & 0x5555555555555555u);
      x = (x & 0x3333333333333333u) + ((x >> 2) & 0x3333333333333333u);
      x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0Fu;
      if (m >= 16) x = (x + (x >> 8)) & 0x00FF00FF00FF00FFu;
      if (m >= 32) x = (x + (x >> 16)) & 0x0000FFFF0000FFFFu;
      for (uint64_t f = 0; f < per_lane; ++f, ++i) add_block(sum, (x >> (f * m)) & field, md);
    }
  }
  if (m < 64) {
    const uint64_t mask = (uint64_t{1} << m) - 1;
    for (; i < blocks; ++i) add_block(sum, popcount64(seq.lsb_window64(i * m) & mask), md);
  } else {
    for (; i < blocks; ++i) add_block(sum, seq.popcount(i * m, i * m + m), md);
  }
  return sum;
}

// ---- Runs of equal bits -------------------------------------------------------------------------

// Calls f(symbol, start, length) for every maximal run of equal bits among bits 0..limit-1 that
// a different bit closes before `limit`; the run reaching bit limit - 1 is not reported. A run
// ends where a bit differs from the one before it, so the runs come from the transitions of
// each 64-bit lane, visited by their set bits; the symbol alternates from run to run.
template <typename F>
void for_each_closed_run(const uint32_t* words, uint64_t limit, F&& f) {
  if (limit == 0) return;
  const uint64_t lanes = (limit + 63) / 64;
  unsigned symbol = words[0] & 1u;
  uint64_t run_start = 0;
  uint64_t carry = symbol;  // bit 0 continues itself: no transition at position 0
  for (uint64_t L = 0; L < lanes; ++L) {
    const uint64_t x = lane(words, L);
    uint64_t t = x ^ ((x << 1) | carry);
    carry = x >> 63;
    const uint64_t lane_start = 64 * L;
    if (limit - lane_start < 64) t &= (uint64_t{1} << (limit - lane_start)) - 1;
    for (; t != 0; t &= t - 1) {
      const uint64_t pos = lane_start + static_cast<uint64_t>(std::countr_zero(t));
      f(symbol, run_start, pos - run_start);
      symbol ^= 1u;
      run_start = pos;
    }
  }
}

// ---- Block gap distance -------------------------------------------------------------------------

// The distance classes of one block size: K classes (their probabilities pi_1..pi_K are left
// in `probs`) and Z, the classes the walk closed (its feasibility measure).
struct GapClasses {
  int64_t count = 0;   // K
  int64_t closed = 0;  // Z
};

// The class search: P += pi_k, E += c pi_k; K = k - 1 at the first k where (1 - P) c + E < 5;
// otherwise E restarts after exceeding 5. A probability that underflows to zero ends the walk
// too (the tail can no longer change), which bounds it for any parameters.
GapClasses gap_classes(double p, double c, std::vector<double>& probs) {
  const double q = 1.0 - p;
  GapClasses g;
  probs.clear();
  double total = 0.0, open = 0.0;
  for (int64_t k = 1;; ++k) {
    const double pk = std::pow(q, static_cast<double>(k - 1)) * p;
    if (pk == 0.0) break;
    total += pk;
    open += c * pk;
    if ((1.0 - total) * c + open < 5.0) break;
    probs.push_back(pk);
    g.count = k;
    if (open > 5.0) {
      ++g.closed;
      open = 0.0;
    }
  }
  return g;
}

// Distances between successive occurrences of each S-bit value among the first `blocks`
// consecutive blocks, added to counts[v K + min(distance, K) - 1]. The two halves of the blocks
// are walked together, each with its own table of last positions (1 + block index, 0 = none),
// so that their load-after-store chains through those tables overlap. Joining them, each
// value's first block in the second half continues from its last block in the first.
// `tables` holds 3 * 2^S zeroed entries.
void count_distances(const MsbFirstView& bits, unsigned s, uint64_t blocks, uint64_t k_classes,
                     uint32_t* counts, uint32_t* tables) {
  const std::size_t values = std::size_t{1} << s;
  uint32_t* last_a = tables;
  uint32_t* last_b = tables + values;
  uint32_t* first_b = tables + 2 * values;
  const auto k32 = static_cast<uint32_t>(k_classes);
  const auto add = [&](uint32_t v, uint32_t distance) {
    ++counts[uint64_t{v} * k_classes + std::min(distance, k32) - 1];
  };
  const auto half = static_cast<uint32_t>(blocks / 2);
  uint64_t pos_a = 0, pos_b = uint64_t{half} * s;
  for (uint32_t i = 1; i <= half; ++i, pos_a += s, pos_b += s) {
    const uint32_t va = bits.msb(pos_a, s);
    const uint32_t vb = bits.msb(pos_b, s);
    const uint32_t previous_a = last_a[va];
    last_a[va] = i;
    if (previous_a != 0) add(va, i - previous_a);
    const uint32_t previous_b = last_b[vb];
    last_b[vb] = i;
    if (previous_b != 0)
      add(vb, i - previous_b);
    else
      first_b[vb] = i;
  }
  if (blocks % 2 != 0) {
    const uint32_t vb = bits.msb(pos_b, s);
    const uint32_t i = half + 1;
    if (last_b[vb] != 0)
      add(vb, i - last_b[vb]);
    else
      first_b[vb] = i;
  }
  // Block index half + i - 1 of the second half is at distance half + i - last_a from the
  // first half's block last_a - 1.
  for (std::size_t v = 0; v < values; ++v) {
    if (first_b[v] != 0 && last_a[v] != 0) {
      add(static_cast<uint32_t>(v), half + first_b[v] - last_a[v]);
    }
  }
}

// The distances of S = 1 among bits 0..blocks-1, counted from runs rather than bit by bit. A run
// of L bits a that has a bit b on both sides puts those two b at distance L + 1; every other
// distance is 1 (two adjacent equal bits). So each run closed inside the range, except the
// first, gives one event for the other symbol, and class 1 of a value takes what is left of its
// occurrences - 1 distances.
void count_bit_distances(const BitSpan& seq, uint64_t blocks, uint64_t k_classes,
                         uint32_t* counts) {
  for_each_closed_run(seq.words(), blocks, [&](unsigned symbol, uint64_t start, uint64_t length) {
    if (start > 0) ++counts[(symbol ^ 1u) * k_classes + std::min(length + 1, k_classes) - 1];
  });
  const uint64_t ones = seq.popcount(0, blocks);
  const uint64_t occurrences[2] = {blocks - ones, ones};
  for (unsigned v = 0; v < 2; ++v) {
    uint32_t* row = counts + v * k_classes;
    uint64_t longer = 0;
    for (uint64_t j = 1; j < k_classes; ++j) longer += row[j];
    row[0] = static_cast<uint32_t>(occurrences[v] == 0 ? 0 : occurrences[v] - 1 - longer);
  }
}

}  // namespace

// ---- LONGBLK ------------------------------------------------------------------------------------

LONGBLK::LONGBLK(const TestEnvironment& env) : TESTthd(env) {
  const LongBlkParams& prm = config().longblk;
  if (prm.smin < 8 || prm.smax < prm.smin || prm.sstp == 0) status = 1;
}

void LONGBLK::RunTest() {
  const BitSpan seq(sequence());
  const uint64_t n = seq.size();
  const LongBlkParams& prm = config().longblk;
  for (int64_t m = prm.smin; m <= prm.smax && m >= 1; m = sweep_next(m, prm.sstp)) {
    const uint64_t blocks = n / static_cast<uint64_t>(m);
    if (blocks < 10) break;
    const double x =
        4.0 * static_cast<double>(m) * block_square_sum(seq, static_cast<uint64_t>(m), blocks);
    // Each block's term has mean 1 and variance 2 - 2/M, not a chi-square's 2 (with M = 8 the
    // p-values would bunch in the middle): X is judged as a (1 - 1/M) chi-square with
    // N / (1 - 1/M) degrees of freedom, which has X's mean and variance.
    const double scale = 1.0 - 1.0 / static_cast<double>(m);
    results().add(format_label("Long blk %d", m),
                  chi2_pvalue(x / scale, static_cast<double>(blocks) / scale));
  }
}

// ---- BLKGAP -------------------------------------------------------------------------------------

// The expected counts fix the number of runs at its mean n / 4, which varies with variance
// n / 16: given the number of runs R the classes are multinomial (b - 1 degrees of freedom),
// and the cross term vanishes since the deviations from R pi_k sum to 0, so
// X = chi-square(b - 1) + (R - n/4)^2 / (n/4), the second term a quarter of a chi-square with
// one degree of freedom. (Its mean b - 0.75 is what a good source shows; chi-square(b - 1)
// alone would lean the p-values towards 0.)
constexpr double kRunCountWeight = 0.25;

BLKGAP::BLKGAP(const TestEnvironment& env) : TESTthd(env) {}

int BLKGAP::class_count(uint64_t n) {
  int b = 2;
  while ((static_cast<double>(n) - b + 3) / std::ldexp(1.0, b + 2) >= 5.0) ++b;
  return b;
}

void BLKGAP::RunTest() {
  const uint64_t n = sequence().bits();
  const int b = class_count(n);
  // counts[a][k]: runs of symbol a (1 blocks, 0 gaps) in class k = 1..b.
  std::array<std::array<uint64_t, kMaxClasses + 1>, 2> counts{};

  const auto cap = static_cast<uint64_t>(b);
  for_each_closed_run(sequence().words(), n, [&](unsigned symbol, uint64_t, uint64_t length) {
    ++counts[symbol][std::min(length, cap)];
  });

  const double nd = static_cast<double>(n);
  for (const unsigned a : {1u, 0u}) {
    double x = 0.0;
    for (int k = 1; k <= b; ++k) {
      const double e =
          k < b ? (nd - k + 3) / std::ldexp(1.0, k + 2) : (nd - b + 4) / std::ldexp(1.0, b + 1);
      const double o = static_cast<double>(counts[a][k]);
      x += (o - e) * (o - e) / e;
    }
    results().add(a == 1 ? "BlkGap BLK" : "BlkGap GAP",
                  chi2_plus_scaled_chi2_1_pvalue(x, b - 1, kRunCountWeight));
  }
}

// ---- BLKGAPDIS ----------------------------------------------------------------------------------

BLKGAPDIS::BLKGAPDIS(const TestEnvironment& env) : TESTthd(env) {
  const RangeParams& prm = config().blkgapdst;
  if (prm.smin < 1 || prm.smax > 32 || prm.smin > prm.smax || prm.sstp == 0) status = 1;
}

void BLKGAPDIS::RunTest() {
  msb_ = MsbFirstView(sequence());
  const RangeParams& prm = config().blkgapdst;
  for (int64_t s = prm.smin; s <= prm.smax && s >= 1 && s <= 32; s = sweep_next(s, prm.sstp)) {
    run_size(static_cast<int>(s));
  }
}

void BLKGAPDIS::run_size(int s) {
  const uint64_t n = sequence().bits();
  const uint64_t s64 = static_cast<uint64_t>(s);
  const uint64_t values = uint64_t{1} << s;
  const double p = 1.0 / static_cast<double>(values);
  const uint64_t f = n / values / s64;
  const double c = static_cast<double>(f) - 1.0;
  const std::string label = format_label("BGdst %d", s);

  const GapClasses g = gap_classes(p, c, class_probs_);
  if (g.count < 1 || g.closed < 2 || g.count / g.closed > 9) {
    results().add(label, kShortMarker);
    return;
  }
  const auto k_classes = static_cast<uint64_t>(g.count);

  // Distances, in blocks, between successive occurrences of each value.
  counts_.assign(static_cast<std::size_t>(values * k_classes), 0u);
  const uint64_t blocks = n > s64 ? (n - s64 - 1) / s64 + 1 : 0;
  uint32_t* counts = counts_.data();
  const BitSpan seq(sequence());
  switch (s) {
    case 1: count_bit_distances(seq, blocks, k_classes, counts); break;
    default:
      last_seen_.assign(static_cast<std::size_t>(3 * values), 0u);
      count_distances(msb_, static_cast<unsigned>(s), blocks, k_classes, counts, last_seen_.data());
  }

  // The cells of one value: classes first..last pooled while c times their probability is at
  // most 5; the last class also holds the tail 1 - pi_1 - ... - pi_K. The same for every value.
  cells_.clear();
  double tail = 1.0;
  for (const double pk : class_probs_) tail -= pk;
  double probability = 0.0;
  uint64_t first = 0;
  for (uint64_t j = 0; j < k_classes; ++j) {
    probability += class_probs_[j];
    if (j + 1 == k_classes) probability += tail;
    if (c * probability > 5.0) {
      cells_.push_back({first, j, probability});
      probability = 0.0;
      first = j + 1;
    }
  }

  // Each value's cells expect its own number of distances times their probabilities. For S = 1
  // the distances of ones alone: those of zeros are tied to them (see the class comment).
  double x = 0.0;
  uint64_t degrees = 0;
  for (uint64_t v = s == 1 ? 1 : 0; v < values; ++v) {
    const uint32_t* row = counts + v * k_classes;
    uint64_t distances = 0;
    for (uint64_t j = 0; j < k_classes; ++j) distances += row[j];
    if (distances == 0) continue;
    for (const Cell& cell : cells_) {
      uint64_t o = 0;
      for (uint64_t j = cell.first; j <= cell.last; ++j) o += row[j];
      const double expected = static_cast<double>(distances) * cell.probability;
      const double d = static_cast<double>(o) - expected;
      x += d * d / expected;
    }
    degrees += cells_.size() - 1;
  }
  results().add(label, degrees == 0 ? kShortMarker : chi2_pvalue(x, static_cast<double>(degrees)));
}


namespace {

// ---- Checks of the parameters ----

int check_longblk(ValidationContext& c) {
  const LongBlkParams& l = c.config.longblk;
  return !is_sweep(l.smin, l.smax, l.sstp, 8)
             ? reject(c, slot::longblk, "min >= 8, min <= max and step != 0")
             : 0;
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

// The bits the block gap distance test needs for N sequences. Above 1000 sequences the
// requirement stays at 2 Mbit: more bits do not make the plain statistic's law any closer to
// chi-square (the dependence of the values' distances), and the conditioned statistic the test
// uses needs none; an exponential rule (2575 e^(0.006674 N)) only forbade the test from
// N = 2147 on.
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
                                test_name(slot::blkgapdst), count, needed, units[divisions]));
}

}  // namespace

// ---- Descriptors ------------------------------------------------------------------------------

namespace {

using K = ControlKind;

constexpr ControlSpec kLongBlocksTestControls[] = {
    {"Smin", "smin", K::spin, 8, 999999999, 8,
     {field<&RunConfig::longblk, &LongBlkParams::smin>(), Conversion::by_unit, "smin_bits"},
     kBlockBits},
    {"", "sminUM", K::unit, 0, 2, 0, {}},
    {"Smax", "smax", K::spin, 1, 999999999, 1024,
     {field<&RunConfig::longblk, &LongBlkParams::smax>(), Conversion::by_unit, "smax_bits"},
     kBlockBits},
    {"", "smaxUM", K::unit, 0, 2, 2, {}},
    {"Sstep", "sstp", K::spin, -999999, 999999999, -2,
     {field<&RunConfig::longblk, &LongBlkParams::sstp>(), Conversion::as_is}},
};

constexpr ControlSpec kBlockGapDistanceTestControls[] = {
    {"Smin", "smin", K::spin, 1, 12, 1,
     {field<&RunConfig::blkgapdst, &RangeParams::smin>(), Conversion::as_is},
     kBlockBits},
    {"Smax", "smax", K::spin, 1, 12, 12,
     {field<&RunConfig::blkgapdst, &RangeParams::smax>(), Conversion::as_is},
     kBlockBits},
    {"Sstep", "sstp", K::spin, -32, 32, -1,
     {field<&RunConfig::blkgapdst, &RangeParams::sstp>(), Conversion::as_is}},
};

}  // namespace

constinit const TestDescriptor kBlocksGapsTest = {
    .slot = slot::blkgap,
    .name = "Blocks'n'gaps",
    .class_name = "BLKGAP",
    .enable_key = "BlkGap",
    .factory = make_test<BLKGAP>,
    .label_stems = "BlkGap",
    .detects =
        "runs of ones (blocks) or of zeros (gaps) of the wrong lengths",
    .panel_label = "BlkGap",
    .panel_tooltip = "Blocks and gaps",
};

constinit const TestDescriptor kLongBlocksTest = {
    .slot = slot::longblk,
    .name = "Long blocks",
    .class_name = "LONGBLK",
    .enable_key = "LongBlk",
    .section = "LongBlk",
    .factory = make_test<LONGBLK>,
    .label_stems = "Long blk",
    .detects =
        "a proportion of ones that varies from block to block",
    .panel_label = "LongBlk",
    .panel_tooltip = "Long blocks",
    .controls = kLongBlocksTestControls,
    .check_parameters = check_longblk,
};

constinit const TestDescriptor kBlockGapDistanceTest = {
    .slot = slot::blkgapdst,
    .name = "Block gap distance",
    .class_name = "BLKGAPDIS",
    .enable_key = "BlkGapDst",
    .section = "BlkGapDst",
    .factory = make_test<BLKGAPDIS>,
    .label_stems = "BGdst",
    .detects =
        "irregular distances between repeats of each S-bit value",
    .sub_test_minimum = "S = 1 judges the distances of ones alone (those of zeros are tied to them); "
                        "a value met fewer than twice adds no cells",
    .panel_label = "BlkGapDst",
    .panel_tooltip = "Blocks and gaps distance",
    .controls = kBlockGapDistanceTestControls,
    .check_parameters = check_blkgapdst,
    .check_length = check_blkgapdst_length,
};

}  // namespace zorvalin
