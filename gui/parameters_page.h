// The "Parameters" page: a scrolled window holding one panel per test (built by looping over
// the test panel descriptions) and, at its foot, the control panel. Reading the page into a
// TestSettings and setting the page from one are the two ways settings cross the page's
// border (the Start handler and the presets use them).
#pragma once

#include <wx/scrolwin.h>

#include <vector>

#include "gui/control_panel.h"
#include "gui/test_panel.h"
#include "settings/settings.h"

namespace zorvalin::gui {

class ParametersPage : public wxScrolledWindow {
 public:
  explicit ParametersPage(wxWindow* parent);

  ControlPanel& control_panel() const { return *control_panel_; }
  wxPanel* inner_panel() const { return inner_; }
  // The panels in page order, like panel_table().
  const std::vector<TestPanel*>& test_panels() const { return panels_; }
  TestPanel* panel_for_slot(int slot) const;
  TestPanel* panel_of_enable_box(const wxObject* box) const;

  TestSettings read_test_settings() const;
  void apply_test_settings(const TestSettings& settings);

  void show_panel(TestPanel& panel, bool show);
  // Lays the inner panel out again and updates the scroll range.
  void relayout();
  // Gives every enable box the width of the widest enable box label.
  void equalize_test_check_widths();

  // The AMLS "Lmin"/"Lmax" pair never crosses: moving one past the other drags it along.
  void amls_lmin_changed();
  void amls_lmax_changed();
  void lin_cplx_k_changed();

  // Called for a Tab key: the focus change it causes scrolls the control into view.
  void expect_keyboard_focus_move() { keyboard_focus_move_ = true; }

 private:
  // Scrolls the control that took the keyboard focus into view: the page scrolls one inner
  // panel, so the toolkit's own handling (which shows the page's direct child) does not.
  // Focus given by the program or a click leaves the scroll alone (a restored scroll stays).
  void show_focused_control(wxChildFocusEvent& event);
  wxPanel* inner_;
  std::vector<TestPanel*> panels_;
  ControlPanel* control_panel_;
  bool keyboard_focus_move_ = false;
};

}  // namespace zorvalin::gui
