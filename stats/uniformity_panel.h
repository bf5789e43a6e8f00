// The uniformity panel: seven third-level statistics of one sorted set of values in [0, 1]
// (normally the KS or the AD p-values of all sub-tests of a run), each turned into a p-value by
// interpolating tables of simulated critical values.
//
//   KS  Kolmogorov-Smirnov distance D
//   AD  Anderson-Darling A^2 (no clamp: a value of exactly 0 or 1 makes it infinite)
//   SL  sum (i/n - u_i)^2
//   CM  Cramer-von Mises W^2
//   SW  1 - W, W the Shapiro-Wilk statistic with Royston's coefficients
//   CC  1 - r^2, r the correlation of the sample with the order-statistic medians m_i
//   AV  (sum |M_i + Q_i| - sum |Q_i - M_i|) / 2, M and Q the medians and the sample centred and
//       scaled by their sums of absolute deviations
//
// Large values are unfavourable for KS..CC, small values for AV. Under the null hypothesis the
// values are independent U(0, 1); the critical values (quantiles at 73 probability levels for
// 62 sample sizes) come from tools/make_critical_values, which computes the statistics with
// panel_statistics below, and are loaded from critical_values.bin.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace zorvalin {

// Piecewise cubic Hermite interpolant through (x[k], y[k]), k = 0..K-1, x ascending, K >= 2.
// Slopes: the secant at both ends, the mean of the two neighbouring secants inside. Outside
// [x[0], x[K-1]] the end segment's cubic is extended. x and y are not owned and must outlive
// the curve; the slopes are computed at construction.
class HermiteCurve {
 public:
  HermiteCurve(int count, const double* x, const double* y);
  double operator()(double t) const;
  const std::vector<double>& slopes() const { return slopes_; }

 private:
  int count_;
  const double* x_;
  const double* y_;
  std::vector<double> slopes_;
};

// Royston's approximation of the Shapiro-Wilk coefficients a[1..floor(n/2)], stored at
// index 0..floor(n/2)-1; n >= 3 (empty for smaller n).
std::vector<double> shapiro_wilk_coefficients(int n);

// The Shapiro-Wilk W of a sorted sample u[0..n-1], n >= 3: the squared correlation of the
// sample with the antisymmetric coefficient vector. NaN when all values are equal (0/0).
double shapiro_wilk_w(const double* u, int n);

// Panel statistics in display order.
enum PanelStatistic : int { kPanelKS, kPanelAD, kPanelSL, kPanelCM, kPanelSW, kPanelCC, kPanelAV };
inline constexpr int kPanelStatisticCount = 7;
inline constexpr std::array<const char*, kPanelStatisticCount> kPanelStatisticNames = {
    "KS", "AD", "SL", "CM", "SW", "CC", "AV"};
using PanelValues = std::array<double, kPanelStatisticCount>;

// What the panel needs of one sample size n: the n order-statistic medians (the expensive part,
// n bisections of the incomplete beta function: about 0.9 s of CPU for n = 13625) and the
// Shapiro-Wilk coefficients. Compute it once per n and reuse it for every set of that size
// (the KS set and the AD set of a run). threads > 1 splits the medians over that many threads;
// the values do not depend on it.
class PanelReference {
 public:
  explicit PanelReference(int n, int threads = 1);

  int n() const { return n_; }
  // False when n < 3 or an order-statistic median reported a fault; the panel is then -1.
  bool ok() const { return ok_; }
  const std::vector<double>& medians() const { return medians_; }

 private:
  friend PanelValues panel_statistics(const double* u, const PanelReference& ref);

  int n_;
  bool ok_ = false;
  std::vector<double> medians_;         // m[i], i = 1..n at index i - 1
  std::vector<double> steps_;           // k / n, k = 0..n
  std::vector<double> midpoints_;       // (2i - 1) / (2n), i = 1..n at index i - 1
  std::vector<double> scaled_medians_;  // M[i] = (m[i] - mean m) / sum |m[i] - mean m|
  double median_sum_ = 0.0;             // sum m
  double median_square_sum_ = 0.0;      // sum m^2
  std::vector<double> sw_vector_;       // the full coefficient vector A[1..n]
  double sw_mean_ = 0.0;                // mean of A
  double sw_square_sum_ = 0.0;          // sum (A - mean A)^2
};

