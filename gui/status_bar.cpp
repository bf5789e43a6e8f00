#include "gui/status_bar.h"

namespace zorvalin::gui {

StatusBar::StatusBar(wxWindow* parent, wxWindowID id, long style, const wxString& name)
    : wxStatusBar(parent, id, style, name) {}

void StatusBar::DoUpdateStatusText(int field) {
  wxRect rect;
  if (GetFieldRect(field, rect)) Refresh(true, &rect);
}

}  // namespace zorvalin::gui
