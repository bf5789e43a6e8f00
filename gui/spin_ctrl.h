// Spin controls at their designed width where the toolkit allows it: GTK's spin buttons carry
// two buttons beside the entry and cannot be drawn narrower than their natural width. Enter in
// the field sends a text-enter event (the window starts a run on it).
#pragma once

#include <wx/spinctrl.h>

#include <algorithm>

namespace zorvalin::gui {

inline wxSpinCtrl* new_spin_ctrl(wxWindow* parent, int designed_width, int min, int max, int initial) {
  auto* spin = new wxSpinCtrl(parent, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                              wxSP_ARROW_KEYS | wxTE_PROCESS_ENTER, min, max, initial);
  spin->SetInitialSize(wxSize(std::max(designed_width, spin->GetBestSize().GetWidth()), -1));
  return spin;
}

}  // namespace zorvalin::gui