// The seven statistics of a sorted sample u[0..ref.n()-1], computed as the panel defines them.
// SW, CC and AV are NaN when all values are equal (they are 0/0 there); every statistic comes
// out NaN when ref is not ok(). Shared by the program and the table generator, so that the
// tables describe exactly what the program computes.
PanelValues panel_statistics(const double* u, const PanelReference& ref);

// The tabulated grid: 73 cumulative probability levels and 62 sample sizes.
inline constexpr int kCriticalLevelCount = 73;
inline constexpr int kCriticalSizeCount = 62;
extern const std::array<double, kCriticalLevelCount> kCriticalLevels;
extern const std::array<int, kCriticalSizeCount> kCriticalSizes;
inline constexpr std::size_t kCriticalValueCount =
    std::size_t{kPanelStatisticCount} * kCriticalLevelCount * kCriticalSizeCount;
inline constexpr const char* kCriticalValueFileName = "critical_values.bin";

// Index of T[s][j][k] (statistic s, level j, size k) in the flat table.
constexpr std::size_t critical_value_index(int s, int j, int k) {
  return (static_cast<std::size_t>(s) * kCriticalLevelCount + static_cast<std::size_t>(j)) *
             kCriticalSizeCount +
         static_cast<std::size_t>(k);
}

// File layout, all little-endian: "ZCVT", u32 version 1, u32 7, u32 73, u32 62, the 73 levels
// (f64), the 62 sizes (u32), the 31682 values (f64, index critical_value_index), and the
// CRC-32 (ISO-HDLC) of every byte before it. Throws std::runtime_error when it cannot write.
void write_critical_value_file(const std::filesystem::path& path, std::span<const double> values);

// CriticalValueTables: T[s][j][k] = the quantile of statistic s at probability level
// kCriticalLevels[j] for kCriticalSizes[k] uniform values, with one HermiteCurve over the sizes
// per (s, j). Not copyable (the curves point into the object's own arrays); movable.
class CriticalValueTables {
 public:
  // Reads and checks the file (size, header, grid, CRC-32, finite values non-decreasing in the
  // level). Throws std::runtime_error with a message naming the file and the fault.
  static CriticalValueTables load(const std::filesystem::path& path);
  // The same checks on the file's bytes; `name` stands for the file in the messages.
  static CriticalValueTables parse(std::span<const unsigned char> bytes, const std::string& name);
  explicit CriticalValueTables(std::vector<double> values);  // kCriticalValueCount values

  CriticalValueTables(CriticalValueTables&&) = default;
  CriticalValueTables& operator=(CriticalValueTables&&) = default;
  CriticalValueTables(const CriticalValueTables&) = delete;
  CriticalValueTables& operator=(const CriticalValueTables&) = delete;

  double value(int s, int j, int k) const { return values_[critical_value_index(s, j, k)]; }
  // The (s, j) curve at sample size n: Hermite interpolation over the sizes (the end cubic
  // extended below 3). Above the largest size the cubic extension would swing far off within a
  // few segment lengths, so the largest size's quantile is carried on by the statistic's
  // large-sample law: KS as 1/sqrt(n); AD, SL and CM unchanged (they have limit
  // distributions); SW's distance from its median as 1/sqrt(n); CC as 1/n; 1 - AV as
  // 1/sqrt(n).
  double quantile(int s, int j, double n) const;

 private:
  std::vector<double> values_;
  std::vector<double> sizes_;  // the sizes as doubles, the curves' abscissae
  std::vector<HermiteCurve> curves_;
};

// p-value of statistic s (0..6) with value x for a sample of n values: the level at which the
// interpolated quantile curve for n reaches x, by bisection; 1 - level for KS..CC, the level
// for AV. Beyond the outermost quantiles: 0 or 1 without search (reversed for AV). A NaN
// statistic gives -1.
double table_pvalue(const CriticalValueTables& tables, int s, int n, double x);

// The panel on a sorted sample u[0..n-1] of values in [0, 1]: seven p-values in the order
// KS, AD, SL, CM, SW, CC, AV; all seven -1 when the medians faulted or n < 3. A statistic that
// is undefined (SW, CC and AV of an all-equal sample) has p-value -1. ref must be for n.
PanelValues uniformity_panel(const CriticalValueTables& tables, const PanelReference& ref,
                             const double* u, int n);

}  // namespace zorvalin
