/*
 * Turns the p-values of a run into the figures of the result tables. Values enter the matrix one
 * sequence at a time through collect_sequence or all at once through adopt_matrix; gather then
 * picks out one sub-test's valid values, and these are tested for uniformity. The running pass
 * fills the sub-test and summary rows, while the final pass adds the finals, the Pearson rows and
 * the graph series. begin_final must come before the final_subtest calls, which store into the
 * vectors it sizes, and end_final must follow them because it reads those vectors.
 */
#include "engine/summary.h"

#include <algorithm>
#include <cmath>

#include "engine/format.h"
#include "stats/goodness_of_fit.h"
#include "stats/tail_functions.h"
#include "stats/uniformity_panel.h"

namespace zorvalin {
namespace {

// The summary rows come first in the results table, so sub-test x, counted from 0, is at row
// kFirstSubtestRow + x.
constexpr int kFirstSubtestRow = ResultTables::kSummaryRows;
// Column 0 holds the sub-test's label. The per-sequence columns are appended behind these by
// collect_sequence.
constexpr int kCountColumn = 1, kKsColumn = 2, kAdColumn = 3, kBinoColumn = 4, kMinColumn = 5,
              kMaxColumn = 6;

// The markers -1 and -2 fail this test, and so does a NaN, because a comparison with it is false.
bool is_valid(double p) { return p > -1; }

// The bin of p among b equal bins of [0, 1]. A value beyond either end (an infinity, a NaN, a
// value from a damaged p-value file) counts in the nearest end bin rather than indexing outside
// the counts.
int pearson_bin(double p, int b) {
  // With b = 10, p = 0.37 gives 3.7 and so bin 3, while p = 1 gives 10 and has to be pulled back
  // to bin 9. The negated comparison also catches a NaN, which a plain scaled <= 0 would let
  // through to the cast.
  const double scaled = p * b;
  if (!(scaled > 0)) return 0;
  if (scaled >= b) return b - 1;
  return static_cast<int>(scaled);
}

}  // namespace

bool write_uniformity_panel(ResultTables& tables, const CriticalValueTables& critical_values,
                            int threads) {
  const GraphSeries& graph = tables.graph;
  const int g = graph.count();
  if (g < 3) return false;
  const PanelReference reference(g, threads);   // the order-statistic medians of g, once
  const PanelValues ks = uniformity_panel(critical_values, reference, graph.ks.data(), g);
  const PanelValues ad = uniformity_panel(critical_values, reference, graph.ad.data(), g);
  for (int row = 0; row < kPanelStatisticCount; ++row) {
    tables.stat_tests.add_row(kPanelStatisticNames[row]);
    const TableCell ks_cell = stat_cell(ks[row]);
    const TableCell ad_cell = stat_cell(ad[row]);
    tables.stat_tests.set(row, 0, ks_cell.text, ks_cell.colour);
    tables.stat_tests.set(row, 1, ad_cell.text, ad_cell.colour);
    tables.finals.panel.push_back({kPanelStatisticNames[row], ks[row], ad[row]});
  }
  return true;
}

RunSummary::RunSummary(ResultTables& tables, PvalueFormat format)
    : tables_(tables), format_(format) {}

void RunSummary::set_summary_cell(TextTable& table, int row, int column, double p) {
  table.set(row, column, format_.text(p), pvalue_colour(p));
}

bool RunSummary::collect_sequence(int sequence, std::span<const std::string> labels,
                                  std::span<const double> pvalues) {
  const bool aligned = matrix_.add_sequence(labels, pvalues);
  TextTable& results = tables_.results;
  results.add_column(strprintf("%d", sequence));
  if (sequence == 1) name_subtest_rows();
  // The cells are read back from the matrix rather than from pvalues, so a sequence that was cut
  // or padded still fills exactly one cell per sub-test row. Those rows must exist by now, which
  // is why sequence 1 names them first.
  const std::size_t s = matrix_.sequences() - 1;
  const int column = results.columns() - 1;
  for (std::size_t x = 0; x < matrix_.subtests(); ++x)
    results.set(kFirstSubtestRow + static_cast<int>(x), column, format_.text(matrix_.value(s, x)));
  return aligned;
}

void RunSummary::name_subtest_rows() {
  for (std::size_t x = 0; x < matrix_.subtests(); ++x) {
    tables_.results.add_row(strprintf("%d", static_cast<int>(x + 1)));
    tables_.results.set(kFirstSubtestRow + static_cast<int>(x), 0, matrix_.labels()[x]);
  }
}

void RunSummary::adopt_matrix(PvalueMatrix matrix) {
  matrix_ = std::move(matrix);
  name_subtest_rows();
}

RunSummary::SubtestValues RunSummary::gather(std::size_t subtest, std::size_t sequences) const {
  SubtestValues values;
  values.valid.reserve(sequences);
  for (std::size_t s = 0; s < sequences; ++s) {
    const double p = matrix_.value(s, subtest);
    // A -1 marks a failure and is remembered for the red count cell; other markers just drop out.
    // The values 0.3, -1 and 0.1 give valid = {0.1, 0.3} and any_fail = true.
    if (p == -1) values.any_fail = true;
    if (is_valid(p)) values.valid.push_back(p);
  }
  if (values.valid.size() >= 2) sort_ascending(values.valid);
  return values;
}

// The smallest or largest p-value, red when it lies beyond 0.01 / T from either end.
void RunSummary::write_extreme(int row, int column, double value) {
  // T is the number of values in the whole matrix, not in this sub-test, so the margin narrows as
  // the run grows: 5000 values give 0.000002.
  const double margin = 0.01 / static_cast<double>(matrix_.size());
  const bool extreme = value < margin || value > 1 - margin;
  tables_.results.set(row, column, format_.text(value), extreme ? CellColour::red : CellColour::none);
}

void RunSummary::summarise_subtest(std::size_t subtest, std::size_t sequences,
                                   const SubtestValues& values, double& ks, double& ad,
                                   double* bino) {
  const int row = kFirstSubtestRow + static_cast<int>(subtest);
  const std::size_t k = values.valid.size();
  // With fewer than two valid values both figures stay at -1, which is_valid filters out later.
  // front and back are the extremes only because gather has sorted the values.
  ks = ad = -1;
  if (k >= 2) {
    write_extreme(row, kMinColumn, values.valid.front());
    write_extreme(row, kMaxColumn, values.valid.back());
    ks = ks_uniform_pvalue(values.valid);
    ad = ad_uniform_pvalue(values.valid);
  }
  tables_.results.set(row, kCountColumn, strprintf("%d", static_cast<int>(k)),
                      values.any_fail ? CellColour::red : CellColour::none);
  // Set here and not reset by the summary, so one failure in one sub-test is enough for the
  // warning that finish_so_far writes.
  if (values.any_fail) tables_.big_failure = true;
  if (sequences > 1) {
    set_summary_cell(tables_.results, row, kKsColumn, ks);
    set_summary_cell(tables_.results, row, kAdColumn, ad);
  }
  // For a single sequence the binomial figure is worked out only when the caller asks for it
  // through bino, and its cell is left alone here.
  if (sequences <= 1 && !bino) return;
  const double binomial = threshold_binomial_pvalue(values.valid);
  if (sequences > 1) set_summary_cell(tables_.results, row, kBinoColumn, binomial);
  if (bino) *bino = binomial;
}

// One column of the summary rows: the count of valid values in `count_row`, then the KS and AD
// p-values of the set in rows 0 and 1.
void RunSummary::summarise_rows(std::vector<double> values, int count_row, int count_column,
                                int value_column) {
  // Sorting brings the negative markers to the front, so everything from the first valid value on
  // is valid: {0.7, -1, 0.2} becomes {-1, 0.2, 0.7} and the count is 2.
  sort_ascending(values);
  const auto first_valid = std::find_if(values.begin(), values.end(), is_valid);
  const std::span<const double> valid(first_valid, values.end());
  tables_.results.set(count_row, count_column, strprintf("%d", static_cast<int>(valid.size())));
  if (valid.size() >= 2) {
    set_summary_cell(tables_.results, 0, value_column, ks_uniform_pvalue(valid));
    set_summary_cell(tables_.results, 1, value_column, ad_uniform_pvalue(valid));
  }
}

void RunSummary::summarise_so_far() {
  // Recorded even when the matrix holds too little to summarise, so summarise_final does not
  // repeat the pass for the same sequences.
  summarised_sequences_ = matrix_.sequences();
  if (matrix_.size() <= 1) return;
  const std::size_t j = matrix_.subtests();
  const std::size_t sequences = matrix_.sequences();
  std::vector<double> ks(j), ad(j);
  for (std::size_t x = 0; x < j; ++x) summarise_subtest(x, sequences, gather(x, sequences), ks[x], ad[x]);
  finish_so_far(std::move(ks), std::move(ad));
}

void RunSummary::finish_so_far(std::vector<double> ks, std::vector<double> ad) {
  if (tables_.big_failure) tables_.results.set(0, 0, "WARNING!\nBig failure", CellColour::red);
  // A second level of testing: the sub-tests' KS p-values are judged as one set and their AD
  // p-values as another, which takes at least two sub-tests.
  if (ks.size() >= 2) {
    summarise_rows(std::move(ks), 0, kCountColumn, kKsColumn);
    summarise_rows(std::move(ad), 1, kCountColumn, kAdColumn);
  }
}

// The summary rows' binomial p-values over the sub-tests' final KS and AD p-values.
void RunSummary::write_final_binomials() {
  if (matrix_.subtests() <= 2) return;
  auto valid_of = [](const std::vector<double>& all) {
    std::vector<double> valid;
    std::copy_if(all.begin(), all.end(), std::back_inserter(valid), is_valid);
    return valid;
  };
  const std::vector<double> ks = valid_of(final_ks_);
  const std::vector<double> ad = valid_of(final_ad_);
  const double b1 = threshold_binomial_pvalue(ks);
  // A result of -2 means there is no binomial figure, and the cell then keeps what it had.
  if (b1 != -2) set_summary_cell(tables_.results, 2, kKsColumn, b1);
  const double b2 = threshold_binomial_pvalue(ad);
  tables_.results.set(2, kCountColumn, strprintf("%d", static_cast<int>(ad.size())));
  if (b2 != -2) set_summary_cell(tables_.results, 2, kAdColumn, b2);
}

// The Pearson table's bin columns: b = round(sqrt(m)) equal bins for m sequences; none (and no
// table) when that is at most 1.
int RunSummary::add_pearson_columns(std::size_t sequences) {
  // Adding 0.5 before floor rounds to the nearest integer: 100 sequences give 10 bins, 3 give 2,
  // and 2 give 1 and therefore no table.
  const int bins_max = static_cast<int>(std::floor(std::sqrt(static_cast<double>(sequences)) + 0.5));
  if (bins_max <= 1) return 0;
  for (int b = 1; b <= bins_max; ++b) tables_.pearson.add_column(strprintf("%d", b));
  return bins_max;
}

// A chi-square of the sub-test's valid values over b = round(sqrt(m)) equal bins.
void RunSummary::write_pearson_row(std::size_t subtest, const std::vector<double>& valid) {
  TextTable& pearson = tables_.pearson;
  const int row = static_cast<int>(subtest);
  pearson.add_row(strprintf("%d", row + 1));
  pearson.set(row, 0, matrix_.labels()[subtest]);
  const std::size_t m = valid.size();
  // The bins follow this sub-test's own valid count. It cannot exceed the number of sequences
  // behind the columns, so the row fits, though its last bin cells may stay unset.
  const int b = static_cast<int>(std::floor(std::sqrt(static_cast<double>(m)) + 0.5));
  // Only m = 0 rounds to no bins; returning here avoids the division by zero below.
  if (b == 0) {
    pearson.set(row, 2, "/");
    set_summary_cell(pearson, row, 1, -1);
    return;
  }
  const double expected = static_cast<double>(m) / b;
  pearson.set(row, 2, strprintf("%.1f", expected));
  pearson_counts_.assign(static_cast<std::size_t>(b), 0u);
  for (const double p : valid) ++pearson_counts_[pearson_bin(p, b)];
  double chi2 = 0;
  for (int i = 0; i < b; ++i) {
    pearson.set(row, 3 + i, strprintf("%u", pearson_counts_[i]));
    chi2 += (pearson_counts_[i] - expected) * (pearson_counts_[i] - expected) / expected;
  }
  // Below 3 expected values per bin no p-value is shown: 8 values in 3 bins give a slash, 9 in 3
  // bins a figure. This also keeps out b = 1, reached with 1 or 2 values, which would leave 0
  // degrees of freedom.
  if (m < 3u * static_cast<unsigned>(b))
    pearson.set(row, 1, "/");
  else
    set_summary_cell(pearson, row, 1, chi2_pvalue(chi2, b - 1));
}

void RunSummary::write_graph() {
  GraphSeries& graph = tables_.graph;
  graph = {};
  for (std::size_t x = 0; x < final_ks_.size(); ++x) {
    // Requiring both figures keeps the two series equally long, as write_uniformity_panel assumes
    // when it uses one count for both. Each is then sorted on its own, so equal indexes no longer
    // mean the same sub-test.
    if (is_valid(final_ks_[x]) && is_valid(final_ad_[x])) {
      graph.ks.push_back(final_ks_[x]);
      graph.ad.push_back(final_ad_[x]);
    }
  }
  sort_ascending(graph.ks);
  sort_ascending(graph.ad);
}

// One sub-test's final figures, its binomial cell and its Pearson row, from its values over the
// first n sequences.
void RunSummary::final_subtest(std::size_t x, std::size_t n, bool pearson, const SubtestValues& values,
                               const Known* known) {
  // Otherwise the entries keep the -1 that begin_final put there.
  if (values.valid.size() > 1) {
    final_ks_[x] = known ? known->ks : ks_uniform_pvalue(values.valid);
    final_ad_[x] = known ? known->ad : ad_uniform_pvalue(values.valid);
  }
  FinalValues::Subtest final{matrix_.labels()[x], final_ks_[x], final_ad_[x]};
  final.bino = known ? known->bino : threshold_binomial_pvalue(values.valid);
  if (!values.valid.empty()) {
    final.pv_min = *std::min_element(values.valid.begin(), values.valid.end());
    final.pv_max = *std::max_element(values.valid.begin(), values.valid.end());
  }
  final.valid = static_cast<int>(values.valid.size());
  final.fail_marker = values.any_fail;
  if (n >= 2) {
    const int row = kFirstSubtestRow + static_cast<int>(x);
    if (final.bino == -2)
      tables_.results.set(row, kBinoColumn, format_.slash());
    else
      set_summary_cell(tables_.results, row, kBinoColumn, final.bino);
  }
  if (pearson) write_pearson_row(x, values.valid);
  tables_.finals.subtests.push_back(std::move(final));
}

void RunSummary::begin_final(std::size_t n) {
  final_ks_.assign(matrix_.subtests(), -1);
  final_ad_.assign(matrix_.subtests(), -1);
  tables_.finals.subtests.clear();
  // The columns are added to those the Pearson table already has, so a second final pass on the
  // same tables would append them again.
  pearson_bins_ = add_pearson_columns(n);
}

void RunSummary::end_final(std::size_t n) {
  const std::size_t j = matrix_.subtests();
  if (n >= 2) write_final_binomials();
  if (j <= 1) {
    for (int row : {0, 1})
      for (int column : {kKsColumn, kAdColumn})
        tables_.results.set(row, column, format_.slash(), CellColour::blue);
  }
  if (j >= 2) write_graph();
}

void RunSummary::summarise_final(int sequences) {
  // The running figures are part of the final rows: bring them up to date when the run left
  // them behind.
  if (summarised_sequences_ != matrix_.sequences()) summarise_so_far();
  // A negative count is taken as 0. The count must not exceed the sequences in the matrix, since
  // gather reads that many.
  const std::size_t n = static_cast<std::size_t>(std::max(sequences, 0));
  begin_final(n);
  for (std::size_t x = 0; x < matrix_.subtests(); ++x)
    final_subtest(x, n, pearson_bins_ > 0, gather(x, n));
  end_final(n);
}

void RunSummary::summarise_whole() {
  const std::size_t n = matrix_.sequences();
  const std::size_t j = matrix_.subtests();
  std::vector<double> ks(j), ad(j);
  begin_final(n);
  for (std::size_t x = 0; x < j; ++x) {
    const SubtestValues values = gather(x, n);
    if (matrix_.size() <= 1) {
      final_subtest(x, n, pearson_bins_ > 0, values);
      continue;
    }
    // The figures summarise_subtest works out are the final ones too: computed once.
    Known known;
    // This must run before final_subtest, which writes the same binomial cell again and puts a
    // slash there when the figure is -2.
    summarise_subtest(x, n, values, ks[x], ad[x], &known.bino);
    known.ks = ks[x];
    known.ad = ad[x];
    final_subtest(x, n, pearson_bins_ > 0, values, &known);
  }
  if (matrix_.size() > 1) finish_so_far(std::move(ks), std::move(ad));
  end_final(n);
}

}  // namespace zorvalin
