// Per-thread CPU time readable from another thread, a monotonic stopwatch, the hardware thread
// count and idle priority.
#pragma once

#include <ctime>
#include <optional>
#include <string>

namespace zorvalin::platform {

// The CPU clock of one thread. Captured by the thread itself; readable from any thread while
// the measured thread is alive.
class ThreadCpuClock {
 public:
  // The clock of the calling thread, or none when the system cannot provide it.
  static std::optional<ThreadCpuClock> of_current_thread();
  static double current_thread_seconds();   // CPU seconds of the calling thread
  // CPU seconds (user + system) of the thread; -1 when the clock cannot be read.
  double seconds() const;

 private:
  explicit ThreadCpuClock(clockid_t id) : id_(id) {}
  clockid_t id_;
};

// Monotonic high-resolution time in seconds since an arbitrary origin.
double monotonic_seconds();

// Hardware threads this process may use (its CPU affinity mask), or -1 when the system does
// not tell.
int hardware_threads();

// Puts the calling process (and the threads it creates from now on) at idle priority.
// Returns false when the system refuses.
bool set_idle_priority();

}  // namespace zorvalin::platform
