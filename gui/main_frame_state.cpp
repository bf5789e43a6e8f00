// The window's two files: presets.ini, the named test settings of the preset row, and
// prefs.bin, the window's state from one start to the next (read once at start-up, written once
// at a successful close).
#include <wx/checklst.h>

#include <algorithm>
#include <array>
#include <utility>

#include "battery/battery_table.h"
#include "gui/main_frame.h"
#include "settings/presets.h"

namespace zorvalin::gui {
namespace {

// The "Auto sort p-values" radio buttons as stored, KS, AD, Binomial, pv min, pv max, and
// their places in the page's group ("KS", "pv min", "AD", "pv max", "Binomial").
constexpr std::array<int, 5> kStoredRadioOrder = {0, 2, 4, 1, 3};

template <typename T>
T clamped(long value, long low, long high) {
  return static_cast<T>(std::clamp(value, low, high));
}

}  // namespace

// ---- Presets ----------------------------------------------------------------------------

IniFile wxZorvalinFIN::presets_file() const { return IniFile(paths_.settings_dir / "presets.ini"); }

void wxZorvalinFIN::fill_preset_box() {
  wxComboBox& box = *control_panel().preset_box;
  const IniFile file = presets_file();
  if (const std::optional<std::string> problem = file.problem())
    warn("The presets file cannot be read; no preset is listed.\n" + *problem);
  filling_preset_box_ = true;
  for (const std::string& name : preset_box_names(file)) box.Append(wxString::FromUTF8(name));
  filling_preset_box_ = false;
}

bool wxZorvalinFIN::save_preset_named(const std::string& name) {
  IniFile file = presets_file();
  if (std::optional<std::string> problem =
          save_preset(file, name, parameters_page()->read_test_settings())) {
    warn(*problem);
    return false;
  }
  return true;
}

void wxZorvalinFIN::refill_preset_box(const std::string& name) {
  wxComboBox& box = *control_panel().preset_box;
  const wxString text = wxString::FromUTF8(name);
  filling_preset_box_ = true;
  box.Clear();
  for (const std::string& preset : list_presets(presets_file())) box.Append(wxString::FromUTF8(preset));
  const int entry = box.FindString(text, true);
  if (entry != wxNOT_FOUND) box.SetSelection(entry);
  if (box.GetValue() != text) box.ChangeValue(text);
  filling_preset_box_ = false;
}

void wxZorvalinFIN::warn(const std::string& text) {
  view_->message_box("Zorvalin_MT", text, MessageIcon::warning);
}

// ---- prefs.bin --------------------------------------------------------------------------

std::filesystem::path wxZorvalinFIN::prefs_path() const { return paths_.settings_dir / "prefs.bin"; }

void wxZorvalinFIN::read_preferences() {
  const PrefsReadResult read = read_preferences_file(prefs_path());
  if (!read.message.empty()) warn(read.message);
  if (read.status == PrefsReadResult::Status::loaded) apply_preferences(read.preferences);
}

// The page's scroll range follows its size, which it only gets once the window is shown: the
// stored position waits for the page's first size event after that.
void wxZorvalinFIN::scroll_parameters_page_when_sized(int scroll) {
  pending_scroll_ = scroll;
  parameters_page()->Bind(wxEVT_SIZE, &wxZorvalinFIN::OnParametersPageSized, this);
}

void wxZorvalinFIN::OnParametersPageSized(wxSizeEvent& event) {
  event.Skip();
  if (pending_scroll_ < 0 || !IsShown()) return;
  const int scroll = std::exchange(pending_scroll_, -1);
  parameters_page()->Unbind(wxEVT_SIZE, &wxZorvalinFIN::OnParametersPageSized, this);
  // After the page's own size handling has set the new scroll range.
  CallAfter([this, scroll] { parameters_page()->Scroll(0, scroll); });
}

// Every field in file order; a value outside its control's range is clamped to it.
void wxZorvalinFIN::apply_preferences(const Preferences& prefs) {
  SetSize(prefs.width, prefs.height);
  place_when_shown(wxRect(prefs.x, prefs.y, prefs.width, prefs.height), false);
  scroll_parameters_page_when_sized(prefs.scroll);

  ControlPanel& controls = control_panel();
  const wxString preset = wxString::FromUTF8(prefs.preset);
  if (const int entry = controls.preset_box->FindString(preset, true); entry != wxNOT_FOUND) {
    filling_preset_box_ = true;
    controls.preset_box->SetSelection(entry);
    filling_preset_box_ = false;
    wxCommandEvent from_file(wxEVT_TOGGLEBUTTON, wxID_ANY);   // no event object: loads
    OnPresetLoad(from_file);
  }
  controls.autohide->SetValue(prefs.autohide);
  controls.seq_length->SetValue(clamped<int>(prefs.length, controls.seq_length->GetMin(),
                                             controls.seq_length->GetMax()));
  controls.seq_length_unit->SetSelection(clamped<int>(prefs.unit, 0, 2));
  controls.seq_count->SetValue(
      clamped<int>(prefs.count, controls.seq_count->GetMin(), controls.seq_count->GetMax()));

  wxComboBox& history = *controls.source_box;
  for (std::size_t j = 0; j < prefs.history.size(); ++j)
    history.Insert(wxString::FromUTF8(prefs.history[j]), static_cast<unsigned>(j));
  if (history.GetCount() > 0) history.SetSelection(0);

  PrefsPage& page = *prefs_page();
  page.pvalue_digits->SetValue(
      clamped<int>(prefs.digits, page.pvalue_digits->GetMin(), page.pvalue_digits->GetMax()));
  page.priority->SetSelection(clamped<int>(prefs.priority, 0, 1));
  page.threads->SetValue(clamped<int>(prefs.threads, page.threads->GetMin(), page.threads->GetMax()));

  apply_display_order(prefs);

  page.sort_table->SetValue(prefs.table_sort);
  const std::array<bool, 5> radios = {prefs.ks, prefs.ad, prefs.binomial, prefs.pv_min, prefs.pv_max};
  for (std::size_t i = 0; i < radios.size(); ++i)
    if (radios[i]) page.sort_by[kStoredRadioOrder[i]]->SetValue(true);   // one of a group
  page.sort_pearson->SetValue(prefs.pearson_sort);
  page.row_height->SetValue(
      clamped<int>(prefs.row_height, page.row_height->GetMin(), page.row_height->GetMax()));
}

// The rows as stored, each then shown or hidden as its tick says. A row naming no test, or a
// test already listed, is left out; a listed test missing from the file is appended unticked,
// so that no test can drop out of the list for good.
void wxZorvalinFIN::apply_display_order(const Preferences& prefs) {
  wxCheckListBox& list = *prefs_page()->display_order;
  list.Clear();
  std::array<bool, kSlotCount> listed{};
  auto append = [&](int slot, bool ticked) {
    listed[slot] = true;
    const int row = list.Append(wxString::FromUTF8(battery_table()[slot].name));
    list.Check(row, ticked || slot == slot::aql);
    wxCommandEvent toggled(wxEVT_CHECKLISTBOX, list.GetId());
    toggled.SetInt(row);
    OnTestListCheck(toggled);
  };
  for (const Preferences::Row& row : prefs.rows)
    if (row.slot < kSlotCount && !listed[row.slot]) append(row.slot, row.ticked);
  for (int slot = 0; slot < kListedSlotCount; ++slot)
    if (!listed[slot]) append(slot, false);
}

Preferences wxZorvalinFIN::collect_preferences() const {
  Preferences prefs;
  const wxRect frame = GetRect();
  prefs.x = frame.x;
  prefs.y = frame.y;
  prefs.width = frame.width;
  prefs.height = frame.height;
  prefs.scroll = clamped<uint16_t>(parameters_page()->GetViewStart().y, 0, UINT16_MAX);

  const ControlPanel& controls = control_panel();
  prefs.preset = controls.preset_box->GetValue().utf8_str();
  prefs.autohide = controls.autohide->GetValue();
  prefs.length = controls.seq_length->GetValue();
  prefs.unit = clamped<uint8_t>(controls.seq_length_unit->GetSelection(), 0, 2);
  prefs.count = clamped<uint16_t>(controls.seq_count->GetValue(), 0, UINT16_MAX);
  prefs.load = true;   // "Load" is a button now: the file keeps the field, pressed
  for (unsigned j = 0; j < controls.source_box->GetCount(); ++j)
    prefs.history.emplace_back(controls.source_box->GetString(j).utf8_str());

  const PrefsPage& page = *prefs_page();
  prefs.digits = clamped<uint8_t>(page.pvalue_digits->GetValue(), 0, UINT8_MAX);
  prefs.priority = clamped<uint8_t>(page.priority->GetSelection(), 0, 1);
  prefs.threads = clamped<uint8_t>(page.threads->GetValue(), 0, UINT8_MAX);
  const int rows = std::min(static_cast<int>(page.display_order->GetCount()), kDisplayRows);
  for (int row = 0; row < rows; ++row) {
    const int slot = page.slot_of_row(row);
    prefs.rows[row] = {slot >= 0 ? static_cast<uint8_t>(slot) : kNoSlot,
                       page.display_order->IsChecked(row)};
  }
  for (int row = rows; row < kDisplayRows; ++row) prefs.rows[row] = {kNoSlot, false};

  prefs.table_sort = page.sort_table->GetValue();
  std::array<bool*, 5> radios = {&prefs.ks, &prefs.ad, &prefs.binomial, &prefs.pv_min, &prefs.pv_max};
  for (std::size_t i = 0; i < radios.size(); ++i) *radios[i] = page.sort_by[kStoredRadioOrder[i]]->GetValue();
  prefs.pearson_sort = page.sort_pearson->GetValue();
  prefs.row_height = clamped<uint8_t>(page.row_height->GetValue(), 0, UINT8_MAX);
  return prefs;
}

}  // namespace zorvalin::gui
