// The main window: the twenty handlers of the skeleton, the start-up sequence and the closing
// sequence. It wires the pages together and hands the work to them; a run is the engine's
// start_run called from the Start handler, with the window as its RunView.
#pragma once

#include <wx/utils.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "engine/program_paths.h"
#include "engine/result_tables.h"
#include "engine/run_state.h"
#include "gui/command_line.h"
#include "gui/graph_panel.h"
#include "gui/gui_view.h"
#include "gui/main_frame_base.h"
#include "gui/result_views.h"
#include "gui/status_bar.h"
#include "settings/ini_file.h"
#include "settings/prefs_file.h"

namespace zorvalin::gui {

class wxZorvalinFIN : public FIN {
 public:
  static constexpr int kMinimumWidth = 640, kMinimumHeight = 480;

  wxZorvalinFIN();
  ~wxZorvalinFIN() override;

  void OnClose(wxCloseEvent& event) override;
  void OnTestCheck(wxCommandEvent& event) override;
  void OnAmlsLminSpin(wxSpinEvent& event) override;
  void OnAmlsLmaxSpin(wxSpinEvent& event) override;
  void OnLinCplxKSpin(wxSpinEvent& event) override;
  void OnRw1dLminChange(wxSpinEvent& event) override;
  void OnPresetText(wxCommandEvent& event) override;
  void OnPresetLoad(wxCommandEvent& event) override;
  // A preset chosen from the preset box's list: it loads at once.
  void OnPresetChoose(wxCommandEvent& event);
  void OnPresetSave(wxCommandEvent& event) override;
  void OnPresetDelete(wxCommandEvent& event) override;
  void OnEnableAll(wxCommandEvent& event) override;
  void OnAutohide(wxCommandEvent& event) override;
  void OnStartClick(wxCommandEvent& event) override;
  void OnFileSelect(wxCommandEvent& event) override;
  void OnFileChoose(wxCommandEvent& event) override;
  void OnFileText(wxCommandEvent& event) override;
  void OnFileDelete(wxCommandEvent& event) override;
  void OnTestListCheck(wxCommandEvent& event) override;
  void OnTestListMove(wxCommandEvent& event) override;
  void OnTestListSort(wxCommandEvent& event) override;
  // Enter in a field of the parameter page: Start, as the page's default button.
  void OnNumberEnter(wxCommandEvent& event);
  // Starts a run once the key being handled has been (nothing during a run).
  void start_after_key();
  // "Open report" on the Messages page: the last run's report in the desktop's program.
  void OnOpenReport(wxCommandEvent& event);
  // Asks the run to stop once the sequence under test is done (the Stop button, Delete,
  // Escape, closing the window); false when no sequence loop runs.
  bool request_stop();

  // Opens a file with the desktop's program for it; tests replace it.
  std::function<bool(const std::string& path)> open_report = [](const std::string& path) {
    return wxLaunchDefaultApplication(wxString::FromUTF8(path));
  };

  // The command line's run: its source, length, count and tests go into the control panel;
  // with `start`, Start is pressed once the window is up, and with `quit_when_done` the window
  // closes after that run, the run's status becoming the program's.
  void apply_options(const WindowOptions& options);

  // True from the press of Start until its handler returns (the run and its set-up).
  bool run_active() const { return run_active_; }
  const std::filesystem::path& program_dir() const { return paths_.program_dir; }
  ResultTables& tables() { return tables_; }
  ResultViews& result_views() { return *results_; }
  StatusBar& status_bar() const { return *static_cast<StatusBar*>(GetStatusBar()); }
  const std::filesystem::path& last_report() const { return last_report_; }
  GuiView& view() { return *view_; }
  Graph& graph() { return *graph_; }

 private:
  void fix_fonts();
  // Gives the window `rect` (centred on its display when `centred`) once it is shown.
  void place_when_shown(const wxRect& rect, bool centred);
  void OnFirstShow(wxShowEvent& event);
  void build_result_views();
  void set_up_status_bar();
  void apply_initial_values();
  // The run with the control panel's settings; start_run's status.
  int run_battery();

  // Presets (main_frame_state.cpp).
  IniFile presets_file() const;
  void fill_preset_box();
  // Saves the page's settings as preset `name`; false (after a message) when it was refused or
  // could not be written.
  bool save_preset_named(const std::string& name);
  // The preset box's list from the file, with `name` selected when it is there.
  void refill_preset_box(const std::string& name);
  void warn(const std::string& text);

  // prefs.bin (main_frame_state.cpp).
  std::filesystem::path prefs_path() const;
  void read_preferences();
  void apply_preferences(const Preferences& prefs);
  void apply_display_order(const Preferences& prefs);
  void scroll_parameters_page_when_sized(int scroll);
  void OnParametersPageSized(wxSizeEvent& event);
  Preferences collect_preferences() const;

  RunState& state_;
  ProgramPaths paths_;
  ResultTables tables_;
  Graph* graph_ = nullptr;
  std::unique_ptr<ResultViews> results_;
  std::unique_ptr<GuiView> view_;
  bool run_active_ = false;
  int last_run_status_ = 0;
  std::filesystem::path last_report_;   // the last run's report; empty when none was written
  wxRect placement_;   // where the window goes when first shown
  bool centre_placement_ = false;
  bool placement_pending_ = false;
  bool close_requested_ = false;   // a close arrived during a run: close when it has ended
  bool filling_preset_box_ = false;   // the preset box's text changes by the program, not the user
  bool prefs_write_failed_ = false;
  int pending_scroll_ = -1;   // the stored scroll of the parameter page, until it has its size   // a close could not save prefs.bin; the next one closes
};

}  // namespace zorvalin::gui
