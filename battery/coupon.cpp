#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "battery/data_files.h"
#include "battery/number_tests.h"
#include "battery/parameter_checks.h"
#include "battery/table_reading.h"
#include "core/sweep_range.h"
#include "stats/tail_functions.h"

namespace zorvalin {

namespace {

constexpr float kMinCollections = 100.0f;

// Sizes above this are never read from a table: their flags would not fit a sensible budget.
constexpr int kLargestSize = 24;
// The table holds sizes up to 16; flags for them are allocated at set-up.
constexpr int kTabledSize = 16;

struct RecordHead {
  int32_t a = 0;
  float b = 0;
  int32_t d = 0;
};

}  // namespace

COUPON::COUPON(const TestEnvironment& env) : TESTthd(env) {
  const RangeParams& r = config().coupon;
  int largest = 0;
  for (int64_t s = r.smin; s <= r.smax; s = sweep_next(s, r.sstp))
    if (s >= 2 && s <= kTabledSize) largest = static_cast<int>(s);
  try {
    if (largest > 0) {
      seen_.resize(std::size_t{1} << largest);
    }
  } catch (const std::bad_alloc&) {
    log().append("Coupon collector: not enough memory for the parameters of this run\n\n");
    status = 1;
  }
}

void COUPON::RunTest() {
  labels_.clear();
  pvalues_.clear();
  std::unique_ptr<std::FILE, FileCloser> table(
      is_regular_file_to_read(program_dir() / kTableName)
          ? std::fopen((program_dir() / kTableName).c_str(), "rb")
          : nullptr);
  struct stat status {};
  bool ok = table != nullptr && ::fstat(fileno(table.get()), &status) == 0 &&
            std::fseek(table.get(), 4, SEEK_SET) == 0;
  if (ok) {
    try {
      ok = run_sizes(table.get(), static_cast<uint64_t>(status.st_size));
    } catch (const std::bad_alloc&) {
      ok = false;
    }
  }
  if (!ok) {
    // Set-up checked the table; losing it during the run costs this sequence's p-values.
    if (!read_failure_logged_) {
      log().append(
          "\n\t!! ERROR !!\nCoupon collector: file 'DAT_coupon.bin' could not be read during "
          "the run; sequences that meet this get no Coupon collector p-values.\n");
      read_failure_logged_ = true;
    }
    return;
  }
  for (std::size_t i = 0; i < labels_.size(); ++i) results().add(labels_[i], pvalues_[i]);
}

// The sweep over S, reading the table (of `table_bytes` bytes) forward; false when the table
// cannot be read or holds an impossible record. The p-values wait in labels_ / pvalues_ until
// the whole sweep succeeded.
bool COUPON::run_sizes(std::FILE* table, uint64_t table_bytes) {
  const RangeParams& r = config().coupon;
  const uint64_t n = sequence().bits();
  bool copied = false;
  for (int64_t s = r.smin; s <= r.smax; s = sweep_next(s, r.sstp)) {
    RecordHead head;
    for (;;) {
      unsigned char size = 0;
      if (!read_value(table, size)) return false;
      if (size == 0) return true;   // no record for this S: the test ends for this sequence
      if (!read_value(table, head.a) || !read_value(table, head.b) || !read_value(table, head.d))
        return false;
      if (head.a < 1 || head.d < head.a || !(head.b > 0)) return false;
      if (size == s) break;
      const long skip = 8L * (static_cast<long>(head.d) - head.a + 1);
      if (std::fseek(table, skip, SEEK_CUR) != 0) return false;
    }
    const float expected = static_cast<float>(n / static_cast<uint64_t>(s)) / head.b;
    // Below 100 expected collections the chi-square's law drifts from its limit (with about 35,
    // a good source fails KS once N reaches a few thousand): too few for this and any larger S.
    if (expected < kMinCollections) return true;
    // The table's last classes lie near 30 M (M = 2^S); one beyond 64 M, or more classes than
    // the rest of the file holds, is a damaged record, not a reason to allocate gigabytes.
    if (s > kLargestSize || head.a < (int64_t{1} << s) || head.d > (int64_t{64} << s)) return false;
    const auto classes = static_cast<std::size_t>(head.d - head.a + 1);
    const long here = std::ftell(table);
    if (here < 0 || static_cast<uint64_t>(here) > table_bytes ||
        classes > (table_bytes - static_cast<uint64_t>(here)) / sizeof(double))
      return false;
    if (probabilities_.size() < classes) probabilities_.resize(classes);
    if (std::fread(probabilities_.data(), sizeof(double), classes, table) != classes) return false;
    // A probability outside [0, 1] (or NaN) cannot be, and would make the p-value none.
    if (!std::all_of(probabilities_.begin(), probabilities_.begin() + static_cast<std::ptrdiff_t>(classes),
                     [](double p) { return p >= 0 && p <= 1; }))
      return false;
    if (counts_.size() < static_cast<std::size_t>(head.d) + 1) counts_.resize(head.d + 1);
    if (seen_.size() < (std::size_t{1} << s)) seen_.resize(std::size_t{1} << s);
    if (!copied) {
      msb_ = MsbFirstView(sequence());
      copied = true;
    }
    const int size = static_cast<int>(s);
    const uint64_t collections =
        collect(msb_, n, size, head.d, counts_.data(), seen_.data());
    char label[24];
    std::snprintf(label, sizeof label, "Coupon %d", size);
    labels_.emplace_back(label);
    pvalues_.push_back(pvalue(size, head.a, head.d, counts_.data(), collections,
                              probabilities_.data()));
  }
  return true;
}

uint64_t COUPON::collect(const MsbFirstView& bits, uint64_t n, int s, int32_t d, uint64_t* counts,
                         uint32_t* seen) {
  const uint64_t m = uint64_t{1} << s;
  const auto width = static_cast<uint64_t>(s);
  std::fill(counts, counts + d + 1, uint64_t{0});
  std::fill(seen, seen + m, 0u);
  // Number j ends at bit (j + 1) S; it is used while that position stays below n - S.
  const uint64_t usable = n > width ? (n - 1) / width - 1 : 0;
  const auto last_class = static_cast<uint64_t>(d);

  MsbNumberReader reader(bits, static_cast<unsigned>(s));
  uint64_t collections = 0, draws = 0;
  const auto complete = [&] {
    ++counts[std::min(draws, last_class)];
    ++collections;
    draws = 0;
  };
  if (s <= 6) {
    // Up to 64 values: the values seen are the ones of a register; no mark is stored and
    // loaded back, and the only branch is the rare end of a collection.
    const uint64_t all = s == 6 ? ~uint64_t{0} : (uint64_t{1} << m) - 1;
    uint64_t seen_values = 0;
    for (uint64_t j = 0; j < usable; ++j) {
      seen_values |= uint64_t{1} << reader.next();
      ++draws;
      if (seen_values != all) continue;
      complete();
      seen_values = 0;
    }
    return collections;
  }
  uint64_t distinct = 0;
  uint32_t stamp = 1;   // seen[v] == stamp marks v as seen in the current collection
  for (uint64_t j = 0; j < usable; ++j) {
    const uint32_t v = reader.next();
    ++draws;
    distinct += seen[v] != stamp;   // counted without a branch: a new value is a coin toss
    seen[v] = stamp;
    if (distinct < m) continue;
    complete();
    distinct = 0;
    ++stamp;
  }
  return collections;
}

double COUPON::pvalue(int s, int32_t a, int32_t d, const uint64_t* counts, uint64_t collections,
                      const double* probabilities) {
  const double total = static_cast<double>(collections);
  int cells = 0;
  double x = 0.0, o = 0.0, q = 0.0;
  for (int64_t length = int64_t{1} << s; length <= d; ++length) {
    o += static_cast<double>(counts[length]);
    if (length >= a) q += probabilities[length - a];
    if (total * q >= 5.0) {
      ++cells;
      const double e = total * q;
      x += (o - e) * (o - e) / e;
      o = 0.0;
      q = 0.0;
    }
  }
  return cells < 2 ? kShortMarker : chi2_pvalue(x, cells - 1);
}


namespace {

// ---- Checks of the parameters ----

int check_coupon(ValidationContext& c) {
  const RangeParams& r = c.config.coupon;
  return !is_sweep(r.smin, r.smax, r.sstp, 2)
             ? reject(c, slot::coupon, "min > 1, min <= max and step != 0")
             : 0;
}

int check_coupon_parameters(ValidationContext& c) {
  int errors = 0;
  errors += check_coupon(c);
  errors += check_binary_table(c, slot::coupon, "DAT_coupon.bin");
  return errors;
}

}  // namespace

// ---- Descriptors ------------------------------------------------------------------------------

namespace {

using K = ControlKind;

constexpr ControlSpec kCouponTestControls[] = {
    {"Smin", "smin", K::spin, 2, 16, 2,
     {field<&RunConfig::coupon, &RangeParams::smin>(), Conversion::as_is},
     kBlockBits},
    {"Smax", "smax", K::spin, 2, 16, 16,
     {field<&RunConfig::coupon, &RangeParams::smax>(), Conversion::as_is},
     kBlockBits},
    {"Sstep", "sstp", K::spin, -32, 32, 1,
     {field<&RunConfig::coupon, &RangeParams::sstp>(), Conversion::as_is}},
};

}  // namespace

constinit const TestDescriptor kCouponTest = {
    .slot = slot::coupon,
    .name = "Coupon collector",
    .class_name = "COUPON",
    .enable_key = "Coupon",
    .section = "Coupon",
    .factory = make_test<COUPON>,
    .label_stems = "Coupon",
    .detects =
        "waits to see every S-bit value that are too long or too short",
    .panel_label = "Coupon c.",
    .panel_tooltip = "Coupon collector",
    .controls = kCouponTestControls,
    .check_parameters = check_coupon_parameters,
};

}  // namespace zorvalin
