// Result collection and summary: every p-value of the run goes into the PvalueMatrix and the
// results table; after each sequence each sub-test's p-values so far are judged for uniformity
// (KS, AD, "Bino", smallest and largest); at the end come the binomial column, the summary
// rows, the Pearson table and the graph's series.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "engine/pvalue_format.h"
#include "engine/pvalue_matrix.h"
#include "engine/result_tables.h"

namespace zorvalin {

class CriticalValueTables;

// The seven uniformity statistics of the graph's two series (sub-tests' KS p-values in column 0,
// AD p-values in column 1) as rows "KS" … "AV" of the statistical-tests table. Only when the
// graph holds at least 3 points; returns whether the rows were written.
bool write_uniformity_panel(ResultTables& tables, const CriticalValueTables& critical_values,
                            int threads);

class RunSummary {
 public:
  RunSummary(ResultTables& tables, PvalueFormat format);

  // Stores sequence s's values (1-based, collection order) and writes its column. Sequence 1
  // fixes the sub-tests and names the rows. Returns false when a later sequence brought another
  // number of values (they are then stored cut or padded with the "short" marker).
  bool collect_sequence(int sequence, std::span<const std::string> labels,
                        std::span<const double> pvalues);
  // Takes a whole run's values at once (a merge of shards): names the sub-test rows but adds no
  // per-sequence columns, so the tables stay small; the report prints those from the matrix.
  void adopt_matrix(PvalueMatrix matrix);
  // The running per-sub-test statistics over the sequences collected so far. It goes over every
  // value, so a run calls it at a bounded rate rather than after every sequence.
  void summarise_so_far();
  // The final statistics over the first `sequences` sequences (bringing the running ones up to
  // date first when needed).
  void summarise_final(int sequences);
  // summarise_so_far() and summarise_final() over all sequences of the matrix, with the same
  // results, in one pass that gathers and sorts each sub-test's values once (a merge of shards).
  void summarise_whole();

  const PvalueMatrix& matrix() const { return matrix_; }
  // Each sub-test's final KS and AD p-values (-1 where fewer than 2 valid values).
  const std::vector<double>& final_ks() const { return final_ks_; }
  const std::vector<double>& final_ad() const { return final_ad_; }

 private:
  struct SubtestValues {
    std::vector<double> valid;   // sorted when there are at least 2
    bool any_fail = false;
  };
  SubtestValues gather(std::size_t subtest, std::size_t sequences) const;
  void write_extreme(int row, int column, double value);
  // Figures of a sub-test already worked out for its row.
  struct Known {
    double ks = -1, ad = -1, bino = -2;
  };
  void summarise_subtest(std::size_t subtest, std::size_t sequences, const SubtestValues& values,
                         double& ks, double& ad, double* bino = nullptr);
  void summarise_rows(std::vector<double> ks, int count_row, int count_column, int value_column);
  void finish_so_far(std::vector<double> ks, std::vector<double> ad);
  void begin_final(std::size_t sequences);
  void final_subtest(std::size_t subtest, std::size_t sequences, bool pearson,
                     const SubtestValues& values, const Known* known = nullptr);
  void end_final(std::size_t sequences);
  void write_final_binomials();
  int add_pearson_columns(std::size_t sequences);
  void write_pearson_row(std::size_t subtest, const std::vector<double>& valid);
  void write_graph();
  void set_summary_cell(TextTable& table, int row, int column, double p);
  void name_subtest_rows();

  ResultTables& tables_;
  PvalueFormat format_;
  PvalueMatrix matrix_;
  std::vector<double> final_ks_, final_ad_;
  std::vector<unsigned> pearson_counts_;
  int pearson_bins_ = 0;
  std::size_t summarised_sequences_ = 0;   // sequences the running figures cover
};

}  // namespace zorvalin
