#include "battery/fourier_tests.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>

#include "battery/dft_ks_law.h"
#include "battery/parameter_checks.h"
#include "core/sweep_range.h"
#include "stats/tail_functions.h"
#include "stats/unsorted_normal_ks.h"

namespace zorvalin {

namespace {

// The eight values of each byte, bit 0 first: one where the bit is set, zero elsewhere.
class ByteValues {
 public:
  ByteValues(double zero, double one) {
    for (unsigned byte = 0; byte < 256; ++byte)
      for (unsigned k = 0; k < 8; ++k) values_[byte][k] = ((byte >> k) & 1u) ? one : zero;
  }
  const double* of(unsigned byte) const { return values_[byte].data(); }

 private:
  std::array<std::array<double, 8>, 256> values_{};
};

const ByteValues kZeroOne(0.0, 1.0);
const ByteValues kMinusPlusOne(-1.0, 1.0);

// dst[i] = the value of bit first + i of the sequence, for i < count: a table look-up per byte.
void unpack_bits(const uint32_t* words, uint64_t first, uint64_t count, const ByteValues& values,
                 double* dst) {
  const uint32_t* w = words + first / 32;
  const unsigned shift = static_cast<unsigned>(first % 32);
  const uint64_t full = count / 32;
  for (uint64_t k = 0; k < full; ++k) {
    // Bits first + 32 k .. + 31; the word after is there for every bit of the sequence.
    const uint32_t x = shift == 0 ? w[k]
                                  : static_cast<uint32_t>((w[k] >> shift) |
                                                          (uint64_t{w[k + 1]} << (32 - shift)));
    double* out = dst + 32 * k;
    for (unsigned b = 0; b < 4; ++b) std::memcpy(out + 8 * b, values.of((x >> (8 * b)) & 0xffu), 64);
  }
  for (uint64_t i = 32 * full; i < count; ++i) {
    const uint64_t bit = first + i;
    dst[i] = values.of((words[bit >> 5] >> (bit & 31)) & 1u)[0];
  }
}

// dst[j] = one or zero for the bits first, first + stride, first + 2 stride, ... below end;
// returns the number written.
uint64_t gather_bits(const uint32_t* words, uint64_t first, uint64_t stride, uint64_t end,
                     double zero, double one, double* dst) {
  // Arithmetic on the bit rather than a choice: the bits are random, a branch on them is not.
  const double step = one - zero;
  uint64_t j = 0;
  for (uint64_t pos = first; pos < end; pos += stride, ++j)
    dst[j] = zero + step * static_cast<double>((words[pos >> 5] >> (pos & 31)) & 1u);
  return j;
}

}  // namespace

// ---- DFT ---------------------------------------------------------------------------------------

uint32_t DFT::capped_rmax(uint32_t n, uint32_t rmin, uint32_t rmax, int rstp) {
  // The value -1 means that no row count has passed yet; if the first one already fails, rmin is
  // returned and stays the only one in the sweep.
  int64_t kept = -1;
  for (int64_t r = rmin; r <= static_cast<int64_t>(rmax); r = sweep_next(r, rstp)) {
    // Bits beyond rows * columns are not used. For n = 1000 and r = 3 there are 333 columns, 333 /
    // 2 + 1 = 167 outputs per row and 501 in all, with one bit left out.
    const uint64_t columns = n / static_cast<uint64_t>(r);
    const uint64_t outputs = static_cast<uint64_t>(r) * (columns / 2 + 1);
    if (columns < kMinColumns || outputs > kMaxOutputs)
      return kept < 0 ? rmin : static_cast<uint32_t>(kept);
    kept = r;
  }
  return rmax;
}

int DFT::workers_for(int hardware_threads, std::size_t jobs, uint64_t worker_bytes) {
  const int threads = WorkerPool::size_for(hardware_threads, jobs);
  if (threads == 0 || worker_bytes == 0) return threads;
  return static_cast<int>(std::clamp<uint64_t>(kArrayBudget / worker_bytes, 1, static_cast<uint64_t>(threads)));
}

DFT::DFT(const TestEnvironment& env) : TESTthd(env) {
  const DftParams& prm = config().dft;
  first_mode_ = prm.first_mode;
  mode_step_ = prm.mode_step;
  n_ = choose_fft_length("DFT", config().seq_length, prm.Nmax, prm.Nopt, log());
  rmax_ = capped_rmax(n_, prm.rmin, prm.rmax, prm.rstp);

  bool transforms = false;
  uint64_t output_max = 0;
  std::size_t jobs = 0;
  sweep_range(prm.rmin, rmax_, prm.rstp, [&](int64_t r) {
    const uint64_t rows = static_cast<uint64_t>(r);
    const uint64_t columns = n_ / rows;
    transforms = transforms || columns > 0;
    output_max = std::max(output_max, rows * (columns / 2 + 1));
    ++jobs;
  });
  if (!transforms) output_max = 0;   // every row count is above N: nothing to transform

  const uint64_t worker_bytes = sizeof(fftw_complex) * output_max;
  // One record per worker thread; one for jobs run on this thread.
  const int threads = pool_threads(workers_for(hw_threads, jobs, worker_bytes));
  if (!allocate_workers(threads > 0 ? threads : std::min<int>(static_cast<int>(jobs), 1), output_max)) {
    records_.clear();
    status = 1;
    return;
  }
  const auto warn = [this](const std::string& c, const std::string& t) {
    show_setup_warning(c, t);
  };
  import_wisdom(wisdom_dir(), warn);
  plans_.reserve(jobs);
  if (!make_plans()) {
    plans_.clear();
    records_.clear();
    status = 1;
    return;
  }
  export_wisdom(wisdom_dir(), warn);
  pool_ = std::make_unique<WorkerPool>(
      threads, [this](int worker, std::size_t job) { run_job(worker, job); }, log());
}

bool DFT::allocate_workers(int workers, uint64_t output_max) {
  records_.resize(static_cast<std::size_t>(workers));
  if (output_max == 0) return true;
  for (int i = 0; i < workers; ++i) {
    WorkerRecord& record = records_[static_cast<std::size_t>(i)];
    record.output = allocate_complexes(static_cast<std::size_t>(output_max));
    if (!record.output) {
      char text[128];
      std::snprintf(text, sizeof text,
                    "Failed to allocate the output vector for the thread #%d.\nThe test will be "
                    "disabled.",
                    i);
      show_setup_warning(kErrorCaption, text);
      return false;
    }
  }
  return true;
}

bool DFT::make_plans() {
  const DftParams& prm = config().dft;
  // Every worker's array comes from the same allocator as worker 0's, with the same alignment,
  // so a plan made on worker 0's array runs on any worker's. The transforms are in place,
  // which the library does in about 60 % of the time of the same transform out of place (and
  // in half the memory): the reals of row r start at double 2 r (columns / 2 + 1) of the
  // output, whose outputs then overwrite them.
  fftw_complex* output = records_.empty() ? nullptr : records_[0].output.get();
  double* input = output ? &output[0][0] : nullptr;
  bool ok = true;
  sweep_range(prm.rmin, rmax_, prm.rstp, [&](int64_t r) {
    if (!ok) return;
    RowPlan p;
    p.rows = static_cast<uint32_t>(r);
    p.columns = n_ / p.rows;
    if (p.columns == 0) {   // no column: nothing to transform
      plans_.push_back(std::move(p));
      return;
    }
    if (input && output) {
      plan_threads_for(uint64_t{p.rows} * p.columns);
      p.plan.reset(fftw_plan_dft_r2c_2d(static_cast<int>(p.rows), static_cast<int>(p.columns),
                                        input, output, kPlanFlags));
    }
    if (!p.plan) {
      char text[160];
      if (p.rows == 1)
        std::snprintf(text, sizeof text,
                      "Failed to allocate the I/O vector for 1 row.\nThe test will be disabled.");
      else
        std::snprintf(text, sizeof text,
                      "Failed to allocate the I/O vector for %d rows. Try Rmax < %d.\nThe test "
                      "will be disabled.",
                      static_cast<int>(p.rows), static_cast<int>(p.rows));
      show_setup_warning(kErrorCaption, text);
      ok = false;
      return;
    }
    plans_.push_back(std::move(p));
  });
  return ok;
}

DFT::~DFT() {
  // The workers go first, so that none can still hold a plan when the plans are destroyed.
  pool_.reset();
  plans_.clear();
}

// Needs the pool, which exists only when the constructor ran to its end. Each job has two slots, 2
// job for mode 0 and 2 job + 1 for mode 1, so the place of a result follows from the job index and
// not from which worker finishes first.
void DFT::RunTest() {
  pool_->dispatch(
      plans_.size(), 2 * plans_.size(),
      [this](int worker, std::size_t job, std::span<SlotResult> results) {
        collect(worker, job, results);
      },
      results());
  pool_cpu_seconds = pool_->cpu_seconds();
}

void DFT::run_job(int worker, std::size_t job) {
  const RowPlan& p = plans_[job];
  WorkerRecord& record = records_[static_cast<std::size_t>(worker)];
  const uint32_t rows = p.rows;
  const uint32_t columns = p.columns;
  if (columns == 0) {
    record.pvalue[0] = record.pvalue[1] = kShortMarker;
    return;
  }
  const uint64_t outputs_per_row = columns / 2 + 1;
  const uint64_t outputs = rows * outputs_per_row;
  const double scale = std::sqrt(rows * 0.125 * columns);
  const uint32_t* words = sequence().words();
  fftw_complex* output = record.output.get();
  double* input = &output[0][0];
  const uint64_t row_stride = 2 * outputs_per_row;   // doubles from one row's reals to the next

  for (int mode = first_mode_; mode < 2; mode += mode_step_) {
    for (uint32_t r = 0; r < rows; ++r) {
      double* row = input + r * row_stride;
      if (rows != 1 && mode == 1)   // row r takes bits r, r + R, r + 2R, ...
        gather_bits(words, r, rows, static_cast<uint64_t>(rows) * columns, 0.0, 1.0, row);
      else   // row r takes the r-th run of C bits
        unpack_bits(words, static_cast<uint64_t>(r) * columns, columns, kZeroOne, row);
    }
    if (rows == 1) mode = 1;   // one row: both layouts are the same sequence
    fftw_execute_dft_r2c(p.plan.get(), input, output);
    // The imaginary parts move to the front of the output's doubles (part i from double 2i + 1
    // to double i, never over one still to be read); the doubles after them are the KS
    // statistic's scratch.
    const std::size_t count = static_cast<std::size_t>(outputs);
    double* parts = &output[0][0];
    for (std::size_t i = 0; i < count; ++i) parts[i] = output[i][1];
    record.pvalue[mode] = dft_ks_pvalue(record.ks.lambda({parts, count}, scale, {parts + count, count}));
  }
}

// Reads what run_job left in the worker's record, so it must run before that worker starts another
// job and overwrites the p-values. The loop takes the same modes as run_job.
void DFT::collect(int worker, std::size_t job, std::span<SlotResult> results) const {
  const WorkerRecord& record = records_[static_cast<std::size_t>(worker)];
  const uint32_t rows = plans_[job].rows;
  for (int mode = first_mode_; mode < 2; mode += mode_step_) {
    if (rows == 1) {
      // A single row has one result, written to the second slot whatever first_mode_ is; the first
      // slot is left untouched.
      SlotResult& r = results[2 * job + 1];
      std::snprintf(r.label, sizeof r.label, "DFT 1");
      r.pvalue = record.pvalue[1];
      break;
    }
    SlotResult& r = results[2 * job + static_cast<std::size_t>(mode)];
    std::snprintf(r.label, sizeof r.label, "DFT %u_%d", rows, mode);
    r.pvalue = record.pvalue[mode];
  }
}

// ---- PEAK --------------------------------------------------------------------------------------

const std::array<PEAK::Level, 12> PEAK::kLevels = {{
    {0.01, 0.0038951198037469},
    {0.1, 0.0185487831967275},
    {0.2, 0.0282387956890702},
    {0.3, 0.0397522939411012},
    {0.4, 0.0527968775641445},
    {0.5, 0.0649469474736013},
    {0.6, 0.0729762486892213},
    {0.65, 0.0747059318571985},
    {0.7, 0.073978649119403},
    {0.8, 0.0640966616874609},
    {0.9, 0.0405322783367898},
    {0.99, 0.00490947047425817},
}};

PEAK::PEAK(const TestEnvironment& env) : TESTthd(env) {
  const PeakParams& prm = config().peak;
  n_ = choose_fft_length("PEAK", config().seq_length, prm.Nmax, prm.Nopt, log());
  const std::size_t half = n_ / 2 + 1;
  // A real-to-complex transform writes only the first floor(N/2) + 1 outputs, whose doubles
  // hold the N inputs before.
  spectrum_ = allocate_complexes(half);
  if (!spectrum_) {
    show_setup_warning(kErrorCaption,
                       "Failed to allocate the I/O vector.\nThe test will be disabled.");
    status = 1;
    return;
  }
  dist_ = std::max<uint32_t>(1, std::min(prm.dist, n_ / 2));

  const auto warn = [this](const std::string& c, const std::string& t) {
    show_setup_warning(c, t);
  };
  import_wisdom(wisdom_dir(), warn);
  plan_threads_for(n_);
  plan_.reset(fftw_plan_dft_r2c_1d(static_cast<int>(n_), &spectrum_[0][0], spectrum_.get(), kPlanFlags));
  if (!plan_) {
    show_setup_warning(kErrorCaption,
                       "Failed to create the transform plan.\nThe test will be disabled.");
    status = 1;
    return;
  }
  export_wisdom(wisdom_dir(), warn);

  for (uint32_t stride : {1u, dist_}) {
    for (const Level& level : kLevels) {
      char text[48];
      std::snprintf(text, sizeof text, "Peak %g_%d", level.q, static_cast<int>(stride));
      labels_.emplace_back(text);
    }
    if (dist_ == 1) break;
  }
}

PEAK::~PEAK() = default;

namespace {

// Counts powers p = |X|^2 under the twelve levels' squared thresholds -ln(q) n. Each power is
// put in one of 13 classes, the number of thresholds at or below it, found by a branch-free
// binary search over the thresholds in ascending order (padded to 16 with infinities); a level's
// count is the sum of the classes below its threshold.
class LevelCounter {
 public:
  explicit LevelCounter(uint32_t n) {
    ascending_.fill(std::numeric_limits<double>::infinity());
    for (std::size_t l = 0; l <= kLast; ++l)
      ascending_[l] = -std::log(PEAK::kLevels[kLast - l].q) * n;
  }
  void add(double power) {
    std::size_t at_or_below = ascending_[7] <= power ? 8 : 0;
    at_or_below += ascending_[at_or_below + 3] <= power ? 4 : 0;
    at_or_below += ascending_[at_or_below + 1] <= power ? 2 : 0;
    at_or_below += ascending_[at_or_below] <= power ? 1 : 0;
    ++classes_[at_or_below];
  }
  // Level l (in the order of kLevels, thresholds descending) counts the classes 0..11 - l.
  std::array<uint64_t, 12> counts() const {
    std::array<uint64_t, 12> count{};
    uint64_t below = 0;
    for (std::size_t j = 0; j <= kLast; ++j) {
      below += classes_[j];
      count[kLast - j] = below;
    }
    return count;
  }

