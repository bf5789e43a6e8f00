/*
 * Builds two rows of controls and keeps the source history, which lives in the source box's own
 * list with the latest entry on top. Choosing, moving and deleting sources edit that list
 * directly, and read_run_settings copies the current values out for a run. Two free functions work
 * out where the file dialog opens and which filter leads, without touching a control.
 * limit_button_heights measures the controls, so it has to follow their construction.
 */
#include "gui/control_panel.h"

#include <wx/filedlg.h>
#include <wx/intl.h>
#include <wx/sizer.h>
#include <wx/statline.h>
#include <wx/stattext.h>

#include <algorithm>
#include <filesystem>

#include "gui/spin_ctrl.h"
#include "sources/generator_library.h"

namespace zorvalin::gui {
namespace {

// The run button's two labels: it starts a run, and stops it while it goes on.
constexpr const char* kStartLabel = "&Start";
constexpr const char* kStopLabel = "&Stop";

// The parent window owns the line and destroys it, as with the other controls created by new here.
wxStaticLine* separator(wxWindow* parent) {
  return new wxStaticLine(parent, wxID_ANY, wxDefaultPosition, wxSize(-1, 20), wxLI_VERTICAL);
}

wxStaticText* label(wxWindow* parent, const char* text) {
  return new wxStaticText(parent, wxID_ANY, text);
}

// The search is case-sensitive, so paths that differ only in case are separate entries.
void remove_first(wxComboBox& box, const wxString& text) {
  const int index = box.FindString(text, true);
  if (index != wxNOT_FOUND) box.Delete(index);
}

// The preferences file stores the history's length in one byte: the oldest entries beyond
// that are dropped.
constexpr unsigned kMaxHistory = 255;

// Removing before inserting keeps the text in the list once: with a, b, c, putting c on top gives
// c, a, b. Selecting entry 0 shows the text in the box again. A new text in a list of 255 makes
// 256, and the last entry is dropped.
void put_on_top(wxComboBox& box, const wxString& text) {
  remove_first(box, text);
  box.Insert(text, 0);
  box.SetSelection(0);
  while (box.GetCount() > kMaxHistory) box.Delete(box.GetCount() - 1);
}

}  // namespace

ControlPanel::ControlPanel(wxWindow* parent)
    : wxPanel(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxBORDER_STATIC | wxTAB_TRAVERSAL) {
  // The default dialog, held in a replaceable function. Cancelling gives an empty string, which
  // choose_source_file takes as no choice.
  run_file_dialog = [](wxWindow* dialog_parent, const DialogStart& start, const std::string& filters) {
    wxFileDialog dialog(dialog_parent, _("Select a (base) file to test or a DLL to use"),
                        wxString::FromUTF8(start.folder), wxString::FromUTF8(start.file), filters,
                        wxFD_OPEN, wxDefaultPosition, wxDefaultSize, "filedlg");
    return dialog.ShowModal() == wxID_CANCEL ? wxString() : dialog.GetPath();
  };
  auto* rows = new wxBoxSizer(wxVERTICAL);
  auto* preset_row = new wxBoxSizer(wxHORIZONTAL);
  auto* run_row = new wxBoxSizer(wxHORIZONTAL);
  // The controls are created in reading order, which is also the order in which Tab visits them.
  build_preset_row(*preset_row);
  build_run_row(*run_row);
  rows->Add(preset_row, 0, wxEXPAND | wxALL, 3);
  rows->Add(run_row, 0, wxEXPAND | wxALL, 3);
  SetSizer(rows);
}

void ControlPanel::build_preset_row(wxSizer& row) {
  const int centred = wxALIGN_CENTER_VERTICAL | wxRIGHT;
  row.Add(label(this, "Presets"), 0, centred, 4);
  // Enter in the boxes starts a run (wxEVT_TEXT_ENTER reaches the window's handler).
  preset_box = new wxComboBox(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxSize(200, -1),
                              wxArrayString(), wxTE_PROCESS_ENTER);
  row.Add(preset_box, 0, centred, 3);
  preset_load = new wxButton(this, wxID_ANY, "&Load", wxDefaultPosition, wxDefaultSize, wxBU_EXACTFIT);
  preset_load->SetToolTip("Load the preset named in the box (choosing one from the list loads it too)");
  row.Add(preset_load, 0, centred, 3);
  preset_save = new wxButton(this, wxID_ANY, "Sa&ve", wxDefaultPosition, wxDefaultSize, wxBU_EXACTFIT);
  preset_save->SetToolTip("Save the preset");
  row.Add(preset_save, 0, centred, 3);
  preset_delete =
      new wxButton(this, wxID_ANY, "&Delete", wxDefaultPosition, wxDefaultSize, wxBU_EXACTFIT);
  preset_delete->SetToolTip("Delete the preset");
  row.Add(preset_delete, 0, centred, 3);

  row.Add(separator(this), 0, wxEXPAND | wxLEFT | wxRIGHT, 6);
  disable_all = new wxButton(this, wxID_ANY, "Disable all");
  disable_all->SetToolTip("Disable all the tests");
  row.Add(disable_all, 0, centred, 3);
  enable_all = new wxButton(this, wxID_ANY, "Enable all");
  enable_all->SetToolTip("Enable all the tests");
  row.Add(enable_all, 0, centred, 3);
  autohide = new wxToggleButton(this, wxID_ANY, "Autohide disabled tests");
  autohide->SetToolTip("The disabled tests are not showed in the above list");
  row.Add(autohide, 0, centred, 3);
}

void ControlPanel::build_run_row(wxSizer& row) {
  const int centred = wxALIGN_CENTER_VERTICAL | wxRIGHT;
  start = new wxButton(this, wxID_ANY, kStartLabel, wxDefaultPosition, wxDefaultSize, wxBU_EXACTFIT);
  start->SetToolTip("Start the testing phase");
  // Enter presses this button when the focused control does not handle the key itself.
  start->SetDefault();
  row.Add(start, 0, centred, 3);

  row.Add(separator(this), 0, wxEXPAND | wxLEFT | wxRIGHT, 6);
  row.Add(label(this, "Seq. len."), 0, centred, 3);
  seq_length = new_spin_ctrl(this, 110, 0, 999999999, 1);
  seq_length->SetToolTip("Sequence length");
  row.Add(seq_length, 0, centred, 3);
  wxArrayString units;
  // The position in this list is the unit's code, 0 for b, 1 for k and 2 for M, in
  // read_run_settings and in the command line's length_unit alike. Reordering the list would
  // change what a stored code means.
  for (const char* unit : {"b", "k", "M"}) units.Add(unit);
  seq_length_unit = new wxChoice(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, units);
  seq_length_unit->SetSelection(2);
  row.Add(seq_length_unit, 0, centred, 3);
  row.Add(label(this, "Seq. to test"), 0, centred | wxLEFT, 3);
  seq_count = new_spin_ctrl(this, 80, 1, 9999, 50);
  seq_count->SetToolTip("Number of sequences to test");
  row.Add(seq_count, 0, centred, 3);

  row.Add(separator(this), 0, wxEXPAND | wxLEFT | wxRIGHT, 6);
  file_select = new wxButton(this, wxID_ANY, "&File(s) to test or DLL to use", wxDefaultPosition,
                             wxDefaultSize, wxBU_EXACTFIT);
  row.Add(file_select, 0, centred, 3);
  source_box = new wxComboBox(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxSize(220, -1),
                              wxArrayString(), wxTE_PROCESS_ENTER);
  // The proportion of 1 gives this box the row's spare width; the other items keep theirs.
  row.Add(source_box, 1, centred, 3);
  file_delete = new wxButton(this, wxID_ANY, "Dele&te", wxDefaultPosition, wxDefaultSize, wxBU_EXACTFIT);
  file_delete->SetToolTip("Delete the file from the list\n(NOT from the disk).");
  row.Add(file_delete, 0, centred, 3);
}

// Count and unit are passed on separately, without multiplying: 4 with "k" gives length 4 and
// length_unit 1.
void ControlPanel::read_run_settings(RunSettings& run) const {
  run.length = seq_length->GetValue();
  run.length_unit = seq_length_unit->GetSelection();
  run.count = seq_count->GetValue();
  run.input_path = source_box->GetValue().utf8_str();
}

// GetValue returns a copy, so the text survives the removal of its old entry from the list.
void ControlPanel::move_source_to_top() {
  put_on_top(*source_box, source_box->GetValue());
}

// Both filters are offered in either case; only their order changes, and the dialog starts with
// the first. Each is a description and its patterns split by "|", and the same sign joins the two.
std::string source_dialog_filters(const std::string& current_source) {
  // A raw capture often has no extension: "All files" must show it ("*.*" would not).
  constexpr const char* kLibraries = "Generator libraries (*.so;*.dll)|*.so;*.dll";
  constexpr const char* kAllFiles = "All files (*)|*";
  return is_generator_path(current_source) ? std::string(kLibraries) + "|" + kAllFiles
                                           : std::string(kAllFiles) + "|" + kLibraries;
}

DialogStart source_dialog_start(const std::string& typed, const std::string& last_folder) {
  namespace fs = std::filesystem;
  // Passing an error code keeps the filesystem calls from throwing on a missing or unreadable
  // path; such a path simply counts as no folder.
  std::error_code error;
  const auto is_folder = [&](const fs::path& path) {
    return !path.empty() && fs::is_directory(path, error);
  };
  if (!typed.empty()) {
    // Normalising removes "." and ".." by text alone: "/data/x/../caps" becomes "/data/caps".
    fs::path path = fs::absolute(typed, error).lexically_normal();
    // Dropping the closing slash makes the parent below the real parent: if "/data/caps/" does not
    // exist, "/data" is tried next, not "/data/caps" again.
    if (!path.has_filename()) path = path.parent_path();   // "dir/"
    if (is_folder(path)) return {path.string(), {}};
    const fs::path folder = path.parent_path();
    // With "/data/new.bin" not on disk but "/data" there, the dialog opens in "/data" with no file
    // name filled in.
    if (is_folder(folder)) {
      const bool file = fs::is_regular_file(path, error);
      return {folder.string(), file ? path.filename().string() : std::string()};
    }
  }
  // The remembered folder is tested again, since it may have gone since it was chosen.
  if (is_folder(last_folder)) return {last_folder, {}};
  return {};
}

void ControlPanel::choose_source_file(wxWindow* dialog_parent) {
  const wxString typed = source_box->GetValue();
  // The typed text is entered in the list first, so that choosing another file does not lose it:
  // typing a.bin and choosing b.bin leaves b.bin, then a.bin.
  if (source_box->FindString(typed, true) == wxNOT_FOUND) source_box->Insert(typed, 0);
  const DialogStart start = source_dialog_start(std::string(typed.utf8_str()), last_folder_);
  const wxString chosen = run_file_dialog(dialog_parent, start, source_dialog_filters(typed.utf8_string()));
  // A cancelled dialog changes neither the remembered folder nor the selected source.
  if (chosen.empty()) return;
  last_folder_ = std::filesystem::path(chosen.utf8_string()).parent_path().string();
  put_on_top(*source_box, chosen);
  // An empty box was entered above as an empty line, which is removed here. The loop runs
  // backwards because each deletion moves the later entries down by one.
  for (int i = static_cast<int>(source_box->GetCount()) - 1; i >= 0; --i)
    if (source_box->GetString(i).empty()) source_box->Delete(i);
}

// Text that is not in the history leaves the list alone. Otherwise the entry above the deleted one
// is selected: deleting entry 2 selects 1, and deleting entry 0 selects the new entry 0.
void ControlPanel::delete_source_entry() {
  const int index = source_box->FindString(source_box->GetValue(), true);
  if (index == wxNOT_FOUND) return;
  source_box->Delete(index);
  if (source_box->GetCount() > 0) source_box->SetSelection(index > 0 ? index - 1 : 0);
}

void ControlPanel::show_running(bool running) {
  start->SetLabel(running ? kStopLabel : kStartLabel);
  start->SetToolTip(running ? "Stop the run once the sequence under test is done (Delete, Escape)"
                            : "Start the testing phase");
  // Enabled in both states, so a button that was greyed out can be pressed again after the change.
  start->Enable();
}

// Tries both labels to find the wider one and ends with the Start label, so it belongs to a time
// when no run is on.
void ControlPanel::limit_button_heights() {
  start->SetLabel(kStopLabel);
  const int stop_width = start->GetBestSize().x;
  start->SetLabel(kStartLabel);
  start->SetMinSize(wxSize(std::max(start->GetBestSize().x, stop_width), -1));
  // Resized before the loop, which takes each button's current width as its maximum.
  start->SetSize(start->GetBestSize());
  // A unit choice 30 pixels high limits the buttons to 34.
  const int height = seq_length_unit->GetSize().GetHeight() + 4;
  for (wxWindow* button : std::initializer_list<wxWindow*>{
           preset_load, preset_save, preset_delete, disable_all, enable_all, autohide, start,
           file_select, file_delete})
    button->SetMaxSize(wxSize(button->GetSize().GetWidth(), height));
  Layout();
}

}  // namespace zorvalin::gui
