#include "gui/main_frame.h"

#include <wx/display.h>
#include <wx/statusbr.h>
#include <wx/tooltip.h>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <optional>

#include "battery/slots.h"
#include "engine/format.h"
#include "engine/start_run.h"
#include "gui/app.h"
#include "platform/thread_clock.h"
#include "settings/presets.h"

namespace zorvalin::gui {
namespace {

constexpr int kApplyHidingOnly = -99;   // OnAutohide: hide, never show

// "Verdana" 8 points for every window below `window`, each keeping its own style and weight.
void apply_base_font(wxWindow* window) {
  for (wxWindow* child : window->GetChildren()) {
    const wxFont own = child->GetFont();
    child->SetFont(wxFont(8, wxFONTFAMILY_DEFAULT, own.GetStyle(), own.GetWeight(), false, "Verdana"));
    apply_base_font(child);
  }
}

RunState& application_run_state() {
  static RunState without_application;   // only when the window lives outside an App
  App* app = App::get();
  return app ? app->run_state() : without_application;
}

ProgramPaths application_paths() {
  App* app = App::get();
  return app && !app->program_dir().empty() ? app->paths()
                                            : program_paths(std::nullopt, executable_directory());
}

}  // namespace

wxZorvalinFIN::wxZorvalinFIN()
    : FIN(nullptr, wxEmptyString, wxSize(1032, 1243)), state_(application_run_state()) {
  fix_fonts();
  parameters_page()->equalize_test_check_widths();
  control_panel().limit_button_heights();
  paths_ = application_paths();
  build_result_views();
  if (App* app = App::get()) view_->message_box_handler = app->message_box_handler;
  set_up_status_bar();
  parameters_page()->Bind(wxEVT_TEXT_ENTER, &wxZorvalinFIN::OnNumberEnter, this);
  control_panel().preset_box->Bind(wxEVT_COMBOBOX, &wxZorvalinFIN::OnPresetChoose, this);
  notebook()->SetSelection(0);

  SetTitle(strprintf("%s 64 bits - v%d.%d.%d", "Zorvalin_MT", 2, 0, 0));
  // Smaller, the toolkit would have to squeeze its controls below their own minimum (and says
  // so on standard error); the pages scroll down to this size.
  SetMinSize(wxSize(kMinimumWidth, kMinimumHeight));
  // The size now, the place once shown (see place_when_shown).
  SetSize(1030, 830);
  place_when_shown(wxRect(0, 0, 1030, 830), true);

  apply_initial_values();
  prefs_page()->fill_display_order();
  prefs_page()->sort_display_order();
  fill_preset_box();
  read_preferences();

  wxToolTip::SetDelay(100);
  wxToolTip::SetAutoPop(32000);

  wxCommandEvent hide_only(wxEVT_TOGGLEBUTTON, kApplyHidingOnly);
  OnAutohide(hide_only);
  wxSpinEvent spin;
  OnAmlsLminSpin(spin);
  OnAmlsLmaxSpin(spin);
  OnLinCplxKSpin(spin);

  // AQL never starts enabled, whatever was loaded.
  if (TestPanel* aql = parameters_page()->panel_for_slot(slot::aql)) {
    aql->enable_box()->SetValue(false);
    parameters_page()->show_panel(*aql, false);
  }
  parameters_page()->relayout();
}

wxZorvalinFIN::~wxZorvalinFIN() {
  if (App* app = App::get()) app->forget_main_window(this);
  // The grids read the tables this window owns: they go first, the tables with the members.
  view_.reset();
  results_.reset();
  for (wxWindow* grid : std::initializer_list<wxWindow*>{table_page()->grid, pearson_page()->grid,
                                                         graph_page()->grid})
    delete grid;
}

void wxZorvalinFIN::fix_fonts() {
  const wxFont log_font = messages_page()->log_control()->GetFont();
  apply_base_font(this);
  messages_page()->log_control()->SetFont(log_font);
}

void wxZorvalinFIN::build_result_views() {
  graph_ = new Graph(graph_page()->graph_host);
  graph_page()->attach_graph(*graph_);
  results_ = std::make_unique<ResultViews>(tables_, *table_page()->grid, *pearson_page()->grid,
                                           *graph_page()->grid, *graph_);
  view_ = std::make_unique<GuiView>(*this, status_bar(), *notebook(), *messages_page(), *results_,
                                    [this] { return prefs_page()->row_height->GetValue(); });
  messages_page()->open_report()->Bind(wxEVT_BUTTON, &wxZorvalinFIN::OnOpenReport, this);
}

void wxZorvalinFIN::set_up_status_bar() { status_bar().lay_out_fields(); }

void wxZorvalinFIN::apply_initial_values() {
  PrefsPage& prefs = *prefs_page();
  prefs.threads->SetRange(1, 30);
  prefs.threads->SetValue(std::clamp(platform::hardware_threads(), 1, 30));
  prefs.row_height->SetValue(table_page()->grid->GetDefaultRowSize());
}

// ---- Closing ----------------------------------------------------------------------------

void wxZorvalinFIN::OnClose(wxCloseEvent& event) {
  if (run_active_) {
    // The driver is still on the stack below this handler: ask the run to stop and close
    // once the Start handler has returned.
    close_requested_ = true;
    request_stop();
    if (event.CanVeto()) event.Veto();
    return;
  }
  const bool sorting = results_->sort_handlers_connected();
  results_->disconnect_sort_handlers();
  const std::string preset(control_panel().preset_box->GetValue().utf8_str());
  if (preset == kSaveOnExitPreset) save_preset_named(preset);

  const PrefsWriteResult written = write_preferences_file(prefs_path(), collect_preferences());
  if (!written.message.empty()) warn(written.message);
  // A program directory that cannot take prefs.bin (read-only, removed) must not keep the
  // window open for ever: the first failed close keeps it, the next one closes anyway.
  if (written.opened || prefs_write_failed_) {
    event.Skip();
    return;
  }
  prefs_write_failed_ = true;
  if (sorting) results_->connect_sort_handlers();
  if (event.CanVeto()) event.Veto();
}

// ---- The parameter page -----------------------------------------------------------------

void wxZorvalinFIN::OnTestCheck(wxCommandEvent& event) {
  if (!control_panel().autohide->GetValue()) return;
  ParametersPage& page = *parameters_page();
  TestPanel* panel = page.panel_of_enable_box(event.GetEventObject());
  if (!panel) return;
  page.Freeze();
  page.show_panel(*panel, panel->enable_box()->GetValue());
  page.relayout();
  page.Thaw();
}

void wxZorvalinFIN::OnAmlsLminSpin(wxSpinEvent&) { parameters_page()->amls_lmin_changed(); }

void wxZorvalinFIN::OnAmlsLmaxSpin(wxSpinEvent&) { parameters_page()->amls_lmax_changed(); }

void wxZorvalinFIN::OnLinCplxKSpin(wxSpinEvent&) { parameters_page()->lin_cplx_k_changed(); }

void wxZorvalinFIN::OnRw1dLminChange(wxSpinEvent& event) { event.Skip(); }

// ---- The preset row ---------------------------------------------------------------------

// Typing a name loads nothing (it may be the name of a preset about to be saved): "Load" or a
// choice from the list does.
void wxZorvalinFIN::OnPresetText(wxCommandEvent& event) { event.Skip(); }

void wxZorvalinFIN::OnPresetChoose(wxCommandEvent& event) {
  if (!filling_preset_box_) OnPresetLoad(event);
  event.Skip();
}

// From "Load", a choice in the preset box, or start-up (no event object: no note). Only a name
// that is exactly a preset of the file loads.
void wxZorvalinFIN::OnPresetLoad(wxCommandEvent& event) {
  const std::string name(control_panel().preset_box->GetValue().utf8_str());
  const std::optional<TestSettings> settings = load_preset(presets_file(), name);
  const bool from_user = event.GetEventObject() != nullptr;
  if (!settings) {
    if (from_user) view_->show_note("No preset named \"" + name + "\" in presets.ini.");
    return;
  }
  // Every control takes its value without running its handler; the 2^v and 2v displays follow
  // their spin buttons, and the panels are shown or hidden to match the loaded enable boxes.
  parameters_page()->apply_test_settings(*settings);
  wxCommandEvent show_and_hide(wxEVT_TOGGLEBUTTON, wxID_ANY);
  OnAutohide(show_and_hide);
  if (from_user) view_->show_note("Preset \"" + name + "\" loaded.");
}

void wxZorvalinFIN::OnPresetSave(wxCommandEvent&) {
  const std::string name(control_panel().preset_box->GetValue().utf8_str());
  if (!save_preset_named(name)) return;
  refill_preset_box(name);
  view_->show_note("Preset \"" + name + "\" saved in presets.ini.");
}

// A preset of the file is deleted once the user confirms it; a name that is none only leaves
// the box.
void wxZorvalinFIN::OnPresetDelete(wxCommandEvent&) {
  wxComboBox& box = *control_panel().preset_box;
  const wxString typed = box.GetValue();
  const std::string name(typed.utf8_str());
  IniFile file = presets_file();
  const std::vector<std::string> presets = list_presets(file);
  const bool exists = std::find(presets.begin(), presets.end(), name) != presets.end();
  if (exists && !view_->ask("Zorvalin_MT", "Delete the preset \"" + name + "\"?\n\nIts settings "
                            "are removed from presets.ini.", "&Delete"))
    return;
  if (std::optional<std::string> problem = delete_preset(file, name)) {
    warn(*problem);
    return;
  }
  filling_preset_box_ = true;
  int entry = box.GetSelection();
  if (entry == wxNOT_FOUND) {
    // A typed name: the box is cleared, and a list entry of that name goes with its preset.
    entry = box.FindString(typed, true);
    box.ChangeValue(wxEmptyString);
  }
  if (entry != wxNOT_FOUND) box.Delete(entry);
  filling_preset_box_ = false;
  if (exists) view_->show_note("Preset \"" + name + "\" deleted.");
}

void wxZorvalinFIN::OnEnableAll(wxCommandEvent& event) {
  const bool value = event.GetEventObject() != control_panel().disable_all;
  for (TestPanel* panel : parameters_page()->test_panels()) panel->enable_box()->SetValue(value);
  OnAutohide(event);
}

void wxZorvalinFIN::OnAutohide(wxCommandEvent& event) {
  ParametersPage& page = *parameters_page();
  const PrefsPage& prefs = *prefs_page();
  notebook()->Freeze();
  if (event.GetId() != kApplyHidingOnly)
    for (TestPanel* panel : page.test_panels())
      if (!prefs.is_test_hidden(panel->spec().slot)) page.show_panel(*panel, true);
  if (control_panel().autohide->GetValue())
    for (TestPanel* panel : page.test_panels())
      if (!panel->enable_box()->GetValue()) page.show_panel(*panel, false);
  page.relayout();
  notebook()->Thaw();
}

// ---- The run controls -------------------------------------------------------------------

void wxZorvalinFIN::place_when_shown(const wxRect& rect, bool centred) {
  placement_ = rect;
  centre_placement_ = centred;
  if (placement_pending_) return;
  placement_pending_ = true;
  Bind(wxEVT_SHOW, &wxZorvalinFIN::OnFirstShow, this);
}

void wxZorvalinFIN::OnFirstShow(wxShowEvent& event) {
  event.Skip();
  if (!event.IsShown() || !placement_pending_) return;
  placement_pending_ = false;
  Unbind(wxEVT_SHOW, &wxZorvalinFIN::OnFirstShow, this);
  // Once the window is mapped: a window manager places a window that was positioned before by
  // its own rules (openbox at the top left corner), and the window has no size of its own yet
  // to centre by.
  CallAfter([this] {
    wxRect rect = placement_;
    if (centre_placement_) {
      const int display = wxDisplay::GetFromWindow(this);
      const wxRect area = wxDisplay(display == wxNOT_FOUND ? 0u : static_cast<unsigned>(display))
                              .GetClientArea();
      rect.x = area.x + std::max(0, (area.width - rect.width) / 2);
      rect.y = area.y + std::max(0, (area.height - rect.height) / 2);
    }
    SetSize(rect);
    // Enter right after start-up starts a run.
    control_panel().start->SetFocus();
  });
}

void wxZorvalinFIN::OnNumberEnter(wxCommandEvent&) { start_after_key(); }

void wxZorvalinFIN::start_after_key() {
  // After the key's own handling: the run keeps the window busy until it ends. Enter never
  // stops a run.
  CallAfter([this] {
    if (run_active_) return;
    wxCommandEvent click(wxEVT_BUTTON, control_panel().start->GetId());
    OnStartClick(click);
  });
}

bool wxZorvalinFIN::request_stop() {
  if (!state_.request_stop()) return false;
  view_->show_stopping();
  control_panel().start->Disable();   // the stop is under way
  return true;
}

void wxZorvalinFIN::OnStartClick(wxCommandEvent&) {
  // During a run the button is "Stop": it asks the run to stop, as the Delete key does.
  if (run_active_) {
    request_stop();
    return;
  }
  ControlPanel& controls = control_panel();
  if (!controls.source_box->GetValue().empty()) controls.move_source_to_top();

  run_active_ = true;
  controls.show_running(true);
  messages_page()->clear();
  view_->run_started();
  last_run_status_ = run_battery();
  run_active_ = false;
  view_->run_ended(last_report_);

  graph_page()->grid->InvalidateBestSize();
  graph_page()->Layout();
  controls.show_running(false);
  controls.start->SetFocus();   // Enter starts the next run
  results_->apply_auto_sort(prefs_page()->auto_sort());
  results_->connect_sort_handlers();
  if (close_requested_) Close();
}

void wxZorvalinFIN::OnOpenReport(wxCommandEvent&) {
  if (last_report_.empty()) return;
  if (open_report(last_report_.string())) return;
  view_->message_box("Zorvalin_MT",
                     "The report could not be opened:\n" + last_report_.string() +
                         "\n\nNo program is set up to open text files on this desktop.",
                     MessageIcon::error);
}

void wxZorvalinFIN::apply_options(const WindowOptions& options) {
  ControlPanel& controls = control_panel();
  if (options.source) controls.source_box->SetValue(wxString::FromUTF8(*options.source));
  if (options.length) controls.seq_length->SetValue(*options.length);
  if (options.length_unit) controls.seq_length_unit->SetSelection(*options.length_unit);
  if (options.count) controls.seq_count->SetValue(*options.count);
  if (options.only) {
    for (TestPanel* panel : parameters_page()->test_panels()) {
      const int slot = panel->spec().slot;
      panel->enable_box()->SetValue(std::find(options.only->begin(), options.only->end(), slot) !=
                                    options.only->end());
    }
    wxCommandEvent show_and_hide(wxEVT_TOGGLEBUTTON, wxID_ANY);
    OnAutohide(show_and_hide);
  }
  if (!options.start) return;
  const bool quit = options.quit_when_done;
  CallAfter([this, quit] {
    // As a user would: once the window stands at its place (its move and size reported back by
    // the X server) and is drawn, not in the middle of that.
    Update();
    if (wxTheApp) wxTheApp->Yield(true);
    const double pressed = platform::monotonic_seconds();
    wxCommandEvent click(wxEVT_BUTTON, control_panel().start->GetId());
    OnStartClick(click);
    if (!quit || IsBeingDeleted()) return;
    // What a script sees of the run: how long it took, from Start to the results shown, and
    // where the report went.
    std::printf("Run: %.3f s, status %d, report: %s\n", platform::monotonic_seconds() - pressed,
                last_run_status_, last_report_.empty() ? "none" : last_report_.c_str());
    std::fflush(stdout);
    if (App* app = App::get()) app->set_exit_status(last_run_status_);
    Close(true);
  });
}

int wxZorvalinFIN::run_battery() {
  StartRequest request;
  request.tests = parameters_page()->read_test_settings();
  control_panel().read_run_settings(request.run);
  prefs_page()->read_run_settings(request.run);
  request.display_list = prefs_page()->display_list();
  request.program_dir = paths_.program_dir;
  request.report_dir = paths_.report_dir;
  request.wisdom_dir = paths_.wisdom_dir;
  request.program_files = {{paths_.program_dir, paths_.wisdom_dir, paths_.settings_dir}, {}};
  request.tables = &tables_;
  last_report_.clear();
  try {
    const int status = start_run(request, *view_, state_);
    last_report_ = request.report_written;
    return status;
  } catch (const std::exception& error) {
    state_.set(RunState::idle);
    view_->message_box("Zorvalin_MT", std::string("\n\t!! ERROR !!\n\n") + error.what(),
                       MessageIcon::error);
    return 1;
  }
}

void wxZorvalinFIN::OnFileSelect(wxCommandEvent&) { control_panel().choose_source_file(this); }

void wxZorvalinFIN::OnFileChoose(wxCommandEvent&) { control_panel().move_source_to_top(); }

void wxZorvalinFIN::OnFileText(wxCommandEvent& event) { event.Skip(); }

void wxZorvalinFIN::OnFileDelete(wxCommandEvent&) { control_panel().delete_source_entry(); }

// ---- The display-order list -------------------------------------------------------------

void wxZorvalinFIN::OnTestListCheck(wxCommandEvent& event) {
  const int row = event.GetInt();
  const int slot = prefs_page()->slot_of_row(row);
  TestPanel* panel = slot >= 0 ? parameters_page()->panel_for_slot(slot) : nullptr;
  if (!panel) return;
  if (prefs_page()->display_order->IsChecked(row)) {
    parameters_page()->show_panel(*panel, false);
    panel->enable_box()->SetValue(false);
  } else {
    parameters_page()->show_panel(*panel, true);
  }
  parameters_page()->relayout();
}

void wxZorvalinFIN::OnTestListMove(wxCommandEvent& event) {
  prefs_page()->move_selected_row(event.GetEventObject() == prefs_page()->move_down ? 1 : -1);
}

void wxZorvalinFIN::OnTestListSort(wxCommandEvent&) { prefs_page()->sort_display_order(); }

}  // namespace zorvalin::gui
