#include "gui/run_progress.h"

#include <algorithm>
#include <cstdio>

#include "battery/battery_table.h"
#include "engine/format.h"

namespace zorvalin::gui {

void RunProgress::start(double now) {
  *this = RunProgress();
  pressed_ = now;
}

void RunProgress::testing(int total, double now) {
  total_ = std::max(total, 0);
  loop_start_ = now;
}

void RunProgress::sequence_done(double now) {
  if (++done_ == 1) first_done_ = now;
  last_done_ = now;
}

void RunProgress::test_started(const std::string& field0) {
  int to_go = 0, slot = -1;
  if (std::sscanf(field0.c_str(), "%d:%d", &to_go, &slot) != 2) return;
  sequence_progress_.clear();
  sequence_ = total_ - to_go;
  test_ = slot >= 0 && slot < kSlotCount ? battery_table()[slot].name : "";
}

std::string RunProgress::elapsed_text(double now) const {
  return "Elapsed: " + format_duration(std::max(now - pressed_, 0.0), 0);
}

double RunProgress::seconds_left(double now) const {
  if (done_ == 0) return -1;
  const double per_sequence = done_ >= 2 ? (last_done_ - first_done_) / (done_ - 1)
                                         : first_done_ - loop_start_;
  return std::max(per_sequence * (total_ - done_) - (now - last_done_), 0.0);
}

std::string RunProgress::left_text(double now) const {
  const double left = seconds_left(now);
  return left < 0 ? "Left: estimating" : "Left: " + format_duration(left, 0);
}

std::string RunProgress::end_text(double now) const {
  const double left = seconds_left(now);
  return left < 0 ? std::string() : local_time_text("Date end: %Y-%m-%d %H:%M", left);
}

std::string RunProgress::sequence_text() const {
  if (!sequence_progress_.empty()) return sequence_progress_;
  if (sequence_ <= 0) return {};
  std::string text = strprintf("Sequence %d of %d", sequence_, total_);
  if (!test_.empty()) text += ": " + test_;
  return text;
}

}  // namespace zorvalin::gui
