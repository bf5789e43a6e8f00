// The three result pages: "Table" (the results grid), "Pearson" (the Pearson grid) and
// "Graph" (the statistical-tests grid, the legend and the host of the plot).
#pragma once

#include <wx/panel.h>
#include <wx/statbmp.h>

#include "gui/result_grid.h"

namespace zorvalin::gui {

class Graph;

class TablePage : public wxPanel {
 public:
  explicit TablePage(wxWindow* parent);
  TextTableGrid* grid;
};

class PearsonPage : public wxPanel {
 public:
  explicit PearsonPage(wxWindow* parent);
  TextTableGrid* grid;
};

class GraphPage : public wxPanel {
 public:
  explicit GraphPage(wxWindow* parent);
  TextTableGrid* grid;
  wxStaticBitmap* ks_swatch;
  wxStaticBitmap* ad_swatch;
  wxPanel* graph_host;

  // Puts the plot into its host, filling it, and colours the legend swatches to match it.
  void attach_graph(Graph& graph);
};

}  // namespace zorvalin::gui
