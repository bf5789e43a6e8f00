/*
 * Builds one test's row of controls from its description and moves values between those controls
 * and the settings. The constructor makes one entry per described control, creates the windows in
 * layout order and then breaks the finished groups into lines that fit the page. The entries stay
 * in description order whatever the layout says, and read() and apply() rely on that index to
 * match the stored values. Spin buttons with a computed display have it rewritten from the
 * button's value.
 */
#include "gui/test_panel.h"

#include <wx/choice.h>
#include <wx/sizer.h>
#include <wx/spinbutt.h>
#include <wx/spinctrl.h>
#include <wx/statline.h>
#include <wx/stattext.h>

#include <algorithm>
#include <cstdlib>
#include <sstream>
#include <string>
#include <string_view>

#include "gui/toolkit_style.h"

namespace zorvalin::gui {
namespace {

const wxArrayString& unit_items() {
  static const wxArrayString items = [] {
    wxArrayString a;
    for (const char* unit : {"b", "k", "M"}) a.Add(unit);
    return a;
  }();
  return items;
}

// The items of a choice control, from its description.
wxArrayString choice_items(const ControlSpec& spec) {
  wxArrayString items;
  std::string_view rest = spec.choices ? spec.choices : "";
  while (!rest.empty()) {
    const std::size_t bar = rest.find('|');
    items.Add(wxString::FromUTF8(std::string(rest.substr(0, bar))));
    // The last item has no bar after it. Without this exit, npos + 1 would wrap to 0, nothing
    // would be removed and the loop would not end. A trailing bar adds no empty item, but two bars
    // in a row do.
    if (bar == std::string_view::npos) break;
    rest.remove_prefix(bar + 1);
  }
  return items;
}

// What a spin button's value v stands for.
int derived_value(const ControlSpec& spec, int v) {
  // An exponent of 10 gives 1024. Shifts are limited to 0..30 so that the result fits a signed
  // int; other exponents give 0.
  if (spec.kind == ControlKind::exponent) return v >= 0 && v < 31 ? 1 << v : 0;
  return 2 * v;
}

// Characters a spin control's field asks room for: the longer of its bounds, seven at most
// (longer values scroll inside the field).
int spin_width_chars(const ControlSpec& spec) {
  const std::string widest = std::to_string(std::max(std::abs(spec.min), std::abs(spec.max)));
  // The sign needs a place of its own because the digits are counted without it: bounds of -5 and
  // 100 give 3 + 1 = 4 characters.
  return std::min<int>(7, static_cast<int>(widest.size()) + (spec.min < 0 ? 1 : 0));
}

}  // namespace

// For controls a, b, c and the layout "c | a" the result is 2, -1, 0, 1: the named ones first,
// then b, which joins the last group. A null layout leaves the description order without
// separators. Keys that match no control are skipped.
std::vector<int> panel_layout(const PanelSpec& spec) {
  const int count = static_cast<int>(spec.controls.size());
  std::vector<int> order;
  std::vector<bool> placed(count, false);
  std::istringstream keys(spec.layout ? spec.layout : "");
  for (std::string key; keys >> key;) {
    if (key == "|") {
      order.push_back(-1);
      continue;
    }
    // The placed flags keep a control from appearing twice when its key is repeated in the layout,
    // which would create its windows twice.
    for (int c = 0; c < count; ++c)
      if (!placed[c] && key == spec.controls[c].key) {
        order.push_back(c);
        placed[c] = true;
      }
  }
  for (int c = 0; c < count; ++c)   // whatever no layout names, in description order
    if (!placed[c]) order.push_back(c);
  return order;
}

TestPanel::TestPanel(wxWindow* parent, const PanelSpec& spec)
    : wxPanel(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxBORDER_STATIC | wxTAB_TRAVERSAL),
      spec_(spec) {
  const bool designed_width = std::string(spec.check_label) != "BlkGap";
  enable_box_ = new wxCheckBox(this, wxID_ANY, spec.check_label, wxDefaultPosition,
                               designed_width ? wxSize(90, -1) : wxDefaultSize, 0,
                               wxDefaultValidator, "check");
  enable_box_->SetFont(enable_box_->GetFont().Bold());
  enable_box_->SetValue(true);
  if (spec.tooltip) enable_box_->SetToolTip(spec.tooltip);

  controls_.reserve(spec.controls.size());
  // Each entry points into spec.controls, and spec_ is a reference, so the description has to
  // outlive the panel and its control list must not be reallocated meanwhile. The list is complete
  // before add_control() takes references into it.
  for (const ControlSpec& control : spec.controls) controls_.push_back({&control});
  std::vector<wxBoxSizer*> groups{new wxBoxSizer(wxHORIZONTAL)};
  // Windows are created in screen order, not description order, so that tabbing through the row
  // follows what is seen. Each -1 opens a new group.
  for (const int index : panel_layout(spec)) {
    if (index < 0)
      groups.push_back(new wxBoxSizer(wxHORIZONTAL));
    else
      add_control(*groups.back(), controls_[index]);
  }
  SetSizer(arrange_groups(groups));
}

// One line: the check box, then the groups with a separator between them. A group that would
// end beyond the page's width at the window's designed size starts a new line, under the first
// group, so that no row needs horizontal scrolling.
wxSizer* TestPanel::arrange_groups(const std::vector<wxBoxSizer*>& groups) {
  constexpr int kBoxMargin = 4;
  constexpr int kSeparatorMargin = 6;
  const int indent = enable_box_->GetBestSize().x + 2 * kBoxMargin;
  auto* lines = new wxBoxSizer(wxVERTICAL);
  auto* line = new wxBoxSizer(wxHORIZONTAL);
  line->Add(enable_box_, 0, wxALIGN_CENTER_VERTICAL | wxLEFT | wxRIGHT, kBoxMargin);
  int used = indent;
  bool line_has_group = false;
  for (wxBoxSizer* group : groups) {
    // The groups are already filled here, so their minimum width includes the labels and displays
    // as well as the controls.
    const int width = group->CalcMin().x;
    // With 700 used, a group 240 wide would end at 700 + 12 + 240 = 952, beyond 950, and moves to
    // a new line. A group too wide for any line is still placed, since a line without a group is
    // not broken; otherwise empty lines would be added before it.
    if (line_has_group && used + 2 * kSeparatorMargin + width > kDesignedRowWidth) {
      lines->Add(line, 0, wxEXPAND);
      line = new wxBoxSizer(wxHORIZONTAL);
      line->AddSpacer(indent);
      used = indent;
      line_has_group = false;
    }
    // Separators stand only between groups on the same line, so a group that starts a line has
    // none before it.
    if (line_has_group) {
      line->Add(new wxStaticLine(this, wxID_ANY, wxDefaultPosition, wxSize(-1, 20), wxLI_VERTICAL),
                0, wxEXPAND | wxLEFT | wxRIGHT, kSeparatorMargin);
      used += 2 * kSeparatorMargin;
    }
    line->Add(group, 0, wxALIGN_CENTER_VERTICAL);
    used += width;
    line_has_group = true;
  }
  lines->Add(line, 0, wxEXPAND);
  return lines;
}

void TestPanel::add_control(wxSizer& row, Control& control) {
  const ControlSpec& spec = *control.spec;
  // A check box carries its label itself, so a separate text would show it twice.
  const bool labelled = spec.kind != ControlKind::check && spec.label && *spec.label;
  if (labelled)
    row.Add(new wxStaticText(this, wxID_ANY, spec.label), 0,
             wxALIGN_CENTER_VERTICAL | wxLEFT | wxRIGHT, 3);
  wxWindow* window = nullptr;
  switch (spec.kind) {
    case ControlKind::spin: {
      const wxString text = spec.initial_text ? wxString(spec.initial_text) : wxString();
      auto* spin = new wxSpinCtrl(this, wxID_ANY, text, wxDefaultPosition, wxDefaultSize,
                                  wxSP_ARROW_KEYS | wxTE_PROCESS_ENTER, spec.min, spec.max,
                                  spec.initial);
      set_entry_width_chars(spin, spin_width_chars(spec));
      // The best size may be cached from before the width request, so it is dropped first;
      // SetInitialSize() then takes the newly computed one.
      spin->InvalidateBestSize();
      spin->SetInitialSize();
      window = spin;
      break;
    }
    case ControlKind::unit:
      window = new wxChoice(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, unit_items());
      static_cast<wxChoice*>(window)->SetSelection(spec.initial);
      break;
    case ControlKind::choice:
      window = new wxChoice(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, choice_items(spec));
      static_cast<wxChoice*>(window)->SetSelection(spec.initial);
      break;
    case ControlKind::exponent:
    case ControlKind::twice: {
      const bool exponent = spec.kind == ControlKind::exponent;
      // The display is added to the row before its button, which places it on the left. It is
      // read-only because its number is computed from the button and is not read back into the
      // settings.
      control.display = new wxTextCtrl(this, wxID_ANY, wxEmptyString, wxDefaultPosition,
                                       wxSize(exponent ? 60 : 40, -1), wxTE_READONLY);
      if (spec.tooltip) control.display->SetToolTip(spec.tooltip);
      row.Add(control.display, 0, wxALIGN_CENTER_VERTICAL);
      auto* button = new wxSpinButton(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxSP_VERTICAL);
      button->SetRange(spec.min, spec.max);
      button->SetValue(spec.initial);
      window = button;
      break;
    }
    case ControlKind::text: {
      auto* text = new wxTextCtrl(this, wxID_ANY, spec.initial_text ? spec.initial_text : "0",
                                  wxDefaultPosition, wxDefaultSize, wxTE_PROCESS_ENTER);
      text->SetMaxLength(9);
      window = text;
      break;
    }
    case ControlKind::check: {
      auto* box = new wxCheckBox(this, wxID_ANY, spec.label);
      box->SetValue(spec.initial != 0);
      window = box;
      break;
    }
  }
  if (spec.tooltip) window->SetToolTip(spec.tooltip);
  row.Add(window, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 3);
  control.window = window;
  // The display is filled last because update_display() reads the button through control.window,
  // which is set just above.
  update_display(control);
}

// For a value with a computed display this returns the spin button, not the display, so a caller
// gets the window that holds the stored value.
wxWindow* TestPanel::control(std::string_view key) const {
  for (const Control& c : controls_)
    if (key == c.spec->key) return c.window;
  return nullptr;
}

// Stores raw control values: a spin button at 10 that shows 1024 is saved as 10, and choices are
// saved as item indices.
void TestPanel::read(TestSettings::Panel& panel) const {
  panel.enabled = enable_box_->GetValue();
  panel.values.resize(controls_.size());
  for (std::size_t c = 0; c < controls_.size(); ++c) {
    const Control& control = controls_[c];
    int& value = panel.values[c];
    switch (control.spec->kind) {
      case ControlKind::spin: value = static_cast<wxSpinCtrl*>(control.window)->GetValue(); break;
      case ControlKind::unit:
      case ControlKind::choice: value = static_cast<wxChoice*>(control.window)->GetSelection(); break;
      case ControlKind::exponent:
      case ControlKind::twice: value = static_cast<wxSpinButton*>(control.window)->GetValue(); break;
      // Text goes to the panel's single text field, not to a number. Its slot in values keeps what
      // it held, or 0 if the resize has just added it, so that the later indices still match their
      // controls.
      case ControlKind::text:
        panel.text = static_cast<wxTextCtrl*>(control.window)->GetValue().utf8_str();
        break;
      case ControlKind::check: value = static_cast<wxCheckBox*>(control.window)->GetValue(); break;
    }
  }
}

// The inverse of read(), with values taken by position in the description.
void TestPanel::apply(const TestSettings::Panel& panel) {
  enable_box_->SetValue(panel.enabled);
  // Stopping at the shorter list lets a panel with too few values be applied: the remaining
  // controls keep their present state, and surplus values are ignored.
  for (std::size_t c = 0; c < controls_.size() && c < panel.values.size(); ++c) {
    const Control& control = controls_[c];
    const int value = panel.values[c];
    switch (control.spec->kind) {
      case ControlKind::spin: static_cast<wxSpinCtrl*>(control.window)->SetValue(value); break;
      case ControlKind::unit:
      case ControlKind::choice: static_cast<wxChoice*>(control.window)->SetSelection(value); break;
      case ControlKind::exponent:
      case ControlKind::twice: static_cast<wxSpinButton*>(control.window)->SetValue(value); break;
      case ControlKind::text:
        // ChangeValue() sets the text without sending a text event, unlike SetValue(), so loading
        // settings does not look like typing.
        static_cast<wxTextCtrl*>(control.window)->ChangeValue(wxString::FromUTF8(panel.text));
        break;
      case ControlKind::check: static_cast<wxCheckBox*>(control.window)->SetValue(value != 0); break;
    }
    // The display is a separate window, so it has to be rewritten after its button has been set.
    update_display(control);
  }
}

void TestPanel::update_derived_displays() {
  for (const Control& control : controls_) update_display(control);
}

void TestPanel::update_display(const Control& control) {
  // Only the exponent and twice kinds have a display. Returning here lets callers pass any
  // control, and it also guards the cast below, which is valid only for a spin button.
  if (!control.display) return;
  const int v = static_cast<wxSpinButton*>(control.window)->GetValue();
  const int shown = derived_value(*control.spec, v);
  control.display->ChangeValue(control.spec->kind == ControlKind::exponent
                                   ? wxString::Format("%u", static_cast<unsigned>(shown))
                                   : wxString::Format("%d", shown));
}

}  // namespace zorvalin::gui
