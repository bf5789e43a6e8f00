// The uniformity panel: Hermite interpolation, Shapiro-Wilk, the seven statistics, the critical
// value tables and their file, and the table p-value.
#include "stats/uniformity_panel.h"

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <stdexcept>
#include <thread>

#include "platform/crc32.h"
#include "platform/whole_file.h"
#include "stats/tail_functions.h"

namespace zorvalin {

namespace {

// Marks a statistic that is undefined for the sample; table_pvalue later turns it into
// kFailMarker.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();


// Little-endian byte writer and reader for the table file.
void put_u32(std::vector<unsigned char>& out, uint32_t v) {
  for (int b = 0; b < 4; ++b) out.push_back(static_cast<unsigned char>(v >> (8 * b)));
}
// Copies the bit pattern instead of formatting the number, so get_f64 returns exactly the same
// double; parse relies on this when it compares levels with !=.
void put_f64(std::vector<unsigned char>& out, double v) {
  uint64_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  for (int b = 0; b < 8; ++b) out.push_back(static_cast<unsigned char>(bits >> (8 * b)));
}
uint32_t get_u32(const unsigned char* p) {
  uint32_t v = 0;
  // The cast must come before the shift: an unsigned char would promote to signed int, and a top
  // byte of 128 or more shifted by 24 would not fit.
  for (int b = 0; b < 4; ++b) v |= static_cast<uint32_t>(p[b]) << (8 * b);
  return v;
}
double get_f64(const unsigned char* p) {
  uint64_t bits = 0;
  for (int b = 0; b < 8; ++b) bits |= static_cast<uint64_t>(p[b]) << (8 * b);
  double v;
  std::memcpy(&v, &bits, sizeof v);
  return v;
}

// Index 36 is the 16 lower levels plus step 20 of the middle run: (10 + 2 * 20) / 100 = 0.5.
constexpr int kMedianLevel = 36;  // kCriticalLevels[36] == 0.5
constexpr unsigned char kMagic[4] = {'Z', 'C', 'V', 'T'};
constexpr uint32_t kFileVersion = 1;
// The magic is followed by four 32-bit fields: version, statistic count, level count and size
// count.
constexpr std::size_t kHeaderBytes = 4 + 4 * 4;
constexpr std::size_t kFileBytes =
    kHeaderBytes + kCriticalLevelCount * 8 + kCriticalSizeCount * 4 + kCriticalValueCount * 8 + 4;

// W of a sorted sample for a given coefficient vector A (with its mean and sum of squared
// deviations): the squared correlation of the range-scaled sample with A.
double shapiro_wilk_from_vector(const double* u, int n, const double* a_full, double a_mean,
                                double a_square_sum) {
  // Relies on u being in ascending order, so that the ends are the minimum and maximum.
  const double range = u[n - 1] - u[0];
  if (range == 0.0) return kNaN;       // all values equal: 0/0
  thread_local std::vector<double> x;  // the scaled sample, kept between calls of a thread
  x.resize(static_cast<std::size_t>(n));
  double x_sum = 0.0;
  for (int i = 0; i < n; ++i) {
    // Scaling leaves the correlation unchanged but keeps the sums of squares from becoming tiny
    // when the sample is tightly clustered.
    x[i] = u[i] / range;
    x_sum += x[i];
  }
  const double x_mean = x_sum / n;
  double sxx = 0.0;
  double sax = 0.0;
  for (int i = 0; i < n; ++i) {
    const double dx = x[i] - x_mean;
    sxx += dx * dx;
    sax += (a_full[i] - a_mean) * dx;
  }
  const double root = std::sqrt(a_square_sum * sxx);
  // Algebraically sax^2 / root^2, with the numerator of 1 - W factored to limit cancellation when
  // W is close to 1. With root = 2 and sax = 1.9 it is 1 - 0.1 * 3.9 / 4 = 0.9025 = 0.95^2.
  return 1.0 - (root - sax) * (root + sax) / (a_square_sum * sxx);
}

// The full antisymmetric vector A[1..n] from the stored half a[1..floor(n/2)].
std::vector<double> full_coefficient_vector(int n) {
  const std::vector<double> half = shapiro_wilk_coefficients(n);
  std::vector<double> full(static_cast<std::size_t>(n), 0.0);
  for (int i = 1; i <= n; ++i) {
    const int mirror = n + 1 - i;
    // The lower half is negated and the upper half mirrors it; for odd n the middle element equals
    // its own mirror and keeps 0. For n = 3 the result is -0.7071, 0, 0.7071.
    if (i < mirror) full[i - 1] = -half[i - 1];
    if (i > mirror) full[i - 1] = half[mirror - 1];
  }
  return full;
}

// Needs a non-empty vector, since the mean divides by its size.
void mean_and_square_sum(const std::vector<double>& v, double& mean, double& square_sum) {
  double sum = 0.0;
  for (const double x : v) sum += x;
  mean = sum / static_cast<double>(v.size());
  square_sum = 0.0;
  for (const double x : v) square_sum += (x - mean) * (x - mean);
}

}  // namespace

// The 73 levels: 16 lower ones, 0.10, 0.12, ..., 0.92 (each (10 + 2j) / 100, which rounds to
// the double nearest the decimal), and 15 upper ones.
constexpr std::array<double, kCriticalLevelCount> kCriticalLevels = [] {
  std::array<double, kCriticalLevelCount> p{};
  constexpr double kLow[16] = {1e-05, 3e-05, 5e-05, 8e-05, 0.0001, 0.0003, 0.0005, 0.0008,
                               0.001, 0.003, 0.005, 0.008, 0.01,   0.025,  0.05,   0.08};
  constexpr double kHigh[15] = {0.95,   0.975,  0.99,   0.992,   0.995,   0.997,   0.999,  0.9992,
                                0.9995, 0.9997, 0.9999, 0.99992, 0.99995, 0.99997, 0.99999};
  int j = 0;
  for (const double v : kLow) p[j++] = v;
  for (int c = 0; c < 42; ++c) p[j++] = (10.0 + 2.0 * c) / 100.0;
  for (const double v : kHigh) p[j++] = v;
  return p;
}();
// quantile() takes the median of SW from this index, so adding or removing a lower level must fail
// the build until kMedianLevel is adjusted.
static_assert(kCriticalLevels[kMedianLevel] == 0.5);

// Used as interpolation knots, so the sizes must rise strictly. The last one is where quantile()
// changes from interpolation to scaling laws. Any change here makes parse reject existing table
// files.
const std::array<int, kCriticalSizeCount> kCriticalSizes = {
    3,    4,    5,    6,    7,    8,    9,    10,    11,    12,   13,   15,   17,
    19,   21,   24,   27,   31,   35,   40,   46,    53,    61,   70,   80,   92,
    105,  120,  138,  158,  181,  208,  239,  275,   316,   363,  417,  479,  550,
    632,  726,  835,  960,  1104, 1269, 1459, 1677,  1928,  2217, 2549, 2931, 3370,
    3875, 4456, 5124, 5892, 6775, 7791, 8959, 10303, 11848, 13625};

// ---------------------------------------------------------------------------------------------
// HermiteCurve

HermiteCurve::HermiteCurve(int count, const double* x, const double* y)
    : count_(count), x_(x), y_(y) {
  // The arrays come in as bare pointers and are read again on evaluation, so they must outlive the
  // curve. The knots x must rise strictly, or a secant divides by zero.
  if (count < 2) throw std::invalid_argument("HermiteCurve needs at least two knots");
  std::vector<double> secant(static_cast<std::size_t>(count - 1));
  for (int k = 0; k + 1 < count; ++k) secant[k] = (y[k + 1] - y[k]) / (x[k + 1] - x[k]);
  slopes_.resize(static_cast<std::size_t>(count));
  slopes_[0] = secant[0];
  // An inner slope is the plain average of the two neighbouring secants, while the ends take their
  // single secant. Knots 0, 1, 2 with values 0, 1, 4 have secants 1 and 3, hence slopes 1, 2, 3.
  for (int k = 1; k + 1 < count; ++k) slopes_[k] = (secant[k - 1] + secant[k]) / 2.0;
  slopes_[count - 1] = secant[count - 2];
}

// Evaluates the cubic that matches value and slope at both ends of the segment holding t. For
// knots 0, 1, 2 with values 0, 1, 4, t = 0.5 gives 0.125 * 1 + 0.5 * 1 - 0.125 * 2 = 0.375.
double HermiteCurve::operator()(double t) const {
  // Segment by bisection on the knots; outside the range this picks an end segment.
  int lo = 0;
  int hi = count_ - 1;
  while (hi - lo > 1) {
    const int k = (lo + hi) / 2;
    // A t equal to an inner knot goes to the segment on its right; both neighbouring cubics give
    // the same value there.
    if (t < x_[k]) {
      hi = k;
    } else {
      lo = k;
    }
  }
  const double h = x_[hi] - x_[lo];
  // s runs from 0 to 1 inside the segment. For t beyond the knots it leaves that range and the end
  // cubic is extrapolated. The slopes are per unit of t, hence the factor h beside them below.
  const double s = (t - x_[lo]) / h;
  return (2.0 * s * s * s - 3.0 * s * s + 1.0) * y_[lo] +
         s * (1.0 - s) * (1.0 - s) * h * slopes_[lo] + s * s * (3.0 - 2.0 * s) * y_[hi] +
         s * s * (s - 1.0) * h * slopes_[hi];
}

// ---------------------------------------------------------------------------------------------
// Shapiro-Wilk

std::vector<double> shapiro_wilk_coefficients(int n) {
  if (n < 3) return {};
  const int half = n / 2;
  std::vector<double> a(static_cast<std::size_t>(half));
  if (n == 3) {
    a[0] = 0.7071067811865476;  // sqrt(0.5)
    return a;
  }
  // Expected normal order statistics (Blom's approximation) for the lower half.
  std::vector<double> m(static_cast<std::size_t>(half));
  double sum_sq = 0.0;
  for (int i = 1; i <= half; ++i) {
    // The argument stays below 0.5 for this half, so these values are negative; for n = 10 and i =
    // 1 it is 0.625 / 10.25, about 0.061.
    m[i - 1] = normal_quantile((i - 0.375) / (n + 0.25));
    sum_sq += m[i - 1] * m[i - 1];
  }
  // The sum covers half of a symmetric set, so doubling it gives the squared length of the full
  // vector.
  const double root = std::sqrt(2.0 * sum_sq);
  const double r = 1.0 / std::sqrt(static_cast<double>(n));
  // Royston's polynomial corrections for the two outermost coefficients.
  const double a1 =
      ((((-2.706056 * r + 4.434685) * r - 2.07119) * r - 0.147981) * r + 0.221157) * r -
      m[0] / root;
  // f rescales the uncorrected coefficients so that twice the sum of squares of the returned half
  // is 1. Below n = 6 the half has two entries and just the outermost is corrected; from 6 on, the
  // two outermost are.
  double f;
  int first_rescaled;
  if (n < 6) {
    f = std::sqrt((2.0 * sum_sq - 2.0 * m[0] * m[0]) / (1.0 - 2.0 * a1 * a1));
    first_rescaled = 2;
  } else {
    const double a2 =
        ((((-3.582633 * r + 5.682633) * r - 1.752461) * r - 0.293762) * r + 0.042981) * r -
        m[1] / root;
    f = std::sqrt((2.0 * sum_sq - 2.0 * m[0] * m[0] - 2.0 * m[1] * m[1]) /
                  (1.0 - 2.0 * a1 * a1 - 2.0 * a2 * a2));
    a[1] = a2;
    first_rescaled = 3;
  }
  a[0] = a1;
  // The minus sign makes the stored half positive; full_coefficient_vector puts the signs back.
  for (int i = first_rescaled; i <= half; ++i) a[i - 1] = -m[i - 1] / f;
  return a;
}

// Expects u sorted ascending and rebuilds the coefficients on each call, whereas panel_statistics
// uses the copy kept in PanelReference. A sample of equal values gives NaN.
double shapiro_wilk_w(const double* u, int n) {
  if (n < 3) return kNaN;
  const std::vector<double> a_full = full_coefficient_vector(n);
  double a_mean;
  double a_square_sum;
  mean_and_square_sum(a_full, a_mean, a_square_sum);
  return shapiro_wilk_from_vector(u, n, a_full.data(), a_mean, a_square_sum);
}

// ---------------------------------------------------------------------------------------------
// PanelReference and the seven statistics

PanelReference::PanelReference(int n, int threads) : n_(n) {
  // Too small a sample leaves the object not ok, which uniformity_panel answers with fail markers.
  if (n < 3) return;
  medians_.assign(static_cast<std::size_t>(n), 0.0);
  // Each worker takes a contiguous block of i and stops at its first fault.
  const int workers = std::max(1, std::min(threads, n));
  std::vector<int> faults(static_cast<std::size_t>(workers), 0);
  auto work = [&](int w) {
    // The blocks cover 1..n without gap or overlap: n = 10 with 3 workers gives 1-3, 4-6 and 7-10.
    // The product is taken in 64 bits because n * w could overflow an int.
    const int first = 1 + static_cast<int>(static_cast<long long>(n) * w / workers);
    const int last = static_cast<int>(static_cast<long long>(n) * (w + 1) / workers);
    for (int i = first; i <= last; ++i) {
      int fault = 0;
      // Workers write to separate elements of medians_ and to their own slot in faults, so no lock
      // is needed; the results are read after the joins.
      medians_[i - 1] = order_stat_median(n, i, fault);
      if (fault != 0) {
        faults[w] = fault;
        return;
      }
    }
  };
  if (workers == 1) {
    work(0);
  } else {
    std::vector<std::thread> pool;
    for (int w = 0; w < workers; ++w) pool.emplace_back(work, w);
    for (auto& t : pool) t.join();
  }
  for (const int f : faults) {
    if (f != 0) return;  // ok_ stays false
  }

  for (const double m : medians_) median_sum_ += m;
  const double mean = median_sum_ / n;
  double abs_dev = 0.0;
  for (const double m : medians_) {
    median_square_sum_ += m * m;
    abs_dev += std::fabs(m - mean);
  }
  // Centred and divided by the sum of absolute deviations, so the absolute values add up to 1.
  // panel_statistics scales the sample the same way for AV.
  scaled_medians_.resize(medians_.size());
  for (std::size_t i = 0; i < medians_.size(); ++i)
    scaled_medians_[i] = (medians_[i] - mean) / abs_dev;

  // One entry more than n, because the statistics read both step[i - 1] and step[i] for i up to n.
  steps_.resize(static_cast<std::size_t>(n) + 1);
  for (int k = 0; k <= n; ++k) steps_[k] = k / static_cast<double>(n);
  midpoints_.resize(medians_.size());
  for (int i = 1; i <= n; ++i) midpoints_[i - 1] = (2.0 * i - 1.0) / (2.0 * n);

  sw_vector_ = full_coefficient_vector(n);
  mean_and_square_sum(sw_vector_, sw_mean_, sw_square_sum_);
  // Set last, once every table that panel_statistics reads has been filled.
  ok_ = true;
}

// Expects u sorted ascending, with ref.n() values in [0, 1]. One pass gathers the sums; AV needs a
// second and third because it depends on the mean and the absolute deviation.
PanelValues panel_statistics(const double* u, const PanelReference& ref) {
  PanelValues out;
  out.fill(kNaN);
  if (!ref.ok_) return out;
  const int n = ref.n_;
  const double dn = static_cast<double>(n);
  const double* m = ref.medians_.data();
  const double* step = ref.steps_.data();          // step[k] = k / n
  const double* midpoint = ref.midpoints_.data();  // midpoint[i - 1] = (2i - 1) / (2n)

  double d_max = 0.0;
  double ad_sum = 0.0;
  double sl = 0.0;
  double cm_sum = 0.0;
  double su = 0.0;
  double suu = 0.0;
  double sum_um = 0.0;
  for (int i = 1; i <= n; ++i) {
    const double ui = u[i - 1];
    // The empirical distribution jumps from (i - 1) / n to i / n at ui, so the largest gap can lie
    // on either side of the jump. For u = 0.125, 0.375, 0.625, 0.875 both gaps are 0.125 at each
    // point.
    d_max = std::max(d_max, std::max(std::fabs(step[i - 1] - ui), std::fabs(step[i] - ui)));
    // u[n - i] pairs the i-th smallest value with the i-th largest. A value of exactly 0 or 1
    // makes the logarithm minus infinity, so AD becomes plus infinity and its table p-value 0.
    ad_sum += (2.0 * i - 1.0) * std::log(ui * (1.0 - u[n - i]));
    const double dl = step[i] - ui;
    sl += dl * dl;
    const double dc = ui - midpoint[i - 1];
    cm_sum += dc * dc;
    su += ui;
    suu += ui * ui;
    sum_um += ui * m[i - 1];
  }
  out[kPanelKS] = d_max;
  out[kPanelAD] = -dn - ad_sum / dn;
  out[kPanelSL] = sl;
  out[kPanelCM] = 1.0 / (12.0 * dn) + cm_sum;

  if (u[0] == u[n - 1]) return out;  // all values equal: SW, CC and AV are 0/0, left NaN

  // Stored as 1 - W, so that a large value is the unfavourable one, as with KS and AD.
  out[kPanelSW] =
      1.0 - shapiro_wilk_from_vector(u, n, ref.sw_vector_.data(), ref.sw_mean_, ref.sw_square_sum_);

  const double sm = ref.median_sum_;
  // g and the two brackets below are covariance and variances multiplied by n^2; the factor
  // cancels, leaving 1 - r^2 for the correlation r of sample and medians.
  const double g = dn * sum_um - su * sm;
  out[kPanelCC] = 1.0 - g * g / ((dn * ref.median_square_sum_ - sm * sm) * (dn * suu - su * su));

  const double u_mean = su / dn;
  double abs_dev = 0.0;
  for (int i = 0; i < n; ++i) abs_dev += std::fabs(u[i] - u_mean);
  double sum_plus = 0.0;
  double sum_minus = 0.0;
  for (int i = 0; i < n; ++i) {
    const double q = (u[i] - u_mean) / abs_dev;
    const double mm = ref.scaled_medians_[i];
    sum_plus += std::fabs(mm + q);
    sum_minus += std::fabs(q - mm);
  }
  // If the scaled sample equals the scaled medians, sum_plus is 2 and sum_minus is 0, giving 1; a
  // poorer match gives less. This is why table_pvalue reverses the direction for AV.
  out[kPanelAV] = (sum_plus - sum_minus) / 2.0;
  return out;
}

// ---------------------------------------------------------------------------------------------
// Critical value tables

void write_critical_value_file(const std::filesystem::path& path, std::span<const double> values) {
  if (values.size() != kCriticalValueCount) {
    throw std::runtime_error("critical value table: wrong number of values");
  }
  std::vector<unsigned char> bytes(std::begin(kMagic), std::end(kMagic));
  bytes.reserve(kFileBytes);
  put_u32(bytes, kFileVersion);
  put_u32(bytes, kPanelStatisticCount);
  put_u32(bytes, kCriticalLevelCount);
  put_u32(bytes, kCriticalSizeCount);
  for (const double p : kCriticalLevels) put_f64(bytes, p);
  for (const int n : kCriticalSizes) put_u32(bytes, static_cast<uint32_t>(n));
  for (const double v : values) put_f64(bytes, v);
  // The checksum is computed before its own four bytes are appended, so it covers everything ahead
  // of them, as parse expects.
  put_u32(bytes, platform::crc32(bytes));
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  // Closing flushes the buffer, so the test below also catches a write that fails at that late
  // point.
  out.close();
  if (!out) throw std::runtime_error(path.string() + ": cannot write the critical value table");
}

CriticalValueTables CriticalValueTables::load(const std::filesystem::path& path) {
  const std::string name = path.string();
  if (const auto problem = not_a_readable_regular_file(path))
    throw std::runtime_error(name + ": critical value table unreadable: " + *problem);
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error(name + ": critical value table missing or unreadable");
  const std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)),
                                         std::istreambuf_iterator<char>());
  return parse(bytes, name);
}

