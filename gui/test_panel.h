// One test's row on the "Parameters" page, built from the test's control descriptions: the
// bold enable box, then label/control pairs in groups separated by thin vertical lines. Number
// controls are spin controls with their "b"/"k"/"M" unit choice after them; values shown as
// 2^v or 2*v are a spin button beside a read-only display.
#pragma once

#include <wx/checkbox.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/textctrl.h>

#include <string_view>
#include <vector>

#include "settings/settings.h"

namespace zorvalin::gui {

class TestPanel : public wxPanel {
 public:
  TestPanel(wxWindow* parent, const PanelSpec& spec);

  // The widest a line of controls may be: the parameter page's width at the window's designed
  // size (1030 x 830), less its scroll bar.
  static constexpr int kDesignedRowWidth = 950;

  const PanelSpec& spec() const { return spec_; }
  wxCheckBox* enable_box() const { return enable_box_; }
  // The control stored under presets key `key`; nullptr when the panel has none.
  wxWindow* control(std::string_view key) const;

  void read(TestSettings::Panel& panel) const;
  void apply(const TestSettings::Panel& panel);
  // The 2^v and 2*v displays from their spin buttons.
  void update_derived_displays();

 private:
  struct Control {
    const ControlSpec* spec;
    wxWindow* window = nullptr;
    wxTextCtrl* display = nullptr;   // the read-only display of a spin button
  };
  void add_control(wxSizer& row, Control& control);
  wxSizer* arrange_groups(const std::vector<wxBoxSizer*>& groups);
  void update_display(const Control& control);

  const PanelSpec& spec_;
  wxCheckBox* enable_box_;
  std::vector<Control> controls_;   // indexed like spec_.controls
};

// The order of a panel's controls on screen: indices into its controls, -1 where a separator
// line stands. Normally the description order in one group.
std::vector<int> panel_layout(const PanelSpec& spec);

}  // namespace zorvalin::gui
