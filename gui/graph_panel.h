// The plot of the "Graph" page: the sub-tests' KS p-values and, separately, their AD
// p-values, each sorted ascending and drawn against their rank over the dot-dash diagonal that
// uniform p-values would follow, on a grid of tenths.
#pragma once

#include <wx/dc.h>
#include <wx/panel.h>

#include <vector>

#include "engine/result_tables.h"

namespace zorvalin::gui {

class Graph : public wxPanel {
 public:
  static wxColour ks_colour() { return {0, 50, 250}; }
  static wxColour ad_colour() { return {250, 0, 250}; }

  explicit Graph(wxWindow* parent);
  ~Graph() override;

  // Replaces both series (pairs with both values present, each series sorted) and redraws.
  void set_data(const GraphSeries& series);
  // Nothing to draw until the next set_data.
  void clear();
  int count() const { return count_; }
  const std::vector<double>& ks() const { return ks_; }
  const std::vector<double>& ad() const { return ad_; }

  // Draws the plot for a client area of `size`; does nothing while the graph is empty.
  void draw(wxDC& dc, const wxSize& size) const;

 private:
  void on_paint(wxPaintEvent& event);

  int count_ = 0;
  std::vector<double> ks_, ad_;
};

// Where the graph puts things, for a client area of width w and height h, given the width and
// height of the text "0.0". From the left: the title of the p-value axis (turned upright), the
// values 0.0 to 1.0, the plot; below the plot, the title of the rank axis. Every marker, label
// and title lies inside the area. With one point the rank axis has no step: that point is drawn
// at the horizontal centre of the plot area.
struct GraphGeometry {
  GraphGeometry(int w, int h, int text_width, int text_height, int count);
  int x(int i) const;
  int y(double v) const;
  int left, right;        // the plot's horizontal extent (ranks 1 and count)
  int top, bottom;        // y(1) and y(0)
  int value_labels_x;     // where the labels 0.0 ... 1.0 start
  int value_title_x;      // the left edge of the upright p-value title
  int rank_title_y;       // the top of the rank axis title
  int marker_side, marker_half;

 private:
  int count_;
  double step_;
};

}  // namespace zorvalin::gui
