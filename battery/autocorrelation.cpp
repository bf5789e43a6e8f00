#include <algorithm>
#include <cmath>
#include <cstdio>
#include <new>

#include "battery/bit_access.h"
#include "battery/parameter_checks.h"
#include "battery/worker_tests.h"
#include "core/sweep_range.h"
#include "stats/exact_law.h"
#include "stats/pooled_chi_square.h"
#include "stats/tail_functions.h"

namespace zorvalin {

namespace {

constexpr double kLn2 = 0.6931471805599453;

// Bits a .. a + 63 of a word array, bit a lowest; reads words a / 64 and a / 64 + 1.
inline uint64_t window(const uint64_t* x, uint64_t a) {
  const std::size_t q = static_cast<std::size_t>(a >> 6);
  const unsigned r = static_cast<unsigned>(a & 63);
  return (x[q] >> r) | ((x[q + 1] << 1) << (63 - r));
}

// Ones among bits [begin, end) of a word array.
uint64_t popcount_range(const uint64_t* x, uint64_t begin, uint64_t end) {
  if (begin >= end) return 0;
  const std::size_t first = static_cast<std::size_t>(begin >> 6);
  const std::size_t last = static_cast<std::size_t>((end - 1) >> 6);
  const uint64_t head = ~uint64_t{0} << (begin & 63);
  const uint64_t tail = ~uint64_t{0} >> (63 - ((end - 1) & 63));
  if (first == last) return popcount64(x[first] & head & tail);
  uint64_t ones = popcount64(x[first] & head) + popcount64(x[last] & tail);
  for (std::size_t q = first + 1; q < last; ++q) ones += popcount64(x[q]);
  return ones;
}

// Adds to h the ones of each s-bit field of x (s divides 64, s <= 32), fields counted by their
// number of ones: per word a few shifts, masks and popcounts instead of one read per block.
// From s = 8 on the fields are counted one by one, field j of a word into the histogram
// h + (j % 4) (s + 1) of four, so that increments of the same count do not wait on each other.
inline void add_field_counts(uint64_t x, int s, uint64_t* h) {
  constexpr uint64_t k01 = 0x5555555555555555, k0011 = 0x3333333333333333, k0f = 0x0f0f0f0f0f0f0f0f;
  if (s == 1) {
    const uint64_t ones = popcount64(x);
    h[1] += ones, h[0] += 64 - ones;
    return;
  }
  if (s == 2) {
    const uint64_t two = popcount64(x & (x >> 1) & k01), one = popcount64((x ^ (x >> 1)) & k01);
    h[2] += two, h[1] += one, h[0] += 32 - two - one;
    return;
  }
  const uint64_t pairs = x - ((x >> 1) & k01);
  const uint64_t nibbles = (pairs & k0011) + ((pairs >> 2) & k0011);   // 0..4 in each nibble
  if (s == 4) {
    // A nibble's count in bits b2 b1 b0: 4 is b2 alone, 1..3 are b1 b0.
    constexpr uint64_t k1 = 0x1111111111111111;
    const uint64_t b0 = nibbles & k1, b1 = (nibbles >> 1) & k1;
    const uint64_t four = popcount64((nibbles >> 2) & k1), three = popcount64(b0 & b1);
    const uint64_t two = popcount64(b1 & ~b0), one = popcount64(b0 & ~b1);
    h[4] += four, h[3] += three, h[2] += two, h[1] += one, h[0] += 16 - four - three - two - one;
    return;
  }
  const uint64_t bytes = (nibbles + (nibbles >> 4)) & k0f;   // 0..8 in each byte
  if (s == 8) {
    for (int j = 0; j < 8; ++j) ++h[(j % 4) * 9 + ((bytes >> (8 * j)) & 0xff)];
    return;
  }
  const uint64_t halves = (bytes + (bytes >> 8)) & 0x00ff00ff00ff00ff;   // 0..16 in each 16 bits
  if (s == 16) {
    for (int j = 0; j < 4; ++j) ++h[j * 17 + ((halves >> (16 * j)) & 0xffff)];
    return;
  }
  const uint64_t quads = halves + (halves >> 16);   // s == 32
  ++h[quads & 0xff];
  ++h[33 + ((quads >> 32) & 0xff)];
}

}  // namespace

AUTOW::AUTOW(const TestEnvironment& env) : TESTthd(env) {
  const AutoWParams& prm = config().autow;
  max_pv_ = prm.max_pv;
  const int limit = max_pv_ == 0 ? 99999999 : max_pv_;
  const LogFactorials& lf = log_factorials();
  const int64_t n = config().seq_length;
  int largest_s = 0;

  sweep_range(prm.smin, prm.smax, prm.sstp, [&](int64_t size) {
    if (size < 1 || size > lf.max()) return;   // validation guarantees neither happens
    const int s = static_cast<int>(size);
    const int64_t blocks = n / s;
    const double modal = binomial_half_prob(lf, s, s / 2);
    const std::size_t first_job = jobs_.size();
    int taken = 0;
    for (int64_t d = prm.dmin; d <= static_cast<int64_t>(prm.dmax); d = sweep_next(d, prm.dstp)) {
      if (d > blocks || static_cast<double>(blocks - d - 1) * modal < 5 || taken == limit) break;
      jobs_.push_back(Job{s, static_cast<uint32_t>(d), probabilities_.size()});
      ++taken;
    }
    if (jobs_.size() == first_job) return;
    std::vector<double> p(static_cast<std::size_t>(s) + 1);
    for (int e = 0; e <= s; ++e)
      p[static_cast<std::size_t>(e)] = std::exp(lf[s] - lf[e] - lf[s - e] - s * kLn2);
    probabilities_.push_back(std::move(p));
    largest_s = std::max(largest_s, s);
  });

  // One record per worker thread; one for jobs run on this thread.
  const int threads = pool_threads(WorkerPool::size_for(hw_threads, jobs_.size()));
  try {
    records_.resize(threads > 0 ? static_cast<std::size_t>(threads) : std::min<std::size_t>(jobs_.size(), 1));
    for (WorkerRecord& r : records_) {
      r.xor_words.assign(scratch_words(largest_s), 0u);
      r.histogram.assign(static_cast<std::size_t>(largest_s) + 1, 0u);
    }
  } catch (const std::bad_alloc&) {
    log().append("Windowed autocorrelation: not enough memory for the parameters of this run\n\n");
    jobs_.clear();
    records_.clear();
    status = 1;
    return;
  }
  pool_ = std::make_unique<WorkerPool>(
      threads, [this](int worker, std::size_t job) { run_job(worker, job); }, log());
}

AUTOW::~AUTOW() { pool_.reset(); }

void AUTOW::RunTest() {
  if (!pool_) return;
  pool_->dispatch(
      jobs_.size(), jobs_.size(),
      [this](int worker, std::size_t job, std::span<SlotResult> results) {
        collect(worker, job, results);
      },
      results());
  pool_cpu_seconds = pool_->cpu_seconds();
}

std::size_t AUTOW::scratch_words(int largest_s) {
  return std::max<std::size_t>(kChunkWords, static_cast<std::size_t>(largest_s) / 64 + 2) + 2;
}

bool AUTOW::word_aligned(int s) { return (s <= 64 && 64 % s == 0) || s % 64 == 0; }

void AUTOW::distance_histogram(const CurrentSequence& seq, int s, uint32_t d,
                               std::span<uint64_t> scratch, uint64_t* h) {
  if (word_aligned(s)) aligned_distance_histogram(seq, s, d, h);
  else distance_histogram_by_blocks(seq, s, d, scratch, h);
}

void AUTOW::aligned_distance_histogram(const CurrentSequence& seq, int s, uint32_t d, uint64_t* h) {
  const auto width = static_cast<uint64_t>(s);
  const uint64_t blocks = seq.bits() / width;
  std::fill(h, h + s + 1, uint64_t{0});
  if (d >= blocks) return;
  const uint64_t shift = uint64_t{d} * width;   // bits between compared blocks
  const uint64_t begin = shift, end = blocks * width;
  // x = word q XOR the 64 bits `shift` earlier, which straddle words q - k - 1 and q - k.
  const std::size_t k = static_cast<std::size_t>(shift >> 6);
  const unsigned r = static_cast<unsigned>(shift & 63);
  const std::size_t q0 = static_cast<std::size_t>(begin >> 6), q1 = static_cast<std::size_t>((end - 1) >> 6);
  const BitSpan bits(seq);
  const auto xor_word = [&](std::size_t q) {
    if (q == q0) {   // the earlier bits may start before bit 0: those are masked off below
      const int64_t from = static_cast<int64_t>(64 * q) - static_cast<int64_t>(shift);
      return bits.lane(q) ^ (from >= 0 ? bits.lsb_window64(static_cast<uint64_t>(from))
                                        : bits.lsb_window64(0) << (-from));
    }
    const uint64_t later = bits.lane(q - k);
    const uint64_t earlier = r == 0 ? later : (later << r) | (bits.lane(q - k - 1) >> (64 - r));
    return bits.lane(q) ^ earlier;
  };
  // Bits of the first and last words outside [begin, end): masked to zero, they would add
  // fields of no ones (s < 64), which are taken back.
  const uint64_t head = ~uint64_t{0} << (begin & 63);
  const uint64_t tail = (end & 63) == 0 ? ~uint64_t{0} : (uint64_t{1} << (end & 63)) - 1;

  if (s < 64) {
    uint64_t spread[4 * 33];   // the four histograms of s >= 8
    if (s >= 8) std::fill_n(spread, 4 * (s + 1), uint64_t{0});
    uint64_t* counts = s >= 8 ? spread : h;
    add_field_counts(xor_word(q0) & head & (q0 == q1 ? tail : ~uint64_t{0}), s, counts);
    for (std::size_t q = q0 + 1; q < q1; ++q) add_field_counts(xor_word(q), s, counts);
    if (q1 > q0) add_field_counts(xor_word(q1) & tail, s, counts);
    if (s >= 8)
      for (int c = 0; c <= s; ++c)
        for (int copy = 0; copy < 4; ++copy) h[c] += spread[copy * (s + 1) + c];
    h[0] -= ((begin & 63) + (64 - (end & 63)) % 64) / width;
    return;
  }
  // s a multiple of 64: each block is s / 64 whole words.
  const std::size_t per_block = static_cast<std::size_t>(s / 64);
  for (std::size_t q = q0; q <= q1; q += per_block) {
    uint64_t ones = 0;
    for (std::size_t w = q; w < q + per_block; ++w) ones += popcount64(xor_word(w));
    ++h[ones];
  }
}

void AUTOW::distance_histogram_by_blocks(const CurrentSequence& seq, int s, uint32_t d,
                                         std::span<uint64_t> scratch, uint64_t* h) {
  const auto width = static_cast<uint64_t>(s);
  const uint64_t blocks = seq.bits() / width;
  std::fill(h, h + s + 1, uint64_t{0});
  if (d >= blocks) return;
  const uint64_t shift = uint64_t{d} * width;   // bits between compared blocks
  const BitSpan bits(seq);
  uint64_t* x = scratch.data();
  // Blocks go in chunks whose bits, with the word each end may share, fit the scratch less the
  // word that a window at the last position reads.
  const uint64_t chunk_blocks = std::max<uint64_t>(1, (scratch.size() - 3) * 64 / width);
  const uint64_t mask = s < 64 ? (uint64_t{1} << s) - 1 : 0;
  uint64_t ones = 0;   // s = 1: blocks that differ

  for (uint64_t i0 = d; i0 < blocks; i0 += chunk_blocks) {
    const uint64_t i1 = std::min(blocks, i0 + chunk_blocks);
    const uint64_t begin = i0 * width, end = i1 * width;
    // x = the chunk's bits XOR the bits `shift` earlier, 64 at a time; x[0] holds bits
    // base .. base + 63. Bits below `shift` (the first chunk's first word) are never read.
    const std::size_t q0 = static_cast<std::size_t>(begin >> 6);
    const std::size_t q1 = static_cast<std::size_t>((end - 1) >> 6);
    const uint64_t base = uint64_t{64} * q0;
    for (std::size_t q = q0; q <= q1; ++q) {
      const uint64_t current = bits.lane(q);
      const int64_t from = static_cast<int64_t>(64 * q) - static_cast<int64_t>(shift);
      const uint64_t earlier = from >= 0 ? bits.lsb_window64(static_cast<uint64_t>(from))
                                         : bits.lsb_window64(0) << (-from);
      x[q - q0] = current ^ earlier;
    }
    x[q1 - q0 + 1] = 0;

    if (s == 1) {
      ones += popcount_range(x, begin - base, end - base);
    } else if (s < 64) {
      for (uint64_t a = begin - base; a < end - base; a += width) ++h[popcount64(window(x, a) & mask)];
    } else {
      for (uint64_t a = begin - base; a < end - base; a += width)
        ++h[popcount_range(x, a, a + width)];
    }
  }
  if (s == 1) {
    h[1] = ones;
    h[0] = blocks - d - ones;
  }
}

PooledChiSquare AUTOW::pooled_chi_square(int s, const double* probabilities,
                                     double expected_total, const uint64_t* h) {
  PooledChiSquare x;
  for (int e = 0; e <= s / 2; ++e)
    x.add(probabilities[e] * expected_total, static_cast<double>(h[e]));
  for (int e = s; e > s / 2; --e)
    x.add(probabilities[e] * expected_total, static_cast<double>(h[e]));
  return x;
}

void AUTOW::run_job(int worker, std::size_t job) {
  const Job& j = jobs_[job];
  WorkerRecord& record = records_[static_cast<std::size_t>(worker)];
  distance_histogram(sequence(), j.s, j.d, record.xor_words, record.histogram.data());
  record.pairs = sequence().bits() / static_cast<uint64_t>(j.s) - j.d;
  record.result = pooled_chi_square(j.s, probabilities_[j.probabilities].data(),
                                    static_cast<double>(record.pairs), record.histogram.data());
}

void AUTOW::collect(int worker, std::size_t job, std::span<SlotResult> results) const {
  const WorkerRecord& record = records_[static_cast<std::size_t>(worker)];
  const PooledChiSquare& c = record.result;
  if (c.cells() < 2) return;   // no p-value: the slot stays empty and is left out
  const Job& j = jobs_[job];
  SlotResult& r = results[job];
  std::snprintf(r.label, sizeof r.label, "AutoW %d_%u", j.s, j.d);
  if (j.s == 1) {
    // The pairs' XORs are independent fair bits (the first d bits and the XORs determine the
    // sequence), so the differing pairs are exactly Binomial(pairs, 1/2); the chi-square of
    // the two cells is a function of their distance from the mean, judged by that law.
    const double v = randomisation_uniform(sequence().number(), r.label);
    r.pvalue = randomised_binomial_pvalue(record.pairs, record.histogram[1], 0.5, v);
  } else {
    r.pvalue = c.multinomial_pvalue();
  }
}


namespace {

// ---- Checks of the parameters ----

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

int check_autow_window(ValidationContext& c) {
  const AutoWParams& a = c.config.autow;
  const double w = a.smin * std::ceil(5.0 / binomial_half_prob(c.log_factorials, a.smin, a.smin / 2) +
                                      a.dmin + 1.0);
  if (static_cast<double>(n_of(c)) >= w) return 0;
  return length_error(c, slot::autow, strprintf("%s: n >= %lld\n\n", test_name(slot::autow),
                                                static_cast<long long>(w)));
}

int check_autow_distance(ValidationContext& c) {
  const AutoWParams& a = c.config.autow;
  const uint32_t limit = n_of(c) / static_cast<uint32_t>(a.smin);
  if (limit >= a.dmax) return 0;
  return length_error(c, slot::autow,
                      strprintf("%s: distance min <= %d\n\n", test_name(slot::autow), static_cast<int>(limit)));
}

int check_autow_length(ValidationContext& c) {
  int errors = 0;
  errors += check_autow_window(c);
  errors += check_autow_distance(c);
  return errors;
}

}  // namespace

// ---- Descriptors ------------------------------------------------------------------------------

namespace {

using K = ControlKind;

constexpr ControlSpec kAutoWTestControls[] = {
    {"Dmin", "dmin", K::spin, 1, 999999999, 1,
     {field<&RunConfig::autow, &AutoWParams::dmin>(), Conversion::by_unit, "dmin_bits"},
     "Bit distance [blocks]."},
    {"", "dminUM", K::unit, 0, 2, 0, {}},
    {"Dmax", "dmax", K::spin, 1, 999999999, 1024,
     {field<&RunConfig::autow, &AutoWParams::dmax>(), Conversion::by_unit, "dmax_bits"},
     "Bit distance [blocks]."},
    {"", "dmaxUM", K::unit, 0, 2, 2, {}},
    {"Dstep", "dstp", K::spin, -999999, 999999, -1,
     {field<&RunConfig::autow, &AutoWParams::dstp>(), Conversion::as_is}},
    {"Smin", "smin", K::spin, 1, 999999999, 1,
     {field<&RunConfig::autow, &AutoWParams::smin>(), Conversion::as_is},
     "Block size [bits].\nS= 1 is the autocorrelation test."},
    {"Smax", "smax", K::spin, 1, 999999999, 1024,
     {field<&RunConfig::autow, &AutoWParams::smax>(), Conversion::as_is},
     "Block size [bits].\nS= 1 is the autocorrelation test."},
    {"Sstep", "sstp", K::spin, -999999, 999999, -1,
     {field<&RunConfig::autow, &AutoWParams::sstp>(), Conversion::as_is}},
    {"Max p-vals", "max_pv", K::spin, 0, 999999, 0,
     {field<&RunConfig::autow, &AutoWParams::max_pv>(), Conversion::as_is},
     "Max number of p-values for each block size.\n0= no limit."},
};

}  // namespace

constinit const TestDescriptor kAutoWTest = {
    .slot = slot::autow,
    .name = "Windowed autocorrelation",
    .class_name = "AUTOW",
    .enable_key = "AutoW",
    .section = "AutoW",
    .factory = make_test<AUTOW>,
    .label_stems = "AutoW",
    .detects =
        "blocks of s bits that agree too often or too rarely with the block d blocks earlier",
    .panel_label = "AutoWnd",
    .panel_tooltip = "Windowed autocorrelation",
    .controls = kAutoWTestControls,
    .panel_layout = "dmin dminUM dmax dmaxUM dstp | smin smax sstp | max_pv",
    .check_parameters = check_autow,
    .check_length = check_autow_length,
};

}  // namespace zorvalin
