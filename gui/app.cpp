#include "gui/app.h"

#include <wx/event.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "gui/main_frame.h"
#include "gui/toolkit_style.h"

namespace zorvalin::gui {

App* App::get() { return dynamic_cast<App*>(wxApp::GetInstance()); }

bool App::OnInit() {
  // The engine formats numbers with printf and the tables are sorted by reading them back;
  // the toolkit must not switch the decimal separator under them.
  std::setlocale(LC_NUMERIC, "C");
  run_state_.set(RunState::idle);

  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i].utf8_str());
  WindowOptionsResult parsed = parse_window_options(args);
  if (!parsed.error.empty()) {
    std::fprintf(stderr, "zorvalin: %s (see zorvalin --help)\n", parsed.error.c_str());
    return false;
  }
  options_ = std::move(parsed.options);

  paths_ = program_paths(options_.program_dir, executable_directory());

  create_main_window()->apply_options(options_);
  return true;
}

int App::OnRun() {
  const int status = wxApp::OnRun();
  return status != 0 ? status : exit_status_;
}

wxZorvalinFIN* App::create_main_window() {
  use_compact_spin_buttons();
  main_window_ = new wxZorvalinFIN();
  SetTopWindow(main_window_);
  main_window_->Show();
  return main_window_;
}

void App::forget_main_window(const wxZorvalinFIN* window) {
  if (main_window_ == window) main_window_ = nullptr;
}

int App::FilterEvent(wxEvent& event) {
  if (event.GetEventType() != wxEVT_KEY_DOWN || !main_window_) return Event_Skip;
  auto& key = static_cast<wxKeyEvent&>(event);
  // Delete stops a run wherever it is typed; the other keys only in the main window itself (a
  // dialog's keys are the dialog's).
  if (key.GetKeyCode() == WXK_DELETE && main_window_->request_stop()) return Event_Processed;
  auto* window = wxDynamicCast(event.GetEventObject(), wxWindow);
  if (window && wxGetTopLevelParent(window) != main_window_) return Event_Skip;
  if (switch_page(key) || handle_key(key, window)) return Event_Processed;
  if (key.GetKeyCode() == WXK_TAB) main_window_->parameters_page()->expect_keyboard_focus_move();
  event.Skip();
  return Event_Skip;
}

bool App::switch_page(const wxKeyEvent& key) {
  if (!key.ControlDown()) return false;
  const int code = key.GetKeyCode();
  bool forward = false;
  if (code == WXK_PAGEDOWN || (code == WXK_TAB && !key.ShiftDown()))
    forward = true;
  else if (code != WXK_PAGEUP && code != WXK_TAB)
    return false;
  main_window_->notebook()->AdvanceSelection(forward);
  return true;
}

bool App::handle_key(const wxKeyEvent& key, const wxWindow* window) {
  const int code = key.GetKeyCode();
  const bool running = main_window_->run_active();
  // Ctrl+Q and Ctrl+W close the window (during a run: once the run has stopped).
  if (key.GetModifiers() == wxMOD_CONTROL && (code == 'Q' || code == 'W')) {
    main_window_->Close();
    return true;
  }
  // Escape cancels the run under way; with none it is the focused control's.
  if (code == WXK_ESCAPE) return running && main_window_->request_stop();
  if (code != WXK_RETURN && code != WXK_NUMPAD_ENTER) return false;
  // During a run Start is Stop and still the window's default button: Enter in a field would
  // press it. Only Enter on the button itself stops the run.
  if (running) return window != main_window_->control_panel().start;
  // The unit choice takes Enter as Start, like the fields around it (Space opens its list).
  if (window && window == main_window_->control_panel().seq_length_unit) {
    main_window_->start_after_key();
    return true;
  }
  return false;
}

}  // namespace zorvalin::gui
