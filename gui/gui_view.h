// The window as the run driver sees it (RunView): the status bar, the message log, message
// boxes, the notebook pages and the result views. Everything but append() is called on the GUI
// thread by the driver, which runs inside the Start handler; append() may come from any thread.
//
// The driver reports after every test it starts and every sequence it ends; drawing each of
// those would make the tests wait for the display. The view keeps the newest status texts and
// tables and shows them at a bounded rate, and lets the toolkit process its events at most
// every kEventsInterval; show_now() brings everything up to date (the end of a run).
#pragma once

#include <wx/frame.h>
#include <wx/notebook.h>

#include <array>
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

  // Shows the newest status texts, log text, grids and graph now; `run_ended` fits the grids'
  // summary columns to their final texts too.
  void show_now(bool run_ended = false);

  // Replaces the modal message boxes (tests record them instead of waiting for a click).
  std::function<void(const std::string& caption, const std::string& text, MessageIcon)>
      message_box_handler;

 private:
  wxFrame& frame_;
  wxNotebook& notebook_;
  MessagesPage& messages_;
  ResultViews& results_;
  std::function<int()> row_height_;

  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::milliseconds kEventsInterval{50};
  static constexpr std::chrono::milliseconds kDisplayInterval{250};
  void show_status();
  void show_tables(bool run_ended = false);

  std::array<std::string, kStatusFields> status_;   // the newest text of each field
  std::array<bool, kStatusFields> status_changed_{};
  bool tables_changed_ = false;
  Clock::time_point events_processed_{};
  Clock::time_point status_shown_{};
  Clock::time_point next_tables_{};
};

}  // namespace zorvalin::gui
