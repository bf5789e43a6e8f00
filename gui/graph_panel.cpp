/*
 * Plots two series of p-values against their rank. set_data and clear change the stored series or
 * count and ask for a repaint; the paint handler then calls draw, which builds a fresh
 * GraphGeometry from the current size and font, so a resized panel needs no stored layout.
 * GraphGeometry alone turns ranks and values into pixels.
 */
#include "gui/graph_panel.h"

#include <wx/dcclient.h>

#include <algorithm>

#include "engine/format.h"

namespace zorvalin::gui {

namespace {

constexpr const char* kValueTitle = "p-value";
constexpr const char* kRankTitle = "sub-tests, each series sorted by its p-values";
constexpr int kEdge = 2, kGap = 4;

}  // namespace

// With w 400, h 300, text 16 by 10 and 11 points, the plot runs from left 40 to right 395 and from
// top 7 to bottom 279.
GraphGeometry::GraphGeometry(int w, int h, int text_width, int text_height, int count)
    : value_title_x(kEdge), count_(count) {
  value_labels_x = value_title_x + text_height + kGap;
  left = value_labels_x + text_width + text_width / 2;
  right = w - 5;
  // Half a text height is left free because the label 1.0 is centred on the top grid line.
  top = kEdge + text_height / 2;
  rank_title_y = h - kEdge - text_height;
  bottom = rank_title_y - kGap - text_height / 2;
  // Eleven points have ten gaps: 355 / 10 is 35.5 pixels. A single point would divide by zero.
  // Steps of 10 pixels or less get the smaller markers.
  step_ = count > 1 ? static_cast<double>(right - left) / (count - 1) : 0;
  const bool large = count <= 1 || step_ > 10;
  marker_side = large ? 4 : 2;
  marker_half = large ? 2 : 1;
}

int GraphGeometry::x(int i) const {
  if (count_ <= 1) return (left + right) / 2;
  return static_cast<int>(i * step_ + left);
}

// Pixel rows grow downwards, so 0 lies at bottom and 1 at top; with 7 and 279, 0.5 gives 143.
int GraphGeometry::y(double v) const { return static_cast<int>(bottom - (bottom - top) * v); }

Graph::Graph(wxWindow* parent)
    : wxPanel(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxBORDER_NONE,
              "panel") {
  SetDoubleBuffered(true);
  Bind(wxEVT_PAINT, &Graph::on_paint, this);
}

Graph::~Graph() { Unbind(wxEVT_PAINT, &Graph::on_paint, this); }

void Graph::set_data(const GraphSeries& series) {
  ks_ = series.ks;
  ad_ = series.ad;
  // The shorter length bounds the count, so one index is valid in both series.
  count_ = static_cast<int>(std::min(ks_.size(), ad_.size()));
  Refresh();
}

// The vectors keep their old values; the zero count alone stops the drawing.
void Graph::clear() {
  count_ = 0;
  Refresh();
}

void Graph::on_paint(wxPaintEvent&) {
  wxPaintDC dc(this);
  draw(dc, GetClientSize());
}

void Graph::draw(wxDC& dc, const wxSize& size) const {
  if (count_ <= 0) return;
  // Set before measuring, since the layout depends on this font's text size.
  dc.SetFont(wxFont(7, wxFONTFAMILY_SWISS, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_NORMAL));
  wxCoord text_width = 0, text_height = 0;
  dc.GetTextExtent("0.0", &text_width, &text_height);
  const GraphGeometry g(size.GetWidth(), size.GetHeight(), text_width, text_height, count_);

  dc.SetPen(wxPen(*wxBLACK, 2, wxPENSTYLE_DOT_DASH));
  if (count_ > 1)
    dc.DrawLine(g.x(0), g.y(0), g.x(count_ - 1), g.y(1));
  else
    dc.DrawLine(g.left, g.y(0), g.right, g.y(1));

  dc.SetPen(wxPen(wxColour(120, 120, 120), 1, wxPENSTYLE_DOT));
  for (int i = 0; i <= 10; ++i) {
    const double v = i / 10.0;
    dc.DrawLine(g.left, g.y(v), g.right, g.y(v));
    dc.DrawText(strprintf("%.1f", v), g.value_labels_x, g.y(v) - text_height / 2);
  }
  const wxSize value_title = dc.GetTextExtent(kValueTitle);
  // Text turned by 90 degrees runs upwards from its start, so half its length is added to the
  // centre.
  dc.DrawRotatedText(kValueTitle, g.value_title_x, (g.top + g.bottom + value_title.x) / 2, 90);
  const wxSize rank_title = dc.GetTextExtent(kRankTitle);
  // A title wider than the plot starts at its left edge instead of running over the value labels.
  dc.DrawText(kRankTitle, std::max(g.left, (g.left + g.right - rank_title.x) / 2), g.rank_title_y);

  // For each rank: the first series' point, then the second's.
  const wxColour colours[2] = {ks_colour(), ad_colour()};
  const std::vector<double>* series[2] = {&ks_, &ad_};
  // Where both points coincide, the second series covers the first.
  for (int i = 0; i < count_; ++i) {
    for (int k = 0; k < 2; ++k) {
      dc.SetPen(wxPen(colours[k], 1, wxPENSTYLE_SOLID));
      dc.SetBrush(wxBrush(colours[k], wxBRUSHSTYLE_SOLID));
      dc.DrawRectangle(g.x(i) - g.marker_half, g.y((*series[k])[i]) - g.marker_half,
                       g.marker_side, g.marker_side);
    }
  }
}

}  // namespace zorvalin::gui
