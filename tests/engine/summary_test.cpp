// Result collection and summary on hand-made p-value sets, and the texts of p-values.
#include "engine/summary.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "engine/pvalue_format.h"
#include "stats/goodness_of_fit.h"

namespace zorvalin {
namespace {

TEST(PvalueFormat, TextsByDigits) {
  struct Case {
    int digits;
    double x;
    const char* text;
  };
  const Case cases[] = {
      {4, 0.5, "0.5000"},     {4, 0.001, "0.0010"},  {4, 0.0005, "5e-04"},  {4, 0.0, "     0"},
      {4, -1, " fail"},       {4, -2, " short"},     {7, 0.0000012, "0.0000012"},
      {7, 0.0000005, "5.00e-07"}, {3, 0.05, "0.050"},
  };
  for (const Case& c : cases) EXPECT_EQ(PvalueFormat(c.digits).text(c.x), c.text) << c.x;
  EXPECT_EQ(PvalueFormat(4).slash(), "     /");
  EXPECT_EQ(pvalue_colour(0.005), CellColour::orange);
  EXPECT_EQ(pvalue_colour(0.0009), CellColour::red);
  EXPECT_EQ(pvalue_colour(0.5), CellColour::blue);
  EXPECT_EQ(pvalue_colour(-2), CellColour::red);
}

// The report's cells printed straight from the p-values are text() in "%*s  ".
TEST(PvalueFormat, CellsAreTheTextsPadded) {
  for (int digits = 3; digits <= 7; ++digits) {
    const PvalueFormat format(digits);
    for (const double x : {0.5, 0.123456789, 0.99999995, 1.0, 0.00125, 0.0012345, 1e-3, 5e-4,
                           1e-9, 0.0, -1.0, -2.0, 0.00099999}) {
      std::string cell;
      format.append_cell(cell, x);
      const std::string text = format.text(x);
      EXPECT_EQ(cell, std::string(std::max<std::size_t>(format.width(), text.size()) - text.size(), ' ') +
                          text + "  ")
          << digits << " " << x;
    }
  }
}

TEST(StatCell, ExtremesAndErrors) {
  EXPECT_EQ(stat_cell(1).text, "> 0.99999");
  EXPECT_EQ(stat_cell(0.999996).text, "1.00000");
  EXPECT_EQ(stat_cell(0).text, "< 0.00001");
  EXPECT_EQ(stat_cell(-1).text, "err");
  EXPECT_EQ(stat_cell(0.005).colour, CellColour::orange);
  EXPECT_EQ(stat_cell(0.5).colour, CellColour::none);
}

// Feeds `sequences` columns of values: values[s][x] is sub-test x in sequence s.
struct Fixture {
  ResultTables tables;
  RunSummary summary{tables, PvalueFormat(4)};

