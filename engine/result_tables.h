// The three result tables of a run as texts and colours: the results table (one row per
// sub-test, one column per sequence, summary rows and columns), the Pearson table and the
// statistical-tests table, plus the graph's two series. The window shows exactly these texts
// and the report prints them, so what the user sees and what the report says cannot differ.
#pragma once

#include <string>
#include <vector>

namespace zorvalin {

// `none` leaves the colour to the display's default for that cell.
enum class CellColour { none, red, orange, blue };

struct TableCell {
  std::string text;
  CellColour colour = CellColour::none;
};

class TextTable {
 public:
  TextTable() = default;
  TextTable(std::vector<std::string> column_labels, std::vector<std::string> row_labels);

  int rows() const { return static_cast<int>(row_labels_.size()); }
  int columns() const { return static_cast<int>(column_labels_.size()); }
  void add_row(std::string label);
  void add_column(std::string label);
  // Removes every row from `rows` and every column from `columns` on, and clears all cells.
  void truncate(int rows, int columns);

  const TableCell& cell(int row, int column) const { return cells_[row][column]; }
  void set(int row, int column, std::string text, CellColour colour = CellColour::none);
  const std::string& text(int row, int column) const { return cells_[row][column].text; }
  const std::string& row_label(int row) const { return row_labels_[row]; }
  const std::string& column_label(int column) const { return column_labels_[column]; }
  void set_row_label(int row, std::string label) { row_labels_[row] = std::move(label); }
  void set_column_label(int column, std::string label) { column_labels_[column] = std::move(label); }
  void swap_rows(int a, int b);

 private:
  std::vector<std::string> column_labels_;
  std::vector<std::string> row_labels_;
  std::vector<std::vector<TableCell>> cells_;
};

// The sub-tests' final KS and AD p-values as the graph plots them: pairs with both values
// present, each series sorted ascending on its own.
struct GraphSeries {
  std::vector<double> ks;
  std::vector<double> ad;
  int count() const { return static_cast<int>(ks.size()); }
};

// The numbers behind the final summary, for a verdict without parsing texts: each sub-test's
// final KS and AD p-values (-1 where it has fewer than 2 valid values, or where the statistic's
// tail underflowed), its count of valid p-values and whether any of them was the "fail" marker;
// the seven-statistic panel's rows ("err" is -1).
struct FinalValues {
  struct Subtest {
    std::string label;
    double ks = -1, ad = -1;
    double bino = -2;                 // -2 where it cannot be computed
    double pv_min = -1, pv_max = -1;  // -1 without valid p-values
    int valid = 0;
    bool fail_marker = false;
  };
  struct PanelRow {
    std::string name;
    double ks = -1, ad = -1;
  };
  std::vector<Subtest> subtests;
  std::vector<PanelRow> panel;
  // Why the panel was left out though the run had the values for it (its critical-value table
  // missing or damaged); empty when it is there or when too few values make none.
  std::string panel_missing = {};
};

struct ResultTables {
  static constexpr int kSummaryRows = 3;      // "KS", "AD", "Bino"
  static constexpr int kFixedColumns = 7;     // "Test" ... "pv max"

  ResultTables();
  // The state at the start of a run: the fixed rows and columns of the results table, an empty
  // Pearson table with its three columns, no statistical tests, no graph.
  void reset();

  TextTable results;
  TextTable pearson;
  TextTable stat_tests;
  GraphSeries graph;
  FinalValues finals;
  bool big_failure = false;   // cell (0, 0) of the results spans two rows with the warning
};

}  // namespace zorvalin