 private:
  static constexpr std::size_t kLast = 11;
  std::array<double, 16> ascending_{};
  std::array<uint64_t, 13> classes_{};
};

}  // namespace

std::array<uint64_t, 12> PEAK::level_counts(std::span<const double> powers, uint32_t n) {
  LevelCounter counter(n);
  for (const double p : powers) counter.add(p);
  return counter.counts();
}

void PEAK::fill_input(uint32_t stride) {
  const uint32_t* words = sequence().words();
  double* input = &spectrum_[0][0];
  if (stride == 1) {
    unpack_bits(words, 0, n_, kMinusPlusOne, input);
    return;
  }
  uint64_t written = 0;
  for (uint32_t first = 0; first < stride; ++first)
    written += gather_bits(words, first, stride, n_, -1.0, 1.0, input + written);
}

void PEAK::append_levels(uint32_t stride, std::size_t first_label) {
  fill_input(stride);
  fftw_execute(plan_.get());
  const fftw_complex* out = spectrum_.get();
  LevelCounter counter(n_);
  const std::size_t half = n_ / 2 + 1;
  for (std::size_t i = 0; i < half; ++i) counter.add(out[i][0] * out[i][0] + out[i][1] * out[i][1]);
  const std::array<uint64_t, 12> count = counter.counts();
  const double n = n_;
  for (std::size_t l = 0; l < kLevels.size(); ++l) {
    const double z = (static_cast<double>(count[l]) - (0.5 - 0.5 * kLevels[l].q) * n) /
                     std::sqrt(n * kLevels[l].variance);
    results().add(labels_[first_label + l], normal_cdf(z));
  }
}

void PEAK::RunTest() {
  append_levels(1, 0);
  if (dist_ != 1) append_levels(dist_, kLevels.size());
}


namespace {

// ---- Checks of the parameters ----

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

int check_dft_parameters(ValidationContext& c) {
  int errors = 0;
  errors += check_dft(c);
  errors += check_dft_modes(c);
  return errors;
}

int check_dft_length(ValidationContext& c) {
  if (n_of(c) >= 1000) return 0;
  return length_error(c, slot::dft, strprintf("%s: %s\n\n", test_name(slot::dft), "n < 1000"));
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
                                test_name(slot::peak), c.config.whole_run_count(), kbits));
}

}  // namespace

