// The main window: the twenty handlers of the skeleton, the start-up sequence and the closing
// sequence. It wires the pages together and hands the work to them; a run is the engine's
// start_run called from the Start handler, with the window as its RunView.
#pragma once

#include <filesystem>
#include <memory>

#include "engine/result_tables.h"
#include "engine/run_state.h"
#include "gui/graph_panel.h"
#include "gui/gui_view.h"
#include "gui/main_frame_base.h"
#include "gui/result_views.h"

namespace zorvalin::gui {

class wxZorvalinFIN : public FIN {
 public:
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

  // True from the press of Start until its handler returns (the run and its set-up).
  bool run_active() const { return run_active_; }
  const std::filesystem::path& program_dir() const { return program_dir_; }
  ResultTables& tables() { return tables_; }
  ResultViews& result_views() { return *results_; }
  GuiView& view() { return *view_; }
  Graph& graph() { return *graph_; }

 private:
  void fix_fonts();
  void build_result_views();
  void set_up_status_bar();
  void apply_initial_values();
  void run_battery();

  RunState& state_;
  std::filesystem::path program_dir_;
  ResultTables tables_;
  Graph* graph_ = nullptr;
  std::unique_ptr<ResultViews> results_;
  std::unique_ptr<GuiView> view_;
  bool run_active_ = false;
  bool close_requested_ = false;   // a close arrived during a run: close when it has ended
};

}  // namespace zorvalin::gui
