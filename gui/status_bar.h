// The window's status bar. A text set in it is drawn with the window's next repaint: the
// toolkit's own status bar redraws itself at once, waiting for the X server, every time a
// text changes, which a run that reports after every test cannot afford.
#pragma once

#include <wx/statusbr.h>

namespace zorvalin::gui {

class StatusBar : public wxStatusBar {
 public:
  StatusBar(wxWindow* parent, wxWindowID id, long style, const wxString& name);

 protected:
  void DoUpdateStatusText(int field) override;
};

}  // namespace zorvalin::gui
