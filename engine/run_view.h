// What the run driver needs from a display: the five status fields, the message log, message
// boxes, the pages, the result tables, and a chance to process pending user events while it
// waits. The window, the headless runner and the tests each implement it.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "core/message_sink.h"
#include "core/run_config.h"
#include "engine/result_tables.h"
#include "engine/sequence_progress.h"
#include "settings/settings_conversion.h"

namespace zorvalin {

enum class MessageIcon { error, warning, information };
enum class ViewPage { messages, table };

class RunView : public MessageSink {
 public:
  static constexpr int kStatusFields = 5;

  // Status field 0: sequences to go and the slot being started; 1: elapsed or running time;
  // 2: time left, "STOPPING..." or "DONE."; 3: estimated end; 4: the generator's name.
  virtual void set_status(int field, const std::string& text) = 0;
  // The message log; called from any thread.
  void append(std::string_view text) override = 0;
  virtual void message_box(const std::string& caption, const std::string& text,
                           MessageIcon icon) = 0;
  // A warning that must not go unseen among the log's lines (an enabled test that gives no
  // sub-test, a source shorter than the run); the log has it too. The runner prints it on
  // standard error; the window's log is enough.
  virtual void warning(const std::string& /*text*/) {}
  virtual void show_page(ViewPage page) = 0;
  // Called at least every 100 ms while the driver waits; the place to notice a stop request.
  virtual void process_pending_events() = 0;
  // About every second while one sequence takes longer than a few seconds to fill and test;
  // shown in status field 0 unless the view shows it otherwise.
  virtual void sequence_progress(const SequenceProgress& progress) {
    set_status(0, sequence_progress_text(progress));
  }

  // The results of all tests for one sequence (1-based), in collection order.
  virtual void sequence_results(int sequence, std::span<const std::string> labels,
                                std::span<const double> pvalues) = 0;
  // Start of testing: empty the result displays.
  virtual void clear_results() = 0;
  // Testing begins: the configuration as validation left it, the tests taking part and the
  // message log so far.
  virtual void testing_started(const RunConfig&, const SlotFlags&, std::string_view /*log*/) {}
  // The result tables changed (after every sequence and at the end of the run).
  virtual void tables_updated(const ResultTables&) {}
  // Testing in stages (the runner's --until-fail): the tables judged over the first `sequences`
  // sequences at the end of a stage. Returns true to end the run there.
  virtual bool stage_judged(int /*sequences*/, const ResultTables&) { return false; }
};

}  // namespace zorvalin
