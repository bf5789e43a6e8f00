// The window's status bar: a progress gauge, then the run driver's five fields. A text set in
// it is drawn with the window's next repaint: the toolkit's own status bar redraws itself at
// once, waiting for the X server, every time a text changes, which a run that reports after
// every test cannot afford.
#pragma once

#include <wx/gauge.h>
#include <wx/statusbr.h>

namespace zorvalin::gui {

class StatusBar : public wxStatusBar {
 public:
  // Field 0 holds the gauge; the run driver's field f is field f + 1.
  static constexpr int kGaugeField = 0;
  static constexpr int kFields = 6;
  static constexpr int field_of(int driver_field) { return driver_field + 1; }

  StatusBar(wxWindow* parent, wxWindowID id, long style, const wxString& name);

  // Sets the fields' widths for the window's font: the gauge, the sequence under test
  // (stretching), the three times, the generator (stretching).
  void lay_out_fields();
  // `done` of `total` sequences on the gauge, which is hidden until a run first shows it.
  void show_progress(int done, int total);
  wxGauge* gauge() const { return gauge_; }

 protected:
  void DoUpdateStatusText(int field) override;

 private:
  void place_gauge();
  wxGauge* gauge_;
};

}  // namespace zorvalin::gui
