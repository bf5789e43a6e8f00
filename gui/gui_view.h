// The window as the run driver sees it (RunView): the status bar, the message log, message
// boxes, the notebook pages and the result views. Everything but append() is called on the GUI
// thread by the driver, which runs inside the Start handler; append() may come from any thread.
#pragma once

#include <wx/frame.h>
#include <wx/notebook.h>

#include <chrono>
#include <functional>
#include <string>

#include "engine/run_view.h"
#include "gui/messages_page.h"
#include "gui/result_views.h"

namespace zorvalin::gui {

class GuiView : public RunView {
 public:
  // The notebook's page indices.
  static constexpr int kTablePage = 1;
  static constexpr int kMessagesPage = 4;

  GuiView(wxFrame& frame, wxNotebook& notebook, MessagesPage& messages, ResultViews& results,
          std::function<int()> row_height);

  void set_status(int field, const std::string& text) override;
  void append(std::string_view text) override;
  void message_box(const std::string& caption, const std::string& text, MessageIcon icon) override;
  void show_page(ViewPage page) override;
  void process_pending_events() override;
  void sequence_results(int, std::span<const std::string>, std::span<const double>) override {}
  void clear_results() override;
  void tables_updated(const ResultTables&) override;

  // Brings the grids and the graph in line with the tables now (the end of a run).
  void show_tables();

  // Replaces the modal message boxes (tests record them instead of waiting for a click).
  std::function<void(const std::string& caption, const std::string& text, MessageIcon)>
      message_box_handler;

 private:
  wxFrame& frame_;
  wxNotebook& notebook_;
  MessagesPage& messages_;
  ResultViews& results_;
  std::function<int()> row_height_;
  // The grids follow the tables at most every kTablesInterval during a run: redrawing a large
  // grid after every short sequence would cost more than the tests.
  static constexpr std::chrono::milliseconds kTablesInterval{200};
  void show_tables_if_due();
  bool tables_changed_ = false;
  std::chrono::steady_clock::time_point tables_shown_{};
};

}  // namespace zorvalin::gui
