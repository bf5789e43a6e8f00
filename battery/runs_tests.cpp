#include "battery/runs_tests.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <string>
#include <utility>

#include "battery/parameter_checks.h"
#include "core/sweep_range.h"
#include "stats/exact_law.h"
#include "stats/tail_functions.h"

namespace zorvalin {

namespace {

// Up to this many runs a two-class chi-square is judged by its exact binomial law (at most a
// fraction of a millisecond); beyond, its largest lump is below 0.4 % and the chi-square law
// stays uniform enough for any N the program accepts.
constexpr uint64_t kExactRunsLimit = 50000;

std::string format_label(const char* format, int s, int l) {
  char text[48];
  std::snprintf(text, sizeof text, format, s, l);
  return text;
}

// ---- Runs ------------------------------------------------------------------------------------

// The number of values of an S-bit number, as the feasibility check compares it (2^32 - 1 for
// S = 32, where the count itself does not fit 32 bits).
uint64_t number_values(int s) { return s >= 32 ? 0xFFFFFFFFu : uint64_t{1} << s; }

// J_S, the estimated number of runs: floor(n / S) * 0.27.
double estimated_runs(uint64_t n, int s) {
  return static_cast<double>(n / static_cast<uint64_t>(s)) * 0.27;
}

// Splits a stream of comparison bits into runs. Bit k of the stream is 1 when number k
// continues the run of number k - 1 (is greater for runs up, smaller for runs down). A run starts
// at a fresh number, whose own bit is ignored, takes every following 1 and ends at the first 0,
// whose number is discarded; the number after it is fresh. One step per run, not per number.
// The counts live in the object (not behind a reference) so that they stay in registers and
// cache lines of their own; finish() copies them out.
class RunSplitter {
 public:
  explicit RunSplitter(int top) : top_(static_cast<uint64_t>(top)) {}

  // The next 64 bits of the stream, bit 0 first.
  void feed(uint64_t bits) {
    unsigned pos = 0;
    if (length_ == 0) {   // the first number of this word is fresh
      length_ = 1;
      pos = 1;
    }
    while (pos < 64) {
      const unsigned ones = static_cast<unsigned>(std::countr_one(bits >> pos));
      if (ones >= 64 - pos) {   // the run goes on into the next word
        length_ += 64 - pos;
        return;
      }
      length_ += ones;
      ++by_length_[std::min(length_, top_)];
      pos += ones + 1;   // past the discarded number
      if (pos >= 64) {
        length_ = 0;
        return;
      }
      length_ = 1;       // the fresh number
      ++pos;
    }
  }

  void finish(RUNS::RunCounts& out) const {
    out.by_length = by_length_;
    out.runs = 0;
    for (uint64_t c : by_length_) out.runs += c;
  }

