#include "gui/result_pages.h"

#include <wx/bitmap.h>
#include <wx/dcmemory.h>
#include <wx/settings.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include "gui/graph_panel.h"

namespace zorvalin::gui {
namespace {

wxSizer* filled_by(wxWindow* child) {
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  sizer->Add(child, 1, wxEXPAND);
  return sizer;
}

wxBitmap swatch_bitmap(const wxColour& colour) {
  wxBitmap bitmap(12, 12);
  wxMemoryDC dc(bitmap);
  dc.SetBackground(wxBrush(colour));
  dc.Clear();
  dc.SelectObject(wxNullBitmap);
  return bitmap;
}

}  // namespace

TablePage::TablePage(wxWindow* parent) : wxPanel(parent, wxID_ANY) {
  SetDoubleBuffered(true);
  grid = new TextTableGrid(this, "ResultsGrid");
  SetSizer(filled_by(grid));
}

PearsonPage::PearsonPage(wxWindow* parent) : wxPanel(parent, wxID_ANY) {
  grid = new TextTableGrid(this, "PearsonGrid");
  SetSizer(filled_by(grid));
}

GraphPage::GraphPage(wxWindow* parent) : wxPanel(parent, wxID_ANY) {
  auto* column = new wxBoxSizer(wxVERTICAL);
  auto* title = new wxStaticText(this, wxID_ANY, "Statistical tests");
  title->SetFont(title->GetFont().Bold());
  column->Add(title, 0, wxALL, 4);
  grid = new TextTableGrid(this, "StatTestsGrid");
  column->Add(grid, 0, wxLEFT | wxRIGHT, 4);

  auto* legend = new wxBoxSizer(wxHORIZONTAL);
  ks_swatch = new wxStaticBitmap(this, wxID_ANY, wxNullBitmap);
  legend->Add(ks_swatch, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 4);
  legend->Add(new wxStaticText(this, wxID_ANY, "KS p-values"), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 16);
  ad_swatch = new wxStaticBitmap(this, wxID_ANY, wxNullBitmap);
  legend->Add(ad_swatch, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 4);
  legend->Add(new wxStaticText(this, wxID_ANY, "AD p-values"), 0, wxALIGN_CENTER_VERTICAL);
  column->Add(legend, 0, wxALL, 4);

  graph_host = new wxPanel(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxBORDER_STATIC);
  graph_host->SetBackgroundColour(wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOW));
  graph_host->SetDoubleBuffered(true);
  column->Add(graph_host, 1, wxEXPAND | wxALL, 4);
  SetSizer(column);
}

void GraphPage::attach_graph(Graph& graph) {
  graph_host->SetSizer(filled_by(&graph));
  for (auto [swatch, colour] : {std::pair{ks_swatch, Graph::ks_colour()},
                                std::pair{ad_swatch, Graph::ad_colour()}}) {
    swatch->SetBackgroundColour(colour);
    swatch->SetBitmap(swatch_bitmap(colour));
  }
  Layout();
}

}  // namespace zorvalin::gui