CriticalValueTables CriticalValueTables::parse(std::span<const unsigned char> bytes,
                                               const std::string& name) {
  // Every later read uses fixed offsets, so this exact size check has to come first to keep them
  // in bounds.
  if (bytes.size() != kFileBytes) {
    throw std::runtime_error(name + ": critical value table has " + std::to_string(bytes.size()) +
                             " bytes, expected " + std::to_string(kFileBytes));
  }
  const unsigned char* p = bytes.data();
  // Checked before the CRC, so a file of the right length but another kind or version is reported
  // as such and not as damaged.
  if (std::memcmp(p, kMagic, 4) != 0 || get_u32(p + 4) != kFileVersion ||
      get_u32(p + 8) != kPanelStatisticCount || get_u32(p + 12) != kCriticalLevelCount ||
      get_u32(p + 16) != kCriticalSizeCount) {
    throw std::runtime_error(name + ": not a critical value table of this version");
  }
  if (platform::crc32(std::span(p, kFileBytes - 4)) != get_u32(p + kFileBytes - 4)) {
    throw std::runtime_error(name + ": critical value table damaged (CRC-32 mismatch)");
  }
  p += kHeaderBytes;
  for (int j = 0; j < kCriticalLevelCount; ++j, p += 8) {
    if (get_f64(p) != kCriticalLevels[j]) {
      throw std::runtime_error(name + ": critical value table has other probability levels");
    }
  }
  for (int k = 0; k < kCriticalSizeCount; ++k, p += 4) {
    if (get_u32(p) != static_cast<uint32_t>(kCriticalSizes[k])) {
      throw std::runtime_error(name + ": critical value table has other sample sizes");
    }
  }
  std::vector<double> values(kCriticalValueCount);
  for (double& v : values) {
    v = get_f64(p);
    p += 8;
  }
  // Quantiles of one statistic and size must be finite and rise with the level.
  for (int s = 0; s < kPanelStatisticCount; ++s) {
    for (int k = 0; k < kCriticalSizeCount; ++k) {
      for (int j = 0; j < kCriticalLevelCount; ++j) {
        const double v = values[critical_value_index(s, j, k)];
        // Equal neighbouring quantiles are accepted; just a fall is rejected. table_pvalue depends
        // on this order when it tests the end quantiles and bisects.
        if (!std::isfinite(v) || (j > 0 && v < values[critical_value_index(s, j - 1, k)])) {
          throw std::runtime_error(name + ": critical value table holds invalid quantiles");
        }
      }
    }
  }
  return CriticalValueTables(std::move(values));
}

