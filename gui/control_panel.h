// The bordered panel at the foot of the "Parameters" page: the preset row, the test-wide
// buttons and the run controls (Start, sequence length and count, the source box with its
// history).
#pragma once

#include <wx/button.h>
#include <wx/choice.h>
#include <wx/combobox.h>
#include <wx/panel.h>
#include <wx/spinctrl.h>
#include <wx/tglbtn.h>

#include <functional>
#include <string>

#include "settings/settings.h"

namespace zorvalin::gui {

class ControlPanel : public wxPanel {
 public:
  explicit ControlPanel(wxWindow* parent);

  // The preset row.
  wxComboBox* preset_box = nullptr;
  wxButton* preset_load = nullptr;
  wxButton* preset_save = nullptr;
  wxButton* preset_delete = nullptr;
  // The test-wide buttons.
  wxButton* disable_all = nullptr;
  wxButton* enable_all = nullptr;
  wxToggleButton* autohide = nullptr;
  // The run controls.
  wxButton* start = nullptr;
  wxSpinCtrl* seq_length = nullptr;
  wxChoice* seq_length_unit = nullptr;
  wxSpinCtrl* seq_count = nullptr;
  wxButton* file_select = nullptr;
  wxComboBox* source_box = nullptr;
  wxButton* file_delete = nullptr;

  // Sequence length, its unit, the count and the source path.
  void read_run_settings(RunSettings& run) const;

  // The source history. Moves the current text to the top of the list without a duplicate.
  void move_source_to_top();
  // The file dialog; a chosen path goes to the top of the history.
  void choose_source_file(wxWindow* dialog_parent);
  // Shows the file dialog where `start` says, with `filters`; the path chosen, or empty when it
  // was cancelled. Tests replace it.
  std::function<wxString(wxWindow* parent, const struct DialogStart& start, const std::string& filters)>
      run_file_dialog;
  // Removes the current text from the history (never from the disk).
  void delete_source_entry();

  // No button taller than the unit choice (plus a small margin); Start as wide as its other
  // label, "Stop", needs, so that it keeps its size and place when it changes.
  void limit_button_heights();
  // Start becomes Stop for a run, and Start again after it.
  void show_running(bool running);

 private:
  void build_preset_row(wxSizer& row);
  void build_run_row(wxSizer& row);

  std::string last_folder_;   // the folder of the file last chosen in the dialog
};

// The file dialog's filters, most likely first: generator libraries when the source box holds
// one, all files otherwise.
std::string source_dialog_filters(const std::string& current_source);

// Where the file dialog opens: the folder the source box names, or holds its file (that file
// chosen when it exists), else the folder last chosen in the dialog, else the toolkit's choice
// (both empty). Relative paths are taken from the current directory.
struct DialogStart {
  std::string folder, file;
};
DialogStart source_dialog_start(const std::string& typed, const std::string& last_folder);

}  // namespace zorvalin::gui
