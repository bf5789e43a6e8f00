// Pearson's chi-square over classes pooled into cells, as the Weight, Partition, Windowed
// autocorrelation and random walk tests form it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "stats/exact_law.h"
#include "stats/tail_functions.h"

namespace zorvalin {

// Classes are added in the test's order; the running sums close a cell once its expectation
// reaches `least`. A remainder still open after the last class joins the last closed cell, so
// that the cells hold every observation and their total is fixed: dropped, it would leave cells
// whose total varies, and X's mean would exceed its cells - 1 degrees of freedom (with a few
// dozen observations the p-values then lean towards 0 by D = 0.015).
class PooledChiSquare {
 public:
  explicit PooledChiSquare(double least = 5.0) : least_(least) {}

  void add(double expected, double observed) {
    total_e_ += expected;
    open_e_ += expected;
    open_o_ += observed;
    if (open_e_ < least_) return;
    if (cells_ > 0) {
      closed_ += term(last_e_, last_o_);
      closed_inverse_ += 1.0 / last_e_;
    }
    ++cells_;
    last_e_ = open_e_;
    last_o_ = open_o_;
    open_e_ = open_o_ = 0.0;
  }

  int cells() const { return cells_; }
  double total_expected() const { return total_e_; }
  // X over the cells, the remainder in the last one; 0 when no cell closed.
  double statistic() const {
    return cells_ == 0 ? 0.0 : closed_ + term(last_e_ + open_e_, last_o_ + open_o_);
  }
  // X judged as a chi-square with cells - 1 degrees of freedom.
  double pvalue() const { return gamma_q((cells_ - 1) / 2.0, statistic() / 2.0); }
  // The same, or the short marker when fewer than two cells closed (no degree of freedom).
  double pvalue_or_short() const { return cells_ < 2 ? kShortMarker : pvalue(); }

  // For counts of n = (the expectations' total) independent observations, each in exactly one
  // cell: X judged by the gamma law with X's exact mean k - 1 and exact variance
  // 2 (k - 1) + sum 1/e_i - (k^2 + 2k - 2) / n over the k cells. With few observations in some
  // cells X's variance departs from the chi-square's 2 (k - 1) (it exceeds it when some cells
  // expect far fewer than others, as the random walks' rare values do). The short marker when
  // fewer than two cells closed.
  double multinomial_pvalue_or_short() const;
  // That exact variance of X (the cells as they stand; at least one closed).
  double multinomial_variance() const;

 private:
  static double term(double expected, double observed) {
    return (observed - expected) * (observed - expected) / expected;
  }

  double least_;
  int cells_ = 0;
  double closed_ = 0.0;                 // the terms of the cells before the last
  double closed_inverse_ = 0.0;         // sum of 1/e over the cells before the last
  double total_e_ = 0.0;
  double last_e_ = 0.0, last_o_ = 0.0;  // the last closed cell
  double open_e_ = 0.0, open_o_ = 0.0;  // the cell being filled
};

inline double PooledChiSquare::multinomial_variance() const {
  const double k = cells_;
  const double inverse_sum = closed_inverse_ + 1.0 / (last_e_ + open_e_);
  return 2.0 * (k - 1.0) + inverse_sum - (k * k + 2.0 * k - 2.0) / total_e_;
}

inline double PooledChiSquare::multinomial_pvalue_or_short() const {
  if (cells_ < 2) return kShortMarker;
  const double mean = cells_ - 1.0;
  const double variance = multinomial_variance();
  return gamma_q(mean * mean / variance, statistic() * mean / variance);
}

// The expectations of the cells that PooledChiSquare forms from classes with these
// expectations, in the same order and summation (a remainder added to the last cell): what an
// exact law of the pooled statistic needs.
inline std::vector<double> pooled_cell_expectations(std::span<const double> classes,
                                                    double least = 5.0) {
  std::vector<double> cells;
  double open = 0.0;
  for (const double e : classes) {
    open += e;
    if (open < least) continue;
    cells.push_back(open);
    open = 0.0;
  }
  if (!cells.empty()) cells.back() += open;
  return cells;
}

// Builds `law` as the exact law of PooledChiSquare's X for `trials` observations over classes with
// these expectations (which sum to trials): the multinomial law of the pooled cells, X summed as
// PooledChiSquare sums it. False (nothing built) past `max_outcomes` outcomes.
inline bool build_pooled_chi_square_law(MultinomialLaw& law, uint64_t trials,
                                        std::span<const double> class_expectations,
                                        std::size_t max_outcomes) {
  const std::vector<double> cells = pooled_cell_expectations(class_expectations);
  const double n = static_cast<double>(trials);
  std::vector<double> probabilities;
  for (const double e : cells) probabilities.push_back(e / n);
  const auto statistic = [&cells](std::span<const uint64_t> counts) {
    double x = 0.0;
    for (std::size_t j = 0; j < cells.size(); ++j) {
      const double d = static_cast<double>(counts[j]) - cells[j];
      x += d * d / cells[j];
    }
    return x;
  };
  return law.build(trials, probabilities, statistic, max_outcomes);
}

}  // namespace zorvalin