CriticalValueTables::CriticalValueTables(std::vector<double> values) : values_(std::move(values)) {
  if (values_.size() != kCriticalValueCount) {
    throw std::invalid_argument("critical value table: wrong number of values");
  }
  // Holds the sizes as doubles because HermiteCurve takes double knots.
  sizes_.assign(kCriticalSizes.begin(), kCriticalSizes.end());
  curves_.reserve(std::size_t{kPanelStatisticCount} * kCriticalLevelCount);
  for (int s = 0; s < kPanelStatisticCount; ++s) {
    for (int j = 0; j < kCriticalLevelCount; ++j) {
      // Each curve runs over the sample sizes for one statistic and level, so values for
      // successive sizes must lie next to each other. The curves read from sizes_ and values_,
      // which must not be resized afterwards. quantile() relies on the order of insertion, s *
      // kCriticalLevelCount + j.
      curves_.emplace_back(kCriticalSizeCount, sizes_.data(),
                           values_.data() + critical_value_index(s, j, 0));
    }
  }
}

// Interpolates over n up to the largest tabulated size and beyond it extends the last quantile by
// a scaling law for each statistic. At n = 54500, four times 13625, root_ratio is 0.5.
double CriticalValueTables::quantile(int s, int j, double n) const {
  const int last = kCriticalSizeCount - 1;
  const double n_max = sizes_[last];
  if (!(n > n_max)) {
    return curves_[static_cast<std::size_t>(s) * kCriticalLevelCount + static_cast<std::size_t>(j)](
        n);
  }
  const double q = value(s, j, last);
  const double root_ratio = std::sqrt(n_max / n);
  switch (s) {
    // Shrinks like 1 / sqrt(n): at four times the largest size the quantile is halved.
    case kPanelKS:
      return q * root_ratio;
    // The median is held fixed and the distance from it shrinks like 1 / sqrt(n).
    case kPanelSW: {
      const double median = value(s, kMedianLevel, last);
      return median + (q - median) * root_ratio;
    }
    // Shrinks like 1 / n, so four times the size leaves a quarter of the quantile.
    case kPanelCC:
      return q * (n_max / n);
    // The distance from 1, the value of a perfect match, shrinks like 1 / sqrt(n): 0.98 becomes
    // 0.99 at four times the size.
    case kPanelAV:
      return 1.0 - (1.0 - q) * root_ratio;
    default:  // AD, SL, CM
      return q;
  }
}

