// What the status bar shows of a run while it goes on, from the window's own clock: the time
// since Start was pressed (ticking while the first sequence is still under test), the time left
// as the sequences done so far foretell it, the expected end, and the test under way.
#pragma once

#include <string>

namespace zorvalin::gui {

class RunProgress {
 public:
  // Start was pressed at `now` (seconds on a monotonic clock).
  void start(double now);
  // The sequence loop begins: `total` sequences to test.
  void testing(int total, double now);
  // One more sequence has been tested.
  void sequence_done(double now);
  // The driver's status field 0: "%d:%d", sequences to go and the slot being started.
  void test_started(const std::string& field0);
  // The driver's account of a long sequence ("Sequence 1 of 1: 27 of 30 tests done ..."), shown
  // in place of the sequence and test until the next test starts.
  void sequence_progress(const std::string& text) { sequence_progress_ = text; }

  int done() const { return done_; }
  int total() const { return total_; }
  bool testing() const { return total_ > 0; }

  // "Elapsed: 12s" from the press of Start.
  std::string elapsed_text(double now) const;
  // Seconds left: what the sequences still to test take at the pace of those done (the first
  // one apart, which carries the tests' set-up), less the time since the last one ended; -1
  // before a sequence has ended.
  double seconds_left(double now) const;
  // "Left: 1m 40s", or "Left: estimating" before a sequence has ended.
  std::string left_text(double now) const;
  // "Date end: 2025-01-31 17:45" when the time left is known, else empty.
  std::string end_text(double now) const;
  // "Sequence 12 of 2000: Runs" (the sequence under test and the test last started), or the
  // driver's account of a long sequence.
  std::string sequence_text() const;

 private:
  double pressed_ = 0, loop_start_ = 0, first_done_ = 0, last_done_ = 0;
  int total_ = 0, done_ = 0;
  int sequence_ = 0;   // under test, 1-based
  std::string test_;
  std::string sequence_progress_;
};

}  // namespace zorvalin::gui
