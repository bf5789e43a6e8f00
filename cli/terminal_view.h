// The headless runner's display: the message log on standard output, message boxes and a
// one-line progress display on standard error (redrawn in place on a terminal), every p-value
// optionally to a CSV file, and Ctrl-C (or SIGTERM, SIGHUP) as a stop request.
#pragma once

#include <array>
#include <cstdio>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "cli/output_file.h"
#include "engine/run_state.h"
#include "engine/run_view.h"

namespace zorvalin::cli {

class TerminalView : public RunView {
 public:
  TerminalView(RunState& state, std::FILE* out, std::FILE* err, bool err_is_terminal);

  // Every sequence's p-values go to `file` as CSV rows, written together when the sequence is
  // done, so the file holds whole sequences whenever the run ends. A write failure is kept in
  // pvalue_error() and asks the run to stop.
  void write_pvalues_to(AppendedOutputFile* file) { pvalue_file_ = file; }
  // The p-value file's opening lines, made when testing starts (from the configuration as
  // validation left it, the tests taking part and the log so far) and written with the first
  // sequence's rows: a run that tests nothing writes nothing.
  using PvalueHead = std::function<std::string(const RunConfig&, const SlotFlags&, std::string_view)>;
  void set_pvalue_head(PvalueHead head) { pvalue_head_ = std::move(head); }
  const std::string& pvalue_error() const { return pvalue_error_; }
  // --until-fail: judges each stage's tables; returns true to end the run.
  using StageJudge = std::function<bool(int sequences, const ResultTables&)>;
  void on_stage(StageJudge judge) { stage_judge_ = std::move(judge); }
  bool stage_judged(int sequences, const ResultTables& tables) override {
    return stage_judge_ && stage_judge_(sequences, tables);
  }
  // A line of the runner's own on standard output (quiet or not), clear of the progress display.
  void print(const std::string& line);

  // --quiet: neither the message log nor progress is shown; warnings and errors still are.
  void set_quiet() { quiet_ = true; }

  void set_status(int field, const std::string& text) override;
  void append(std::string_view text) override;
  void message_box(const std::string& caption, const std::string& text, MessageIcon icon) override;
  // "zorvalin-cli: warning: TEXT" on standard error.
  void warning(const std::string& text) override;
  void show_page(ViewPage) override {}
  void process_pending_events() override;
  // On a terminal in the progress line; in a log (standard error not a terminal) as a line of its
  // own every kProgressLineSeconds, so that a batch job's log shows a long sequence moving.
  void sequence_progress(const SequenceProgress& progress) override;
  static constexpr double kProgressLineSeconds = 10;
  void sequence_results(int sequence, std::span<const std::string> labels,
                        std::span<const double> pvalues) override;
  void clear_results() override {}
  void testing_started(const RunConfig& config, const SlotFlags& enabled, std::string_view log) override;

  // Called from the signal handler of SIGINT, SIGTERM and SIGHUP: only sets a flag, which the
  // next pass through process_pending_events turns into a stop request.
  static void note_interrupt();

  // Ends the progress display with a newline, if one is drawn.
  void finish_progress();

 private:
  std::string progress_line() const;
  void draw_progress();
  void erase_progress();

  RunState& state_;
  std::FILE* out_;
  std::FILE* err_;
  bool err_is_terminal_;
  std::mutex mutex_;                    // the log may be appended from test threads
  std::array<std::string, kStatusFields> status_;
  bool quiet_ = false;
  bool progress_drawn_ = false;
  double last_draw_ = 0;
  std::optional<double> last_progress_line_;
  AppendedOutputFile* pvalue_file_ = nullptr;
  std::string pvalue_error_;
  std::string rows_;   // one sequence's CSV rows, reused
  std::string pending_head_;   // the opening lines, until the first rows go with them
  PvalueHead pvalue_head_;
  StageJudge stage_judge_;
};

}  // namespace zorvalin::cli
