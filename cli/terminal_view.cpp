#include "cli/terminal_view.h"

#include <csignal>
#include <cstdio>

#include "battery/battery_table.h"
#include "platform/thread_clock.h"

namespace zorvalin::cli {
namespace {

volatile std::sig_atomic_t interrupted = 0;

std::string trim_newlines(const std::string& text) {
  const std::size_t first = text.find_first_not_of("\n\t ");
  if (first == std::string::npos) return {};
  const std::size_t last = text.find_last_not_of("\n\t ");
  return text.substr(first, last - first + 1);
}

// A label as one CSV field: quoted when it holds a comma, quote or line break.
std::string csv_field(const std::string& text) {
  if (text.find_first_of(",\"\n") == std::string::npos) return text;
  std::string quoted = "\"";
  for (char c : text) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
  return quoted + "\"";
}

// Status field 0 holds "sequences to go:slot"; the line names the test instead of its slot.
std::string running_test_text(const std::string& field) {
  int to_go = 0, slot = -1;
  char rest = 0;
  if (std::sscanf(field.c_str(), "%d:%d%c", &to_go, &slot, &rest) != 2 || slot < 0 || slot >= kSlotCount)
    return field;
  return std::to_string(to_go) + " to go: " + battery_table()[slot].name;
}

}  // namespace

TerminalView::TerminalView(RunState& state, std::FILE* out, std::FILE* err, bool err_is_terminal)
    : state_(state), out_(out), err_(err), err_is_terminal_(err_is_terminal) {}

void TerminalView::note_interrupt() { interrupted = 1; }

std::string TerminalView::progress_line() const {
  std::string line;
  for (int field = 0; field < 4; ++field) {
    if (status_[field].empty()) continue;
    if (!line.empty()) line += "   ";
    line += trim_newlines(field == 0 ? running_test_text(status_[field]) : status_[field]);
  }
  return line;
}


void TerminalView::erase_progress() {
  if (progress_drawn_) std::fputs("\r\033[K", err_);
  progress_drawn_ = false;
}

void TerminalView::draw_progress() {
  if (!err_is_terminal_ || quiet_) return;
  erase_progress();
  std::fputs(progress_line().c_str(), err_);
  std::fflush(err_);
  progress_drawn_ = true;
}

void TerminalView::set_status(int field, const std::string& text) {
  std::lock_guard lock(mutex_);
  if (field < 0 || field >= kStatusFields) return;
  status_[field] = text;
  const double now = platform::monotonic_seconds();
  if (now - last_draw_ >= 0.1 || field != 0) {
    draw_progress();
    last_draw_ = now;
  }
}

void TerminalView::append(std::string_view text) {
  std::lock_guard lock(mutex_);
  if (quiet_) return;
  const bool redraw = progress_drawn_;
  erase_progress();
  std::fwrite(text.data(), 1, text.size(), out_);
  std::fflush(out_);
  if (redraw) draw_progress();
}

void TerminalView::print(const std::string& line) {
  std::lock_guard lock(mutex_);
  const bool redraw = progress_drawn_;
  erase_progress();
  std::fputs(line.c_str(), out_);
  std::fflush(out_);
  if (redraw) draw_progress();
}

void TerminalView::message_box(const std::string& caption, const std::string& text,
                               MessageIcon icon) {
  std::lock_guard lock(mutex_);
  erase_progress();
  const char* kind = icon == MessageIcon::error     ? "error"
                     : icon == MessageIcon::warning ? "warning"
                                                    : "note";
  std::fprintf(err_, "%s: %s: %s\n", caption.c_str(), kind, trim_newlines(text).c_str());
  std::fflush(err_);
}

void TerminalView::warning(const std::string& text) {
  std::lock_guard lock(mutex_);
  erase_progress();
  std::fprintf(err_, "zorvalin-cli: warning: %s\n", text.c_str());
  std::fflush(err_);
}

void TerminalView::process_pending_events() {
  if (interrupted && state_.request_stop()) {
    interrupted = 0;
    set_status(2, "STOPPING...");
  }
}

void TerminalView::sequence_progress(const SequenceProgress& progress) {
  const std::string text = sequence_progress_text(progress);
  set_status(0, text);
  std::lock_guard lock(mutex_);
  if (err_is_terminal_ || quiet_) return;
  const double now = platform::monotonic_seconds();
  if (last_progress_line_ && now - *last_progress_line_ < kProgressLineSeconds) return;
  last_progress_line_ = now;
  std::fprintf(err_, "%s\n", text.c_str());
  std::fflush(err_);
}

void TerminalView::sequence_results(int sequence, std::span<const std::string> labels,
                                    std::span<const double> pvalues) {
  std::lock_guard lock(mutex_);
  if (pvalue_file_ && pvalue_error_.empty()) {
    rows_.clear();
    rows_.swap(pending_head_);
    for (std::size_t i = 0; i < pvalues.size() && i < labels.size(); ++i) {
      rows_ += std::to_string(sequence);
      rows_ += ',';
      rows_ += csv_field(labels[i]);
      char value[32];
      std::snprintf(value, sizeof value, ",%.17g\n", pvalues[i]);
      rows_ += value;
    }
    if (!pvalue_file_->append(rows_)) {
      pvalue_error_ = pvalue_file_->error();
      erase_progress();
      std::fprintf(err_, "zorvalin-cli: %s; the run stops after this sequence\n", pvalue_error_.c_str());
      state_.request_stop();
    }
  }
  if (!err_is_terminal_ && !quiet_) {
    std::fprintf(err_, "Sequence %d done. %s\n", sequence, progress_line().c_str());
    std::fflush(err_);
  }
}

void TerminalView::testing_started(const RunConfig& config, const SlotFlags& enabled,
                                   std::string_view log) {
  std::lock_guard lock(mutex_);
  if (pvalue_file_ && pvalue_head_) pending_head_ = pvalue_head_(config, enabled, log);
}

void TerminalView::finish_progress() {
  std::lock_guard lock(mutex_);
  if (progress_drawn_) std::fputs("\n", err_);
  progress_drawn_ = false;
}

}  // namespace zorvalin::cli
