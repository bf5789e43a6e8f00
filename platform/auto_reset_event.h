// An auto-reset event: created non-signalled; set() signals it; a successful wait consumes the
// signal. wait_any() waits for any of several events, returns the lowest signalled index and
// resets only that event. These are the only synchronisation between the run driver and the
// test threads, and between a test and its worker pool.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <span>
#include <vector>

namespace zorvalin::platform {

enum class WaitStatus { signalled, timed_out, failed };

struct WaitResult {
  WaitStatus status = WaitStatus::failed;
  std::size_t index = 0;   // with signalled: which event
  int error_code = 0;      // with failed: the system error code
};

// Waiting without time-out.
inline constexpr std::chrono::milliseconds kInfinite{-1};

class AutoResetEvent {
 public:
  AutoResetEvent() = default;
  AutoResetEvent(const AutoResetEvent&) = delete;
  AutoResetEvent& operator=(const AutoResetEvent&) = delete;

  // Signals the event. Returns 0, or a system error code on failure.
  int set();
  WaitResult wait(std::chrono::milliseconds timeout = kInfinite);
  // Consumes the signal if the event is signalled now; never blocks.
  bool try_consume();

  // Null entries are passed over, so a fixed array of slots can be waited on whole.
  static WaitResult wait_any(std::span<AutoResetEvent* const> events,
                             std::chrono::milliseconds timeout);

 struct Waiter;

 private:
  friend class WaiterRegistration;
  void add_waiter(Waiter* w);
  void remove_waiter(Waiter* w);

  std::mutex mutex_;
  bool signalled_ = false;
  std::vector<Waiter*> waiters_;
};

}  // namespace zorvalin::platform
