// The process-wide run state: 2 idle (no run, or a run still setting up), 0 running (the
// sequence loop is active), 1 stop requested. The driver writes idle and running; the window's
// key filter or the runner's interrupt handling requests a stop.
#pragma once

#include <atomic>

namespace zorvalin {

class RunState {
 public:
  static constexpr int running = 0;
  static constexpr int stop_requested = 1;
  static constexpr int idle = 2;

  int get() const { return value_.load(std::memory_order_acquire); }
  void set(int value) { value_.store(value, std::memory_order_release); }
  // Moves a running run to stop requested; false when no sequence loop is active.
  bool request_stop() {
    int expected = running;
    return value_.compare_exchange_strong(expected, stop_requested);
  }

 private:
  std::atomic<int> value_{idle};
};

}  // namespace zorvalin
