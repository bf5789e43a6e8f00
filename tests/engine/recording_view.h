// A RunView that records what the driver shows, for tests. It can request a stop when a given
// sequence is reported, as a user pressing Delete during that sequence would.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "engine/run_state.h"
#include "engine/run_view.h"

namespace zorvalin::testing {

class RecordingView : public RunView {
 public:
  explicit RecordingView(RunState& state) : state_(state) {}

  struct Box {
    std::string caption, text;
    MessageIcon icon;
  };

  void set_status(int field, const std::string& text) override {
    status[field] = text;
    if (field == 0) dispatching_ = true;   // the driver is starting tests on a sequence
  }
  void append(std::string_view text) override {
    std::lock_guard lock(mutex_);
    log.append(text);
  }
  void message_box(const std::string& caption, const std::string& text, MessageIcon icon) override {
    boxes.push_back({caption, text, icon});
  }
  void show_page(ViewPage page) override { pages.push_back(page); }
  void process_pending_events() override {
    ++pumps;
    if (dispatching_ && stop_during_sequence > 0 && sequences_seen + 1 >= stop_during_sequence)
      state_.request_stop();
  }
  void sequence_results(int sequence, std::span<const std::string> l,
                        std::span<const double> p) override {
    sequences_seen = sequence;
    dispatching_ = false;
    labels.emplace_back(l.begin(), l.end());
    pvalues.emplace_back(p.begin(), p.end());
  }
  void clear_results() override { ++clears; }

  std::string log;
  std::string status[kStatusFields];
  std::vector<Box> boxes;
  std::vector<ViewPage> pages;
  std::vector<std::vector<std::string>> labels;
  std::vector<std::vector<double>> pvalues;
  int sequences_seen = 0;
  int stop_during_sequence = 0;   // 0: never
  int pumps = 0;
  int clears = 0;

 private:
  RunState& state_;
  std::mutex mutex_;
  bool dispatching_ = false;
};

}  // namespace zorvalin::testing
