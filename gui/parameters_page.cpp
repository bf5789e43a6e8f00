/*
 * Builds the page from panel_table() and keeps panels_ in that order, which is what ties
 * panels_[i] to settings.panels[i] when settings are read or applied. All panels sit in one inner
 * window, so the page has to work out for itself how far to scroll when Tab moves the focus to a
 * control out of view. expect_keyboard_focus_move() arms this, and the next child focus event uses
 * it up. Showing or hiding a panel does not lay the page out; relayout() does that.
 */
#include "gui/parameters_page.h"

#include <wx/sizer.h>
#include <wx/spinbutt.h>

#include <algorithm>
#include <string>

#include "battery/slots.h"

namespace zorvalin::gui {
namespace {

// A null panel, a null control and a control of another type all give null, so the AMLS handlers
// need to test only the two spin buttons before using the panel.
wxSpinButton* spin_button(TestPanel* panel, const char* key) {
  return panel ? dynamic_cast<wxSpinButton*>(panel->control(key)) : nullptr;
}


}  // namespace

ParametersPage::ParametersPage(wxWindow* parent)
    : wxScrolledWindow(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxHSCROLL | wxVSCROLL) {
  SetScrollRate(5, 5);
  inner_ = new wxPanel(this, wxID_ANY);
  auto* stack = new wxBoxSizer(wxVERTICAL);
  for (const PanelSpec& spec : panel_table()) {
    auto* panel = new TestPanel(inner_, spec);
    panels_.push_back(panel);
    stack->Add(panel, 0, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, 2);
  }
  control_panel_ = new ControlPanel(inner_);
  // As wide as the page, so that the source box stretches with the window.
  stack->Add(control_panel_, 0, wxEXPAND | wxALL, 2);
  inner_->SetSizer(stack);

  auto* outer = new wxBoxSizer(wxVERTICAL);
  outer->Add(inner_, 0, wxEXPAND);
  SetSizer(outer);
  FitInside();
  Bind(wxEVT_CHILD_FOCUS, &ParametersPage::show_focused_control, this);
}

void ParametersPage::show_focused_control(wxChildFocusEvent&) {
  // The flag is cleared before the checks below, so one Tab key allows at most one scroll, even if
  // the page then stays where it is.
  if (!keyboard_focus_move_) return;
  keyboard_focus_move_ = false;
  const wxWindow* focused = wxWindow::FindFocus();
  if (!focused || focused == this || !IsDescendant(const_cast<wxWindow*>(focused))) return;
  const wxRect at(ScreenToClient(focused->GetScreenPosition()), focused->GetSize());
  const wxSize view = GetClientSize();
  int unit_x = 1, unit_y = 1;
  GetScrollPixelsPerUnit(&unit_x, &unit_y);
  if (unit_x <= 0 || unit_y <= 0) return;
  const wxPoint origin = CalcUnscrolledPosition(wxPoint(0, 0));
  wxPoint target = origin;
  // With a view 400 pixels high and a bottom edge at 406, the target moves 7 pixels down. The top
  // is tested first, so a control sticking out at both ends is aligned by its top.
  if (at.GetTop() < 0) target.y += at.GetTop();
  else if (at.GetBottom() >= view.y) target.y += at.GetBottom() - view.y + 1;
  if (at.GetLeft() < 0) target.x += at.GetLeft();
  else if (at.GetRight() >= view.x) target.x += at.GetRight() - view.x + 1;
  if (target == origin) return;
  // Round away from the control, so that it ends wholly inside.
  const auto units = [](int pixels, int unit, bool down) {
    // Going down, a target of 7 at 5 pixels per unit gives (7 + 4) / 5 = 2 units, or 10 pixels;
    // plain division would stop at 5 and cut off the last 2. Going up, 13 gives 2 units, which
    // stops at 10, just above the control.
    return down ? (pixels + unit - 1) / unit : pixels / unit;
  };
  Scroll(units(target.x, unit_x, target.x > origin.x), units(target.y, unit_y, target.y > origin.y));
}

TestPanel* ParametersPage::panel_for_slot(int slot) const {
  const auto found = std::find_if(panels_.begin(), panels_.end(),
                                  [slot](const TestPanel* p) { return p->spec().slot == slot; });
  return found == panels_.end() ? nullptr : *found;
}

TestPanel* ParametersPage::panel_of_enable_box(const wxObject* box) const {
  const auto found = std::find_if(panels_.begin(), panels_.end(),
                                  [box](const TestPanel* p) { return p->enable_box() == box; });
  return found == panels_.end() ? nullptr : *found;
}

TestSettings ParametersPage::read_test_settings() const {
  TestSettings settings = TestSettings::initial();
  // Each panel reads over the initial settings, so whatever a panel does not set keeps its initial
  // value.
  for (std::size_t i = 0; i < panels_.size(); ++i) panels_[i]->read(settings.panels[i]);
  return settings;
}

void ParametersPage::apply_test_settings(const TestSettings& settings) {
  for (std::size_t i = 0; i < panels_.size() && i < settings.panels.size(); ++i)
    panels_[i]->apply(settings.panels[i]);
}

void ParametersPage::show_panel(TestPanel& panel, bool show) { panel.Show(show); }

void ParametersPage::relayout() {
  // The inner panel is arranged first; FitInside() comes last because it takes the scroll range
  // from the finished layout.
  inner_->Layout();
  Layout();
  FitInside();
}

void ParametersPage::equalize_test_check_widths() {
  int widest = 0;
  for (const TestPanel* panel : panels_)
    widest = std::max(widest, panel->enable_box()->GetTextExtent(panel->enable_box()->GetLabel()).x);
  // A check box's own width beside its label: that of a box labelled "|".
  TestPanel* host = panel_for_slot(slot::blkgap);
  if (!host) host = panels_.front();
  auto* probe = new wxCheckBox(host, wxID_ANY, "|");
  probe->SetFont(host->enable_box()->GetFont());
  const int box_width = probe->GetBestSize().x;
  probe->Destroy();
  for (TestPanel* panel : panels_) {
    wxCheckBox* box = panel->enable_box();
    const int height = box->GetTextExtent(box->GetLabel()).y;
    box->SetMinSize(wxSize(box_width + widest, std::max(height, box->GetBestSize().y)));
    box->SetSize(box->GetMinSize());
    panel->Layout();
  }
}

void ParametersPage::amls_lmin_changed() {
  TestPanel* amls = panel_for_slot(slot::amls);
  wxSpinButton* lmin = spin_button(amls, "lmin");
  wxSpinButton* lmax = spin_button(amls, "lmax");
  if (!lmin || !lmax) return;
  amls->update_derived_displays();
  // If Lmin goes to 12 while Lmax is 10, Lmax is set to 12 and its handler runs to refresh the
  // derived displays. That handler finds the two equal, so the calls do not go back and forth.
  if (lmax->GetValue() < lmin->GetValue()) {
    lmax->SetValue(lmin->GetValue());
    amls_lmax_changed();
  }
}

void ParametersPage::amls_lmax_changed() {
  TestPanel* amls = panel_for_slot(slot::amls);
  wxSpinButton* lmin = spin_button(amls, "lmin");
  wxSpinButton* lmax = spin_button(amls, "lmax");
  if (!lmin || !lmax) return;
  amls->update_derived_displays();
  if (lmax->GetValue() < lmin->GetValue()) {
    lmin->SetValue(lmax->GetValue());
    amls_lmin_changed();
  }
}

void ParametersPage::lin_cplx_k_changed() {
  if (TestPanel* lico = panel_for_slot(slot::lico)) lico->update_derived_displays();
}

}  // namespace zorvalin::gui
