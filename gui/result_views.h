// The window's side of the result tables: the three grids and the graph, kept in line with the
// engine's tables during and after a run, and the row sorting the user asks for (by clicking a
// column label once a run has ended, or automatically at its end).
#pragma once

#include <wx/grid.h>

#include "engine/result_tables.h"
#include "gui/prefs_page.h"
#include "gui/result_grid.h"

namespace zorvalin::gui {

class Graph;

class ResultViews {
 public:
  ResultViews(ResultTables& tables, TextTableGrid& results, TextTableGrid& pearson,
              TextTableGrid& stat_tests, Graph& graph);
  ResultViews(const ResultViews&) = delete;
  ResultViews& operator=(const ResultViews&) = delete;
  ~ResultViews();

  // The start of a run (the engine has just reset the tables): no click sorting, the fixed
  // rows and columns only, no statistical tests, an empty graph.
  void reset(int row_height);
  // The engine changed the tables: new rows and columns, fitted column widths, the graph.
  // `final`: the run has ended, the summary columns hold their last texts.
  void update(int row_height, bool final = false);

  // Orders the results rows below the three summary rows, or all Pearson rows, by a column
  // (kSortByRowLabel: by row label).
  void sort_results(int column);
  void sort_pearson(int column);
  void apply_auto_sort(const AutoSort& sort);

  void connect_sort_handlers();
  void disconnect_sort_handlers();
  bool sort_handlers_connected() const { return sort_connected_; }

 private:
  void sort(TextTableGrid& grid, int first_row, int column);
  void on_results_label_click(wxGridEvent& event);
  void on_pearson_label_click(wxGridEvent& event);

  ResultTables& tables_;
  TextTableGrid& results_;
  TextTableGrid& pearson_;
  TextTableGrid& stat_tests_;
  Graph& graph_;
  bool sort_connected_ = false;
  bool graph_drawn_ = false;
};

}  // namespace zorvalin::gui
