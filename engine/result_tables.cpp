/*
 * Keeps table texts in a grid of cells beside separate row and column labels; methods that change
 * the shape update both, because rows() and columns() count labels while cell access checks no
 * range.
 */
#include "engine/result_tables.h"

#include <utility>

namespace zorvalin {

TextTable::TextTable(std::vector<std::string> column_labels, std::vector<std::string> row_labels)
    : column_labels_(std::move(column_labels)), row_labels_(std::move(row_labels)) {
  cells_.assign(row_labels_.size(), std::vector<TableCell>(column_labels_.size()));
}

void TextTable::add_row(std::string label) {
  row_labels_.push_back(std::move(label));
  cells_.emplace_back(column_labels_.size());
}

void TextTable::add_column(std::string label) {
  column_labels_.push_back(std::move(label));
  for (auto& row : cells_) row.emplace_back();
}

void TextTable::truncate(int rows, int columns) {
  // The guards let the table only shrink: asking for 5 rows of a 3-row table keeps 3, yet all
  // cells are still emptied.
  if (rows < this->rows()) row_labels_.resize(rows);
  if (columns < this->columns()) column_labels_.resize(columns);
  cells_.assign(row_labels_.size(), std::vector<TableCell>(column_labels_.size()));
}

void TextTable::set(int row, int column, std::string text, CellColour colour) {
  cells_[row][column] = {std::move(text), colour};
}

void TextTable::swap_rows(int a, int b) {
  std::swap(row_labels_[a], row_labels_[b]);
  std::swap(cells_[a], cells_[b]);
}

// The three row labels and seven column labels must match kSummaryRows and kFixedColumns, by which
// the report tells them from the rest.
ResultTables::ResultTables()
    : results({"Test", "pvals", "KS", "AD", "Bino", "pv min", "pv max"}, {"KS", "AD", "Bino"}),
      pearson({"Test", "pval", "Exp"}, {}),
      stat_tests({"KS", "AD"}, {}) {}

void ResultTables::reset() { *this = ResultTables(); }

}  // namespace zorvalin
