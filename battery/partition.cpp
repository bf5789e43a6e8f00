#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <memory>
#include <new>

#include "battery/bit_access.h"
#include "battery/data_files.h"
#include "battery/parameter_checks.h"
#include "battery/table_reading.h"
#include "battery/worker_tests.h"
#include "core/sweep_range.h"
#include "stats/exact_law.h"
#include "stats/tail_functions.h"

namespace zorvalin {

namespace {

// p_i of a job, 0 outside lo..hi.
inline double probability(const PARTITION::Job& job, int i) {
  return i >= job.lo && i <= job.hi ? job.p[static_cast<std::size_t>(i - job.lo)] : 0.0;
}

}  // namespace

bool PARTITION::keep_entry(uint64_t groups, int lo, int hi, const double* p) {
  if (groups < 30) return false;
  const double g = static_cast<double>(groups);
  double acc = 0;
  int cells = 0;
  uint32_t smallest = static_cast<uint32_t>(std::min<uint64_t>(groups, UINT32_MAX));
  for (int i = lo; i <= hi; ++i) {
    acc += p[i - lo];
    const auto u = static_cast<uint32_t>(g * acc);
    smallest = std::min(smallest, u);
    if (u >= 5) {
      ++cells;
      acc = 0;
    }
  }
  return !(hi - lo > 2.5 * cells || cells <= 1 || (cells <= 3 && smallest < 1000));
}

PARTITION::PARTITION(const TestEnvironment& env) : TESTthd(env) {
  const PartitionParams& prm = config().partition;
  knum_ = prm.knum;
  const int limit = knum_ == 0 ? 99999999 : knum_;

  // The sizes of the sweep up to min(smax, 13); walking them backwards is walking smax down by
  // the reverse step, and a step that cannot advance leaves smin alone.
  std::vector<int> sizes;
  sweep_range(prm.smin, std::min(prm.smax, kLargestSize), prm.sstp,
              [&](int64_t s) { sizes.push_back(static_cast<int>(s)); });
  smax_ = sizes.empty() ? std::min(prm.smax, kLargestSize) : sizes.back();

  if (!load_table(sizes)) {
    log().append("\n\t!! ERROR !!\nPartition: file 'DAT_partition.bin' not found or corrupted.\n");
    jobs_.clear();
    status = 1;
    return;
  }
  // load_table left the kept entries s ascending, k ascending; dispatch takes s and k
  // descending, at most `limit` values of k per s.
  std::vector<Job> kept = std::move(jobs_);
  jobs_.clear();
  for (auto s_end = kept.end(); s_end != kept.begin();) {
    const int s = std::prev(s_end)->s;
    auto s_begin = s_end;
    while (s_begin != kept.begin() && std::prev(s_begin)->s == s) --s_begin;
    int taken = 0;
    for (auto it = s_end; it != s_begin && taken < limit; ++taken) jobs_.push_back(std::move(*--it));
    s_end = s_begin;
  }

  int largest_s = 0, largest_k = 0;
  for (const Job& j : jobs_) {
    largest_s = std::max(largest_s, j.s);
    largest_k = std::max(largest_k, j.k);
  }
  // One record per worker thread; one for jobs run on this thread.
  const int threads = pool_threads(WorkerPool::size_for(hw_threads, jobs_.size()));
  try {
    records_.resize(threads > 0 ? static_cast<std::size_t>(threads) : std::min<std::size_t>(jobs_.size(), 1));
    for (WorkerRecord& r : records_) {
      r.seen.assign(std::size_t{1} << largest_s, 0u);
      r.histogram.assign(static_cast<std::size_t>(largest_k) + 1, 0u);
    }
  } catch (const std::bad_alloc&) {
    log().append("Partition: not enough memory for the parameters of this run\n\n");
    jobs_.clear();
    records_.clear();
    status = 1;
    return;
  }
  pool_ = std::make_unique<WorkerPool>(
      threads, [this](int worker, std::size_t job) { run_job(worker, job); }, log());
}

// Reads every record, keeping those of the swept sizes that pass keep_entry, s and k ascending
// in jobs_. False when the file cannot be read or a record cannot be a distribution of D.
bool PARTITION::load_table(const std::vector<int>& sizes) {
  std::unique_ptr<std::FILE, FileCloser> table(
      is_regular_file_to_read(program_dir() / kTableName)
          ? std::fopen((program_dir() / kTableName).c_str(), "rb")
          : nullptr);
  if (!table || std::fseek(table.get(), 4, SEEK_SET) != 0) return false;
  const uint64_t n = config().seq_length;
  std::vector<double> p;
  for (int s = kSmallestSize; s <= kLargestSize; ++s) {
    const bool swept = std::find(sizes.begin(), sizes.end(), s) != sizes.end();
    for (int k = 2; k <= (1 << s); ++k) {
      uint8_t unused8 = 0;
      uint16_t unused16 = 0, lo = 0, hi = 0;
      if (!read_value(table.get(), unused8) || !read_value(table.get(), unused16) ||
          !read_value(table.get(), lo) || !read_value(table.get(), hi))
        return false;
      if (lo < 1 || hi < lo || hi > k) return false;
      const std::size_t count = static_cast<std::size_t>(hi - lo) + 1;
      if (!swept) {
        if (std::fseek(table.get(), static_cast<long>(count * sizeof(double)), SEEK_CUR) != 0)
          return false;
        continue;
      }
      p.resize(count + 1);
      if (std::fread(p.data(), sizeof(double), count, table.get()) != count) return false;
      // A probability outside [0, 1] (or NaN) cannot be; it would also wreck the pooling.
      if (!std::all_of(p.begin(), p.begin() + static_cast<std::ptrdiff_t>(count),
                       [](double x) { return x >= 0 && x <= 1; }))
        return false;
      p[count] = 0.0;
      const uint64_t groups = n / (static_cast<uint64_t>(s) * static_cast<uint64_t>(k));
      if (!keep_entry(groups, lo, hi, p.data())) continue;
      jobs_.push_back(Job{s, k, lo, hi, p});
    }
  }
  return true;
}

PARTITION::~PARTITION() { pool_.reset(); }

void PARTITION::RunTest() {
  if (!pool_) return;
  pool_->dispatch(
      jobs_.size(), jobs_.size(),
      [this](int worker, std::size_t job, std::span<SlotResult> results) {
        collect(worker, job, results);
      },
      results());
  pool_cpu_seconds = pool_->cpu_seconds();
}

namespace {

// Reads s-bit numbers from bit 0 of the words on, 32 bits at a time.
class NumberReader {
 public:
  NumberReader(const uint32_t* words, int s)
      : words_(words), width_(static_cast<unsigned>(s)), mask_((uint64_t{1} << s) - 1) {}
  std::size_t next() {
    if (held_ < width_) {
      buffer_ |= uint64_t{*words_++} << held_;
      held_ += 32;
    }
    const auto v = static_cast<std::size_t>(buffer_ & mask_);
    buffer_ >>= width_;
    held_ -= width_;
    return v;
  }