 private:
  std::array<uint64_t, RUNS::kMaxClass + 1> by_length_{};
  uint64_t top_;
  uint64_t length_ = 0;   // length of the open run; 0 when the next number is fresh
};

// ---- Cumulative sum --------------------------------------------------------------------------

// The walk over one byte, bit 0 first: its net step and the highest and lowest partial sums
// after 1..8 steps.
struct ByteWalk {
  int8_t net = 0, high = 0, low = 0;
};

constexpr std::array<ByteWalk, 256> kByteWalk = [] {
  std::array<ByteWalk, 256> table{};
  for (int v = 0; v < 256; ++v) {
    int s = 0, high = -8, low = 8;
    for (int b = 0; b < 8; ++b) {
      s += ((v >> b) & 1) ? 1 : -1;
      high = std::max(high, s);
      low = std::min(low, s);
    }
    table[v] = {static_cast<int8_t>(s), static_cast<int8_t>(high), static_cast<int8_t>(low)};
  }
  return table;
}();

}  // namespace

// ---- RUNS ------------------------------------------------------------------------------------

std::array<double, RUNS::kMaxClass + 2> RUNS::run_probabilities(int s, int top) {
  std::array<double, kMaxClass + 2> p{};
  p[0] = 1.0;
  const double m = std::ldexp(1.0, s);
  const double log_gamma_m = log_gamma(m + 1);
  const double log_m = std::log(m);
  for (int i = 1; i <= std::min(top, kMaxClass + 1); ++i) {
    if (i > m) break;
    p[i] = std::exp(log_gamma_m - log_gamma(i + 1.0) - log_gamma(m - i + 1) - i * log_m);
  }
  return p;
}

RUNS::RUNS(const TestEnvironment& env) : TESTthd(env) {
  const RunsParams& prm = config().runs;
  if (prm.smin < 1 || prm.smax > 32 || prm.smin > prm.smax || prm.sstp == 0 || prm.lmin < 2 ||
      prm.lmin > prm.lmax || prm.lstp == 0) {
    log().append(
        "Runs: block size min > 0, max <= 32, runs length min > 1, min <= max and step != 0\n\n");
    status = 1;
    return;
  }

  // The largest class any sub-test can need: the last L of the progression up to lmax, and no
  // more than kMaxClass.
  sweep_range(prm.lmin, std::min(prm.lmax, kMaxClass), prm.lstp,
              [&](int64_t l) { top_class_ = static_cast<int>(l); });

  const uint64_t n = config().seq_length;
  bool feasible = false;
  sweep_range(prm.smin, prm.smax, prm.sstp, [&](int64_t s_value) {
    const int s = static_cast<int>(s_value);
    sizes_.push_back({s, run_probabilities(s, top_class_)});
    const auto& p = sizes_.back().p;
    const double j = estimated_runs(n, s);
    if (prm.lmin <= kMaxClass && static_cast<uint64_t>(prm.lmin) <= number_values(s) &&
        j * p[prm.lmin] >= 5 && (prm.lmin != 2 || j * p[2] >= 80)) {
      feasible = true;
    }
  });
  if (!feasible) {
    show_setup_warning(kErrorCaption, kErrorText);
    status = 1;
    return;
  }
}

void RUNS::RunTest() {
  const uint64_t n = sequence().bits();
  const RunsParams& prm = config().runs;
  msb_ = MsbFirstView(sequence());

  for (const SizeTables& size : sizes_) {
    const int s = size.s;
    const double j = estimated_runs(n, s);
    const uint64_t values = uint64_t{1} << s;
    bool counted = false;
    for (int64_t l = prm.lmin; l <= prm.lmax; l = sweep_next(l, prm.lstp)) {
      if (static_cast<uint64_t>(l) > values || l > top_class_) break;
      const int li = static_cast<int>(l);
      if (j * size.p[li] < 5 || (li == 2 && j * size.p[2] < 80)) break;
      // Run lengths do not depend on L: count them once per S, for the first L that needs them.
      if (!counted) {
        count_runs(s, n);
        counted = true;
      }
      append_chi_square("Runs up %d_%d", s, li, up_, size.p);
      append_chi_square("Runs dn %d_%d", s, li, down_, size.p);
    }
  }
}

void RUNS::count_runs(int s, uint64_t n) {
  up_ = {};
  down_ = {};
  const uint64_t step = static_cast<uint64_t>(s);
  if (n <= step) return;
  // Numbers start at 0, S, 2S, ... below n - S.
  const uint64_t numbers = (n - step - 1) / step + 1;
  RunSplitter up(top_class_), down(top_class_);
  const unsigned bits = static_cast<unsigned>(s);
  MsbNumberReader reader(msb_, bits);
  uint32_t previous = 0;
  for (uint64_t first = 0; first < numbers; first += 64) {
    const unsigned count = static_cast<unsigned>(std::min<uint64_t>(64, numbers - first));
    uint64_t greater = 0, smaller = 0;
    for (unsigned i = 0; i < count; ++i) {
      const uint32_t v = reader.next();
      greater |= uint64_t{v > previous} << i;
      smaller |= uint64_t{v < previous} << i;
      previous = v;
    }
    if (count < 64) {
      // Past the last number every run continues, so the run still open is never counted.
      const uint64_t past = ~uint64_t{0} << count;
      greater |= past;
      smaller |= past;
    }
    up.feed(greater);
    down.feed(smaller);
  }
  up.finish(up_);
  down.finish(down_);
}

void RUNS::append_chi_square(const char* format, int s, int l, const RunCounts& counts,
                             const std::array<double, kMaxClass + 2>& p) {
  std::string label = format_label(format, s, l);
  if (counts.runs == 0) {
    // Not one run ended (an increasing or decreasing counter): the probability of that is below
    // anything a double holds, and the chi-square would divide 0 by 0.
    results().add(std::move(label), kFailMarker);
    return;
  }
  const double r = static_cast<double>(counts.runs);
  double x = 0.0;
  for (int i = 1; i <= l; ++i) {
    uint64_t c = counts.by_length[i];
    double e;
    if (i < l) {
      e = r * p[i] - r * p[i + 1];
    } else {
      for (int k = l + 1; k <= top_class_; ++k) c += counts.by_length[k];
      e = r * p[l];
    }
    const double d = static_cast<double>(c) - e;
    x += d * d / e;
  }
  if (l == 2 && counts.runs <= kExactRunsLimit) {
    // Two classes: X is a function of how far the runs of length 1 lie from their mean, a
    // binomial count; its exact law keeps the p-values uniform where the chi-square's would
    // come in lumps.
    const double v = randomisation_uniform(sequence().number(), label);
    results().add(std::move(label), randomised_binomial_pvalue(counts.runs, counts.by_length[1], 1.0 - p[2], v));
    return;
  }
  results().add(std::move(label), chi2_pvalue(x, l - 1));
}

// ---- CUSUM -----------------------------------------------------------------------------------

CUSUM::ExcursionLaw::ExcursionLaw(uint64_t n) : n_(n), first_ones_((n + 2) / 2) {
  if (first_ones_ > n) return;
  // The binomial terms from first_ones_ upward by the ratio of neighbours, relative to the
  // first; their tails summed from the far end, the small terms first; then scaled so that the
  // whole law (the lower half its mirror, and for even n the central term) sums to 1. Scaling
  // rather than a first term from log-gamma keeps every tail to a few units in the last place
  // (exp of a log-gamma near 10^8 would lose eight digits).
  double term = 1.0;
  for (uint64_t k = first_ones_; k <= n && term >= 1e-300; ++k) {
    upper_.push_back(term);
    term *= static_cast<double>(n - k) / static_cast<double>(k + 1);
  }
  for (std::size_t i = upper_.size() - 1; i-- > 0;) upper_[i] += upper_[i + 1];
  double total = 2.0 * upper_[0];
  if (n % 2 == 0) {   // the central term n / 2, one ratio below the first
    const double centre = static_cast<double>(n / 2);
    total += (centre + 1.0) / (static_cast<double>(n) - centre);
  }
  for (double& tail : upper_) tail /= total;
}

double CUSUM::ExcursionLaw::end_at_least(uint64_t x) const {
  if (x > n_) return 0.0;
  const uint64_t ones = (x + n_ + 1) / 2;   // S_n = 2 ones - n >= x
  const uint64_t i = ones - first_ones_;
  return i < upper_.size() ? upper_[i] : 0.0;
}

double CUSUM::ExcursionLaw::at_least(uint64_t z) const {
  if (z <= 1) return n_ == 0 ? 0.0 : 1.0;
  if (z > n_) return 0.0;
  double sum = end_at_least(z);
  for (uint64_t i = 0; (2 * i + 1) * z + 1 <= n_; ++i) {
    const double term = end_at_least((2 * i + 1) * z + 1) - end_at_least((2 * i + 3) * z);
    if (term == 0.0) break;   // the tails beyond are zero too
    sum += i % 2 == 0 ? term : -term;
  }
  return std::min(1.0, 2.0 * sum);
}

double CUSUM::ExcursionLaw::randomised_pvalue(uint64_t z, double v) const {
  const double above = at_least(z + 1);
  return above + v * (at_least(z) - above);
}

CUSUM::CUSUM(const TestEnvironment& env) : TESTthd(env), law_(config().seq_length) {}

void CUSUM::RunTest() {
  const BitSpan seq(sequence());
  const uint64_t n = seq.size();
  if (n == 0) {
    results().add("Cusum 1", kShortMarker);
    results().add("Cusum 2", kShortMarker);
    return;
  }
  // Highest and lowest partial sums F_j, j = 0..n (F_0 = 0), and the total F_n, byte by byte.
  int64_t sum = 0, high = 0, low = 0;
  const uint32_t* words = seq.words();
  const uint64_t full_words = n / 32;
  for (uint64_t w = 0; w < full_words; ++w) {
    const uint32_t word = words[w];
    for (unsigned b = 0; b < 32; b += 8) {
      const ByteWalk& step = kByteWalk[(word >> b) & 0xFFu];
      high = std::max(high, sum + step.high);
      low = std::min(low, sum + step.low);
      sum += step.net;
    }
  }
  for (uint64_t i = full_words * 32; i < n; ++i) {
    sum += seq.bit(i) ? 1 : -1;
    high = std::max(high, sum);
    low = std::min(low, sum);
  }
  // Forward the walk visits F_1..F_n; backward it visits F_n - F_j for j = n-1 down to 0. F_0
  // and F_n - F_n are 0 and cannot raise z above its floor of 1.
  const uint64_t forward = static_cast<uint64_t>(std::max<int64_t>({1, high, -low}));
  const uint64_t backward = static_cast<uint64_t>(std::max<int64_t>({1, sum - low, high - sum}));
  if (law_.steps() != n) law_ = ExcursionLaw(n);   // a sequence of another length
  for (const auto& [label, z] : {std::pair{"Cusum 1", forward}, std::pair{"Cusum 2", backward}})
    results().add(label, law_.randomised_pvalue(z, randomisation_uniform(sequence().number(), label)));
}

// ---- SOB -------------------------------------------------------------------------------------

SOB::SOB(const TestEnvironment& env) : TESTthd(env) {
  if (config().seq_length >= kMinBits) seen_.resize(kWords / 64);
}

void SOB::RunTest() {
  const BitSpan seq(sequence());
  if (seq.size() < kMinBits) return;
  seen_.resize(kWords / 64);   // allocates only if the set-up length was shorter
  std::fill(seen_.begin(), seen_.end(), 0u);

  // Word w_i, earliest bit lowest, sets bit w_i of the bitmap. A 64-bit window at each 32-bit
  // boundary holds the 32 words starting there (they reach at most 31 + 25 = 56 bits in).
  constexpr uint64_t kMask = kWords - 1;
  const uint32_t* words = seq.words();
  uint64_t* seen = seen_.data();
  for (uint64_t w = 0; w < kWords / 32; ++w) {
    const uint64_t window = words[w] | (uint64_t{words[w + 1]} << 32);
    for (unsigned t = 0; t < 32; ++t) {
      const uint64_t v = (window >> t) & kMask;
      seen[v >> 6] |= uint64_t{1} << (v & 63);
    }
  }
  uint64_t present = 0;
  for (uint64_t bits : seen_) present += popcount64(bits);
  const double missing = static_cast<double>(kWords - present);
  results().add("SOB", normal_cdf((missing - 24687971.0) / 4170.0));
}


namespace {

// ---- Checks of the parameters ----

int check_runs(ValidationContext& c) {
  const RunsParams& r = c.config.runs;
  if (is_sweep(r.smin, r.smax, r.sstp) && is_sweep(r.lmin, r.lmax, r.lstp)) return 0;
  log_reason(c, slot::runs, "block size : min <= max and step != 0");
  log_reason(c, slot::runs, "runs length: min <= max and step != 0");
  disable(c, slot::runs);
  return 2;
}

}  // namespace

// ---- Descriptors ------------------------------------------------------------------------------

namespace {

using K = ControlKind;

constexpr const char* kRunLength = "Run length [S-bit numbers].";

constexpr ControlSpec kRunsTestControls[] = {
    {"Lmin", "lmin", K::spin, 2, 10, 2,
     {field<&RunConfig::runs, &RunsParams::lmin>(), Conversion::as_is},
     kRunLength},
    {"Lmax", "lmax", K::spin, 2, 10, 10,
     {field<&RunConfig::runs, &RunsParams::lmax>(), Conversion::as_is},
     kRunLength},
    {"Lstep", "lstp", K::spin, -99, 99, 2,
     {field<&RunConfig::runs, &RunsParams::lstp>(), Conversion::as_is}},
    {"Smin", "smin", K::spin, 2, 32, 2,
     {field<&RunConfig::runs, &RunsParams::smin>(), Conversion::as_is},
     kBlockBits},
    {"Smax", "smax", K::spin, 2, 32, 32,
     {field<&RunConfig::runs, &RunsParams::smax>(), Conversion::as_is},
     kBlockBits},
    {"Sstep", "sstp", K::spin, -32, 99, 2,
     {field<&RunConfig::runs, &RunsParams::sstp>(), Conversion::as_is}},
};

std::optional<uint64_t> sob_minimum(const RunConfig&, const std::filesystem::path&) {
  return SOB::kMinBits;
}

}  // namespace

constinit const TestDescriptor kRunsTest = {
    .slot = slot::runs,
    .name = "Runs",
    .class_name = "RUNS",
    .enable_key = "Runs",
    .section = "Runs",
    .factory = make_test<RUNS>,
    .label_stems = "Runs up|Runs dn",
    .detects =
        "rising and falling runs of s-bit numbers of the wrong lengths: dependence between neighbours",
    .panel_label = "Runs",
    .controls = kRunsTestControls,
    .panel_layout = "lmin lmax lstp | smin smax sstp",
    .check_parameters = check_runs,
};

constinit const TestDescriptor kCusumTest = {
    .slot = slot::cusum,
    .name = "Cumulative sum",
    .class_name = "CUSUM",
    .enable_key = "Cusum",
    .factory = make_test<CUSUM>,
    .label_stems = "Cusum",
    .detects =
        "a walk of the bits (+1, -1) that strays too far: bias, also bias that drifts",
    .panel_label = "Cusum",
    .panel_tooltip = "Cumulative sum",
};

constinit const TestDescriptor kSobTest = {
    .slot = slot::sob,
    .name = "SOB",
    .class_name = "SOB",
    .factory = make_test<SOB>,
    .label_stems = "SOB",
    .detects =
        "26-bit overlapping words that never occur (monkey test): short periods and bias",
    .minimum_bits = &sob_minimum,
};

}  // namespace zorvalin