  // The running summary after every sequence, or after every `pace`-th one only (as a run does
  // when summarising takes long); the final figures must not depend on it.
  void feed(const std::vector<std::string>& labels, const std::vector<std::vector<double>>& values,
            std::size_t pace = 1) {
    for (std::size_t s = 0; s < values.size(); ++s) {
      summary.collect_sequence(static_cast<int>(s + 1), labels, values[s]);
      if (s % pace == 0) summary.summarise_so_far();
    }
    summary.summarise_final(static_cast<int>(values.size()));
  }
  const std::string& cell(int row, int column) const { return tables.results.text(row, column); }
};

// Evenly spread values (k + 0.5) / count, shuffled by a stride so that order does not matter.
std::vector<double> spread(int count, int stride) {
  std::vector<double> v(count);
  for (int k = 0; k < count; ++k) v[(k * stride) % count] = (k + 0.5) / count;
  return v;
}

TEST(RunSummary, OneSequenceShowsOnlyTheCounts) {
  Fixture f;
  f.feed({"A", "B"}, {{0.3, 0.7}});
  EXPECT_EQ(f.tables.results.rows(), 5);
  EXPECT_EQ(f.tables.results.columns(), 8);
  EXPECT_EQ(f.cell(3, 0), "A");
  EXPECT_EQ(f.cell(3, 7), "0.3000");
  for (int row : {3, 4}) {
    EXPECT_EQ(f.cell(row, 1), "1");
    for (int column = 2; column <= 6; ++column) EXPECT_EQ(f.cell(row, column), "") << column;
  }
  EXPECT_EQ(f.cell(0, 1), "0");
  EXPECT_EQ(f.cell(1, 1), "0");
  EXPECT_EQ(f.tables.pearson.rows(), 0);
  EXPECT_EQ(f.tables.graph.count(), 0);
}

TEST(RunSummary, TwoSequencesGiveKsAdAndBinoButNoPearson) {
  Fixture f;
  f.feed({"A", "B", "C"}, {{0.3, 0.7, 0.2}, {0.6, 0.1, 0.9}});
  const std::vector<double> a = {0.3, 0.6};
  EXPECT_EQ(f.cell(3, 2), PvalueFormat(4).text(ks_uniform_pvalue(a)));
  EXPECT_EQ(f.cell(3, 3), PvalueFormat(4).text(ad_uniform_pvalue(a)));
  EXPECT_FALSE(f.cell(3, 4).empty());
  EXPECT_EQ(f.cell(3, 5), "0.3000");
  EXPECT_EQ(f.cell(3, 6), "0.6000");
  EXPECT_EQ(f.tables.pearson.rows(), 0);
  EXPECT_EQ(f.cell(0, 1), "3");
  EXPECT_EQ(f.tables.graph.count(), 3);
}

TEST(RunSummary, FiftySequencesMakeSevenPearsonBins) {
  Fixture f;
  std::vector<std::vector<double>> values(50, std::vector<double>(2));
  const std::vector<double> a = spread(50, 7);
  for (int s = 0; s < 50; ++s) {
    values[s][0] = a[s];
    values[s][1] = s < 8 ? (s + 0.5) / 8 : -2;   // only 8 valid values
  }
  f.feed({"full", "short"}, values);
  const TextTable& p = f.tables.pearson;
  ASSERT_EQ(p.rows(), 2);
  ASSERT_EQ(p.columns(), 3 + 7);
  EXPECT_EQ(p.column_label(3), "1");
  EXPECT_EQ(p.text(0, 2), "7.1");
  int total = 0;
  for (int b = 0; b < 7; ++b) total += std::stoi(p.text(0, 3 + b));
  EXPECT_EQ(total, 50);
  EXPECT_EQ(p.text(1, 2), "2.7");         // 8 values in 3 bins
  EXPECT_EQ(p.text(1, 1), "/");           // 8 < 3 * 3
  EXPECT_EQ(p.text(1, 6), "");            // bins beyond its own stay empty
  EXPECT_EQ(f.cell(4, 1), "8");
}

// Values outside [0, 1] that count as valid (above the -1 marker) land in the end bins: none
// may index outside the bin counts, however large, infinite or negative.
TEST(RunSummary, PearsonBinsHoldValuesBeyondEitherEndInTheEndBins) {
  Fixture f;
  const double inf = std::numeric_limits<double>::infinity();
  const std::vector<double> column = {-0.5, 0.2, 0.5, 0.9, 1.0, 1.5, 3e9, 1e308, inf};
  std::vector<std::vector<double>> values;
  for (const double p : column) values.push_back({p});
  f.feed({"wild"}, values);
  const TextTable& p = f.tables.pearson;
  ASSERT_EQ(p.columns(), 3 + 3);   // 9 sequences: 3 bins
  EXPECT_EQ(p.text(0, 3), "2");
  EXPECT_EQ(p.text(0, 4), "1");
  EXPECT_EQ(p.text(0, 5), "6");
}

TEST(RunSummary, ExtremeMinimaAreRedRelativeToTheValueCount) {
  Fixture f;
  std::vector<std::vector<double>> values(100, std::vector<double>(20, 0.5));
  values[3][0] = 0.000004;   // T = 2000: below 0.01 / 2000
  values[4][1] = 0.000006;   // above it
  f.feed(std::vector<std::string>(20, "x"), values);
  EXPECT_EQ(f.tables.results.cell(3, 5).colour, CellColour::red);
  EXPECT_EQ(f.tables.results.cell(4, 5).colour, CellColour::none);
}

TEST(RunSummary, FailMarkersRaiseTheWarningAndAllShortSubtestsFail) {
  Fixture f;
  f.feed({"A", "B", "C"}, {{0.3, -2, 0.5}, {-1, -2, 0.6}, {0.8, -2, 0.1}});
  EXPECT_TRUE(f.tables.big_failure);
  EXPECT_EQ(f.cell(0, 0), "WARNING!\nBig failure");
  EXPECT_EQ(f.tables.results.cell(3, 1).colour, CellColour::red);
  EXPECT_EQ(f.cell(3, 1), "2");
  EXPECT_EQ(f.cell(4, 1), "0");
  EXPECT_EQ(f.cell(4, 2), " fail");
  EXPECT_EQ(f.cell(4, 3), " fail");
  EXPECT_EQ(f.cell(0, 1), "2");   // B's KS is not counted
}

TEST(RunSummary, ASingleSubtestGetsBlueSlashesInTheSummaryBlock) {
  Fixture f;
  f.feed({"only"}, {{0.2}, {0.4}, {0.9}});
  for (int row : {0, 1})
    for (int column : {2, 3}) {
      EXPECT_EQ(f.cell(row, column), "     /");
      EXPECT_EQ(f.tables.results.cell(row, column).colour, CellColour::blue);
    }
}

TEST(RunSummary, FinalBinomialsOverTheSubtests) {
  Fixture f;
  std::vector<std::vector<double>> values(30, std::vector<double>(10));
  for (int s = 0; s < 30; ++s)
    for (int x = 0; x < 10; ++x) values[s][x] = spread(30, 7 + 2 * x)[s];
  f.feed(std::vector<std::string>(10, "t"), values);
  EXPECT_EQ(f.cell(2, 1), "10");
  EXPECT_FALSE(f.cell(2, 2).empty());
  EXPECT_FALSE(f.cell(2, 3).empty());
  EXPECT_EQ(f.tables.graph.count(), 10);
  EXPECT_TRUE(std::is_sorted(f.tables.graph.ks.begin(), f.tables.graph.ks.end()));
}

// Every final cell, figure and series of two summaries of the same values.
void expect_same_tables(const ResultTables& tables, const ResultTables& expected) {
  ASSERT_EQ(tables.results.rows(), expected.results.rows());
  for (int row = 0; row < tables.results.rows(); ++row)
    for (int column = 0; column < ResultTables::kFixedColumns; ++column) {
      EXPECT_EQ(tables.results.text(row, column), expected.results.text(row, column)) << row << "," << column;
      EXPECT_EQ(tables.results.cell(row, column).colour, expected.results.cell(row, column).colour);
    }
  EXPECT_EQ(tables.big_failure, expected.big_failure);
  ASSERT_EQ(tables.pearson.rows(), expected.pearson.rows());
  ASSERT_EQ(tables.pearson.columns(), expected.pearson.columns());
  for (int row = 0; row < tables.pearson.rows(); ++row)
    for (int column = 0; column < tables.pearson.columns(); ++column)
      EXPECT_EQ(tables.pearson.text(row, column), expected.pearson.text(row, column));
  EXPECT_EQ(tables.graph.ks, expected.graph.ks);
  EXPECT_EQ(tables.graph.ad, expected.graph.ad);
  ASSERT_EQ(tables.finals.subtests.size(), expected.finals.subtests.size());
  for (std::size_t x = 0; x < tables.finals.subtests.size(); ++x) {
    EXPECT_EQ(tables.finals.subtests[x].ks, expected.finals.subtests[x].ks);
    EXPECT_EQ(tables.finals.subtests[x].bino, expected.finals.subtests[x].bino);
    EXPECT_EQ(tables.finals.subtests[x].fail_marker, expected.finals.subtests[x].fail_marker);
  }
}

// A merge's single pass over the whole matrix leaves the tables exactly as the live run's
// sequence-by-sequence summaries do: sub-tests with fail markers, short values and too few
// valid values included. So does a run whose running summary was brought up to date only now
// and then.
TEST(RunSummary, TheWholeMatrixAtOnceOrASparseRunningSummaryGiveTheLiveRunsTables) {
  const std::vector<std::string> labels = {"a", "b", "c", "d"};
  std::vector<std::vector<double>> values(17, std::vector<double>(4));
  for (int s = 0; s < 17; ++s) {
    values[s][0] = spread(17, 5)[s];
    values[s][1] = s == 3 ? -1 : spread(17, 3)[s] * 0.2;   // a fail marker, and skewed
    values[s][2] = s < 16 ? -2 : 0.5;                      // a single valid value
    values[s][3] = spread(17, 7)[s];
  }
  Fixture live;
  live.feed(labels, values);

  ResultTables tables;
  tables.reset();
  RunSummary merged(tables, PvalueFormat(4));
  PvalueMatrix matrix;
  matrix.assign(labels, values.size());
  for (std::size_t s = 0; s < values.size(); ++s) std::copy(values[s].begin(), values[s].end(), matrix.row(s));
  merged.adopt_matrix(std::move(matrix));
  merged.summarise_whole();

  expect_same_tables(tables, live.tables);

  Fixture paced;   // summarised after sequences 1, 6, 11 and 16 only
  paced.feed(labels, values, 5);
  expect_same_tables(paced.tables, live.tables);
}

}  // namespace
}  // namespace zorvalin