 private:
  const uint32_t* words_;
  unsigned width_;
  uint64_t mask_;
  uint64_t buffer_ = 0;   // bits not yet used, the next one lowest
  unsigned held_ = 0;
};

}  // namespace

void PARTITION::count_distinct(const uint32_t* words, int s, int k, uint64_t groups,
                               uint32_t* seen, uint32_t& stamp, uint64_t* h) {
  NumberReader numbers(words, s);
  if (s <= 6) {
    // Up to 64 values: the values present in a group are the ones of a register, their count
    // its popcount, with no store and load of marks between one number and the next.
    for (uint64_t g = 0; g < groups; ++g) {
      uint64_t present = 0;
      for (int j = 0; j < k; ++j) present |= uint64_t{1} << numbers.next();
      ++h[popcount64(present)];
    }
    return;
  }
  for (uint64_t g = 0; g < groups; ++g) {
    if (++stamp == 0) {   // the stamps wrapped: forget every old mark
      std::fill(seen, seen + (std::size_t{1} << s), 0u);
      stamp = 1;
    }
    const uint32_t current = stamp;
    unsigned distinct = 0;
    for (int j = 0; j < k; ++j) {
      const std::size_t v = numbers.next();
      distinct += seen[v] != current;
      seen[v] = current;
    }
    ++h[distinct];
  }
}

PooledChiSquare PARTITION::pooled_chi_square(const Job& job, uint64_t groups, const uint64_t* h) {
  const double g = static_cast<double>(groups);
  PooledChiSquare x;
  // Upwards until the first cell closed past the mode (classes outside lo..hi expect nothing).
  int h_stop = job.k + 1;
  for (int j = 1; j <= job.k; ++j) {
    const int closed = x.cells();
    x.add(g * probability(job, j), static_cast<double>(h[j]));
    if (x.cells() > closed && probability(job, j) > probability(job, j + 1)) {
      h_stop = j;
      break;
    }
  }
  // Downwards from k to just above the stop.
  for (int i = job.k; i > h_stop; --i) x.add(g * probability(job, i), static_cast<double>(h[i]));
  return x;
}

void PARTITION::run_job(int worker, std::size_t job) {
  const Job& j = jobs_[job];
  WorkerRecord& record = records_[static_cast<std::size_t>(worker)];
  const uint64_t groups =
      sequence().bits() / (static_cast<uint64_t>(j.s) * static_cast<uint64_t>(j.k));
  uint64_t* h = record.histogram.data();
  std::fill(h, h + j.k + 1, uint64_t{0});
  count_distinct(sequence().words(), j.s, j.k, groups, record.seen.data(), record.stamp, h);
  record.groups = groups;
  record.result = pooled_chi_square(j, groups, h);
}

void PARTITION::collect(int worker, std::size_t job, std::span<SlotResult> results) const {
  const Job& j = jobs_[job];
  const WorkerRecord& record = records_[static_cast<std::size_t>(worker)];
  const PooledChiSquare& c = record.result;
  // Job j of the dispatch order fills slot J - 1 - j: s and k come out ascending.
  SlotResult& r = results[jobs_.size() - 1 - job];
  std::snprintf(r.label, sizeof r.label, "Partition_%d_%d", j.s, j.k);
  if (j.k == 2 && c.cells() == 2) {
    // Groups of two hold one value or two, and the groups are independent: the count of
    // single-value groups is exactly binomial(G, 2^-s), judged by that law (two cells give a
    // chi-square of few values, whose p-values come in lumps).
    const double v = randomisation_uniform(sequence().number(), r.label);
    r.pvalue = randomised_binomial_pvalue(record.groups, record.histogram[1], probability(j, 1), v);
    return;
  }
  // The kept entries always form two cells or more; a single cell would carry no evidence.
  r.pvalue = c.cells() >= 2 ? c.multinomial_pvalue() : 1.0;
}


namespace {

// ---- Checks of the parameters ----

int check_partition_parameters(ValidationContext& c) { return check_binary_table(c, slot::partition, "DAT_partition.bin"); }

}  // namespace

// ---- Descriptors ------------------------------------------------------------------------------

namespace {

using K = ControlKind;

constexpr ControlSpec kPartitionTestControls[] = {
    {"Smin", "smin", K::spin, 2, 13, 2,
     {field<&RunConfig::partition, &PartitionParams::smin>(), Conversion::as_is},
     kBlockBits},
    {"Smax", "smax", K::spin, 2, 13, 8,
     {field<&RunConfig::partition, &PartitionParams::smax>(), Conversion::as_is},
     kBlockBits},
    {"Sstep", "sstp", K::spin, -32, 32, 2,
     {field<&RunConfig::partition, &PartitionParams::sstp>(), Conversion::as_is}},
    {"Number of p-vals", "knum", K::spin, 0, 999999, 20,
     {field<&RunConfig::partition, &PartitionParams::knum>(), Conversion::as_is},
     "Max number of p-values for each block size.\n0= no limit."},
};

}  // namespace

constinit const TestDescriptor kPartitionTest = {
    .slot = slot::partition,
    .name = "Partition",
    .class_name = "PARTITION",
    .enable_key = "Partition",
    .section = "Partition",
    .factory = make_test<PARTITION>,
    .label_stems = "Partition",
    .detects =
        "too many or too few distinct values among groups of s-bit numbers (poker test)",
    .panel_label = "Partition",
    .controls = kPartitionTestControls,
    .panel_layout = "smin smax sstp | knum",
    .check_parameters = check_partition_parameters,
};

}  // namespace zorvalin
