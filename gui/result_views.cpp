#include "gui/result_views.h"

#include <wx/utils.h>

#include "gui/graph_panel.h"
#include "gui/table_sort.h"

namespace zorvalin::gui {

ResultViews::ResultViews(ResultTables& tables, TextTableGrid& results, TextTableGrid& pearson,
                         TextTableGrid& stat_tests, Graph& graph)
    : tables_(tables), results_(results), pearson_(pearson), stat_tests_(stat_tests), graph_(graph) {
  results_.show_table(tables_.results, GridKind::results, &tables_.big_failure);
  pearson_.show_table(tables_.pearson, GridKind::pearson);
  stat_tests_.show_table(tables_.stat_tests, GridKind::stat_tests);
}

ResultViews::~ResultViews() { disconnect_sort_handlers(); }

void ResultViews::reset(int row_height) {
  disconnect_sort_handlers();
  results_.UnsetSortingColumn();
  pearson_.UnsetSortingColumn();
  results_.sync(row_height);
  for (int row = 0; row < ResultTables::kSummaryRows && row < results_.GetNumberRows(); ++row)
    results_.SetRowSize(row, row_height);
  pearson_.sync(row_height);
  stat_tests_.sync(row_height);
  graph_.clear();
  graph_drawn_ = false;
}

void ResultViews::update(int row_height, bool final) {
  // During the run the sequence columns already shown keep their texts: only the fixed
  // columns and the new sequence columns are drawn again.
  const int sequences_shown = results_.GetNumberCols() - ResultTables::kFixedColumns;
  const TextTableGrid::Change results = results_.sync(
      row_height, final ? TextTableGrid::kAllColumns : ResultTables::kFixedColumns);
  const int sequences = results_.GetNumberCols() - ResultTables::kFixedColumns;
  const bool first_sequences = sequences_shown == 0 && sequences > 0;
  if (results.rows_added || results.rows_removed || first_sequences || final) {
    results_.BeginBatch();
    // The fixed columns to their content when the sub-test rows arrive and at the end. Every
    // sequence column holds p-values of one format: the first is sized to its content and the
    // others take its width without measuring anything, however many there are.
    for (int col = 0; col < ResultTables::kFixedColumns; ++col) results_.AutoSizeColumn(col, false);
    if (first_sequences) {
      results_.AutoSizeColumn(ResultTables::kFixedColumns, false);
      results_.SetDefaultColSize(results_.GetColSize(ResultTables::kFixedColumns), false);
      for (int col = ResultTables::kFixedColumns + 1; col < results_.GetNumberCols(); ++col)
        results_.SetColSize(col, results_.GetDefaultColSize());
    }
    if (results.rows_added || results.rows_removed) results_.SetRowLabelSize(wxGRID_AUTOSIZE);
    results_.EndBatch();
    // The KS, AD and Bino rows and the sub-test names stay in view while the rest scrolls (once
    // the grid is wide and tall enough to hold them, which it is not before it is shown).
    if (results_.GetNumberFrozenRows() != ResultTables::kSummaryRows)
      results_.FreezeTo(ResultTables::kSummaryRows, 1);
  }

  if (pearson_.sync(row_height).any() && pearson_.GetNumberRows() > 0) {
    pearson_.BeginBatch();
    pearson_.AutoSizeColumns(false);
    pearson_.SetRowLabelSize(wxGRID_AUTOSIZE);
    pearson_.SetColLabelSize(wxGRID_AUTOSIZE);
    pearson_.set_all_row_heights(row_height);
    pearson_.EndBatch();
  }

  if (stat_tests_.sync(row_height).any() && stat_tests_.GetNumberRows() > 0) {
    stat_tests_.BeginBatch();
    stat_tests_.SetRowLabelSize(wxGRID_AUTOSIZE);
    stat_tests_.SetColLabelSize(wxGRID_AUTOSIZE);
    stat_tests_.AutoSizeColumns(false);
    stat_tests_.EndBatch();
  }

  if (!graph_drawn_ && tables_.graph.count() > 0) {
    graph_.set_data(tables_.graph);
    graph_drawn_ = true;
  }
}

void ResultViews::sort(TextTableGrid& grid, int first_row, int column) {
  if (column >= grid.GetNumberCols()) return;
  wxBusyCursor busy;
  grid.Freeze();
  grid.BeginBatch();
  sort_table_rows(grid.table(), first_row, column);
  // An arrow in the label of the column the rows are ordered by; none for the original order.
  if (column == kSortByRowLabel)
    grid.UnsetSortingColumn();
  else
    grid.SetSortingColumn(column, true);
  grid.EndBatch();
  grid.Thaw();
  grid.refresh_cells();
}

void ResultViews::sort_results(int column) { sort(results_, ResultTables::kSummaryRows, column); }

void ResultViews::sort_pearson(int column) { sort(pearson_, 0, column); }

void ResultViews::apply_auto_sort(const AutoSort& sort) {
  if (sort.table) sort_results(sort.table_column);
  if (sort.pearson) sort_pearson(1);
}

void ResultViews::connect_sort_handlers() {
  if (sort_connected_) return;
  results_.Bind(wxEVT_GRID_LABEL_LEFT_CLICK, &ResultViews::on_results_label_click, this);
  pearson_.Bind(wxEVT_GRID_LABEL_LEFT_CLICK, &ResultViews::on_pearson_label_click, this);
  sort_connected_ = true;
}

void ResultViews::disconnect_sort_handlers() {
  if (!sort_connected_) return;
  results_.Unbind(wxEVT_GRID_LABEL_LEFT_CLICK, &ResultViews::on_results_label_click, this);
  pearson_.Unbind(wxEVT_GRID_LABEL_LEFT_CLICK, &ResultViews::on_pearson_label_click, this);
  sort_connected_ = false;
}

void ResultViews::on_results_label_click(wxGridEvent& event) { sort_results(event.GetCol()); }

void ResultViews::on_pearson_label_click(wxGridEvent& event) { sort_pearson(event.GetCol()); }

}  // namespace zorvalin::gui
