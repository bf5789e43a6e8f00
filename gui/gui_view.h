// The window as the run driver sees it (RunView): the status bar, the message log, message
// boxes, the notebook pages and the result views. Everything but append() is called on the GUI
// thread by the driver, which runs inside the Start handler; append() may come from any thread.
//
// The driver reports after every test it starts and every sequence it ends; drawing each of
// those would make the tests wait for the display. The view keeps the newest status texts and
// tables and shows them at a bounded rate, and lets the toolkit process its events at most
// every kEventsInterval; show_now() brings everything up to date (the end of a run).
//
// The status bar shows the run's progress from the window's own clock (RunProgress): a gauge
// of the sequences done, the sequence and the test under way in place of the driver's
// "to go:slot", and the elapsed and remaining times from the press of Start, ticking between
// sequences, in place of the driver's figures, which start after the second sequence.
#pragma once

#include <wx/frame.h>
#include <wx/notebook.h>

#include <array>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>

#include "engine/run_view.h"
#include "gui/messages_page.h"
#include "gui/result_views.h"
#include "gui/run_progress.h"
#include "gui/status_bar.h"

namespace zorvalin::gui {

// A message of the engine as a dialog shows it: the first line as the main text, the rest
// below it, without the "!! ERROR !!" banner (the dialog's icon says that) and the blank lines
// and tabs that set it off in the log.
struct DialogText {
  std::string main, details;
};
DialogText dialog_text(const std::string& message);

class GuiView : public RunView {
 public:
  // The notebook's page indices.
  static constexpr int kTablePage = 1;
  static constexpr int kMessagesPage = 4;

  GuiView(wxFrame& frame, StatusBar& status_bar, wxNotebook& notebook, MessagesPage& messages,
          ResultViews& results, std::function<int()> row_height);

  void set_status(int field, const std::string& text) override;
  void append(std::string_view text) override;
  void message_box(const std::string& caption, const std::string& text, MessageIcon icon) override;
  void show_page(ViewPage page) override;
  void process_pending_events() override;
  void sequence_progress(const SequenceProgress& progress) override;
  void sequence_results(int, std::span<const std::string>, std::span<const double>) override;
  void clear_results() override;
  void testing_started(const RunConfig& config, const SlotFlags&, std::string_view) override;
  void tables_updated(const ResultTables&) override;

  // Start was pressed: the clock of the run's progress starts.
  void run_started();
  // A stop was asked for: "STOPPING..." until the run has ended.
  void show_stopping();
  // The run has ended: its last figures, and where its report went (`report` empty: none was
  // written) in the status bar and on the Messages page.
  void run_ended(const std::filesystem::path& report);
  // A short note in the status bar ("Preset "x" saved."), until the next one or the next run.
  void show_note(const std::string& text);
  // A question to confirm with `yes_label` (or cancel); true when confirmed.
  bool ask(const std::string& caption, const std::string& question, const std::string& yes_label);
  // Shows the newest status texts, log text, grids and graph now; `run_ended` fits the grids'
  // summary columns to their final texts too.
  void show_now(bool run_ended = false);

  const RunProgress& progress() const { return progress_; }

  // Replace the modal message boxes and questions (tests answer them instead of a click).
  std::function<void(const std::string& caption, const std::string& text, MessageIcon)>
      message_box_handler;
  std::function<bool(const std::string& question)> question_handler;

 private:
  using Clock = std::chrono::steady_clock;
  // A round of the toolkit's events costs about 4 ms on a busy display (it repaints what the
  // run changed): ten a second keep a key press answered within a tenth of a second.
  static constexpr std::chrono::milliseconds kEventsInterval{100};
  static constexpr std::chrono::milliseconds kDisplayInterval{250};
  void put_status(int bar_field, const std::string& text);
  void show_status();
  void show_tables(bool run_ended = false);

  wxFrame& frame_;
  StatusBar& status_bar_;
  wxNotebook& notebook_;
  MessagesPage& messages_;
  ResultViews& results_;
  std::function<int()> row_height_;

  RunProgress progress_;
  bool ticking_ = false;    // the sequence loop runs: the view's own progress texts show
  bool stopping_ = false;
  std::array<std::string, StatusBar::kFields> status_;   // the newest text of each field
  std::array<bool, StatusBar::kFields> status_changed_{};
  bool tables_changed_ = false;
  Clock::time_point events_processed_{};
  Clock::time_point status_shown_{};
  Clock::time_point next_tables_{};
};

}  // namespace zorvalin::gui