// Builds the quantiles for this n as a curve over the levels, then inverts it by bisection to find
// the level of x. A level of 0.95 gives a p-value of 0.05, except for AV, where the level itself
// is the p-value.
double table_pvalue(const CriticalValueTables& tables, int s, int n, double x) {
  if (std::isnan(x)) return kFailMarker;
  std::array<double, kCriticalLevelCount> q;
  for (int j = 0; j < kCriticalLevelCount; ++j) q[j] = tables.quantile(s, j, n);
  const HermiteCurve curve(kCriticalLevelCount, kCriticalLevels.data(), q.data());
  const bool reversed = s == kPanelAV;  // small AV values are the unfavourable ones
  // Outside the tabulated quantiles the result is exactly 0 or 1, with no extrapolation into the
  // tails.
  if (x > q[kCriticalLevelCount - 1]) return reversed ? 1.0 : 0.0;
  if (x < q[0]) return reversed ? 0.0 : 1.0;
  // Bisection for the level whose quantile is x, to a relative width of 1e-5. The cap on the
  // steps ends the search where the extended end cubic is not monotone and the level would
  // otherwise be halved towards 0 for ever.
  double lo = 0.0;
  double hi = 1.0;
  double mid = 0.5;
  for (int step = 0; step < 200; ++step) {
    mid = (lo + hi) / 2.0;
    if (x > curve(mid)) {
      lo = mid;
    } else {
      hi = mid;
    }
    // The width is measured relative to mid, so levels near 1e-5 are resolved as finely in
    // proportion as those near 1.
    if ((hi - lo) / mid <= 1e-5) break;
  }
  return reversed ? mid : 1.0 - mid;
}

// Runs the statistics and looks each up separately, so one undefined statistic does not spoil the
// others: a sample of equal values yields the fail marker for SW, CC and AV while the other four
// are still looked up.
PanelValues uniformity_panel(const CriticalValueTables& tables, const PanelReference& ref,
                             const double* u, int n) {
  PanelValues p;
  p.fill(kFailMarker);
  if (n < 3 || !ref.ok()) return p;
  // The statistics loop over the size held in ref, so a mismatch would read past the end of u or
  // ignore part of it.
  if (ref.n() != n) throw std::invalid_argument("uniformity_panel: reference is for another n");
  const PanelValues stat = panel_statistics(u, ref);
  for (int s = 0; s < kPanelStatisticCount; ++s) p[s] = table_pvalue(tables, s, n, stat[s]);
  return p;
}

}  // namespace zorvalin