// ---- Descriptors ------------------------------------------------------------------------------

namespace {

using K = ControlKind;

constexpr const char* kModeTip0 =
    "Suppose R= 2 and \"Seq. len.\"= 8 bits.\nThe sequence: b_0, b_1, b_2, ..., b_7\nis tested as:\n"
    "b_0   b_1   b_2   b_3\nb_4   b_5   b_6   b_7";

constexpr const char* kModeTip1 =
    "Suppose R= 2 and \"Seq. len.\"= 8 bits.\nThe sequence: b_0, b_1, b_2, ..., b_7\nis tested as:\n"
    "b_0   b_2   b_4   b_6\nb_1   b_3   b_5   b_7";

constexpr ControlSpec kDftTestControls[] = {
    {"Rmin", "rmin", K::spin, 1, 999999999, 1,
     {field<&RunConfig::dft, &DftParams::rmin>(), Conversion::by_unit, "rmin_bits"},
     "Number of rows.\nR= 1 is the 1-D DFT test."},
    {"", "rminUM", K::unit, 0, 2, 0, {}},
    {"Rmax", "rmax", K::spin, 1, 999999999, 1024,
     {field<&RunConfig::dft, &DftParams::rmax>(), Conversion::by_unit, "rmax_bits"},
     "Number of rows.\nR= 1 is the 1-D DFT test."},
    {"", "rmaxUM", K::unit, 0, 2, 2, {}},
    {"Rstep", "rstp", K::spin, -999999, 999999999, -2,
     {field<&RunConfig::dft, &DftParams::rstp>(), Conversion::as_is}},
    {"Mode 0", "m0", K::check, 0, 1, 1,
     {field<&RunConfig::dft, &DftParams::m0>(), Conversion::as_is},
     kModeTip0},
    {"Mode 1", "m1", K::check, 0, 1, 1,
     {field<&RunConfig::dft, &DftParams::m1>(), Conversion::as_is},
     kModeTip1},
    {"Seq. len. max", "Nmax", K::spin, 0, 1023, 32,
     {field<&RunConfig::dft, &DftParams::Nmax>(), Conversion::megabits, "Nmax_bits"},
     "Maximum sequence length (Mbits) used by the DFT test (to save time and memory).\n0= no limit."},
    {"Seq. len. opt", "Nopt", K::spin, 0, 1023, 2,
     {field<&RunConfig::dft, &DftParams::Nopt>(), Conversion::megabits, "Nopt_bits"},
     "When the sequence length is greater than this value (Mbits), the DFT test optimizes the "
     "length to reduce the running time."},
};

constexpr ControlSpec kPeakTestControls[] = {
    {"Bit distance", "dist", K::spin, 1, 999999999, 1,
     {field<&RunConfig::peak, &PeakParams::dist>(), Conversion::by_unit, "dist_bits"},
     "When \"Bit distance\" > 1, the test also uses this distance (distance = 1 is always used)."},
    {"", "distUM", K::unit, 0, 2, 0, {}},
    {"Seq. len. max", "Nmax", K::spin, 0, 9999, 64,
     {field<&RunConfig::peak, &PeakParams::Nmax>(), Conversion::megabits, "Nmax_bits"},
     "Maximum sequence length (Mbits) used by the PEAK test (to save time and memory).\n0= no limit."},
    {"Seq. len. opt", "Nopt", K::spin, 0, 9999, 4,
     {field<&RunConfig::peak, &PeakParams::Nopt>(), Conversion::megabits, "Nopt_bits"},
     "When the sequence length is greater than this value (Mbits), the PEAK test optimizes the "
     "length to reduce the running time."},
};

}  // namespace

constinit const TestDescriptor kDftTest = {
    .slot = slot::dft,
    .name = "DFT",
    .class_name = "DFT",
    .enable_key = "DFT",
    .section = "DFT",
    .factory = make_test<DFT>,
    .label_stems = "DFT",
    .detects =
        "periodic structure: peaks or dips in the spectrum of the bits, as a row or as a matrix",
    .panel_label = "DFT",
    .panel_tooltip = "1-D and 2-D spectral test",
    .controls = kDftTestControls,
    .panel_layout = "rmin rminUM rmax rmaxUM rstp | m0 m1 | Nmax Nopt",
    .check_parameters = check_dft_parameters,
    .check_length = check_dft_length,
};

constinit const TestDescriptor kPeakTest = {
    .slot = slot::peak,
    .name = "Peak",
    .class_name = "PEAK",
    .enable_key = "Peak",
    .section = "Peak",
    .factory = make_test<PEAK>,
    .label_stems = "Peak",
    .detects =
        "a spectrum whose magnitudes are not distributed as white noise's",
    .panel_label = "Peak",
    .controls = kPeakTestControls,
    .panel_layout = "dist distUM | Nmax Nopt",
    .check_length = check_peak_length,
};

}  // namespace zorvalin
