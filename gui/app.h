// The application object: creates the main window, owns the process-wide run state and the
// program directory, and filters every key press of the application: Delete and Escape ask a
// running battery to stop, Enter starts one, Ctrl+Q and Ctrl+W close the window, Ctrl+PgDn and
// Ctrl+PgUp switch pages.
#pragma once

#include <wx/app.h>
#include <wx/event.h>
#include <wx/string.h>

#include <filesystem>
#include <functional>
#include <string>

#include "engine/program_paths.h"
#include "engine/run_state.h"
#include "engine/run_view.h"
#include "gui/command_line.h"

namespace zorvalin::gui {

class wxZorvalinFIN;

class App : public wxApp {
 public:
  // The running application object; nullptr before wxWidgets is initialised.
  static App* get();

  bool OnInit() override;
  // The main loop's status, or with --quit-when-done the status of the run (0 completed, 1
  // refused or abandoned).
  int OnRun() override;
  int FilterEvent(wxEvent& event) override;

  // Creates, shows and remembers the main window.
  wxZorvalinFIN* create_main_window();
  wxZorvalinFIN* main_window() const { return main_window_; }
  // Called by the main window when it is destroyed.
  void forget_main_window(const wxZorvalinFIN* window);

  RunState& run_state() { return run_state_; }
  // What the program returns when its main loop ends normally.
  void set_exit_status(int status) { exit_status_ = status; }
  int exit_status() const { return exit_status_; }

  // Where data files, the report, presets.ini and prefs.bin live: "--program-dir DIR" on the
  // command line, else the ZORVALIN_PROGRAM_DIR environment variable, else the executable's
  // directory, or the installed layout's directories (see engine/program_paths.h).
  const ProgramPaths& paths() const { return paths_; }
  const std::filesystem::path& program_dir() const { return paths_.program_dir; }
  // One directory for everything, as --program-dir names it.
  void set_program_dir(const std::filesystem::path& dir) { paths_ = ProgramPaths{dir, dir, dir, dir, false}; }

  // When set, every window created afterwards hands its message boxes (also those of its
  // start-up) to this function instead of showing them modally; tests record them.
  std::function<void(const std::string& caption, const std::string& text, MessageIcon)>
      message_box_handler;

 private:
  bool handle_key(const wxKeyEvent& key, const wxWindow* window);
  // Ctrl+PgDn / Ctrl+Tab and Ctrl+PgUp / Ctrl+Shift+Tab switch the window's pages from any
  // control, as in other tabbed programs.
  bool switch_page(const wxKeyEvent& key);

  RunState run_state_;
  WindowOptions options_;
  int exit_status_ = 0;
  wxZorvalinFIN* main_window_ = nullptr;
  ProgramPaths paths_;
};

}  // namespace zorvalin::gui
