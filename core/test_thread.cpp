/*
 * Gives a test object its own thread, which loops: wait for the start event, read the command, run
 * the test, signal done. attach() has to come before start(), because the loop uses the event
 * pointers at once. A thread that cannot be created or joined is reported as false, not as an
 * exception.
 */
#include "core/test_thread.h"

#include <exception>
#include <string>

namespace zorvalin {

TESTthd::TESTthd(const TestEnvironment& env) : env_(env) {
  const int threads = platform::hardware_threads();
  hw_threads = threads == -1 ? 1 : threads;
}

TESTthd::~TESTthd() {
  // The driver joins every thread before deleting its object; this only guards against a
  // thread left running by a failure path.
  if (thread_.joinable()) thread_.join();
}

void TESTthd::attach(int slot_index, ResultList& results, platform::AutoResetEvent& start_event,
                     platform::AutoResetEvent& done_event) {
  slot = slot_index;
  results_ = &results;
  start_event_ = &start_event;
  done_event_ = &done_event;
}

bool TESTthd::start() {
  try {
    thread_ = std::thread([this] { Entry(); });
    return true;
  } catch (const std::system_error&) {
    return false;
  }
}

bool TESTthd::join() {
  if (!thread_.joinable()) return false;
  try {
    thread_.join();
    return true;
  } catch (const std::system_error&) {
    return false;
  }
}

double TESTthd::thread_cpu_seconds() const {
  if (!thread_.joinable()) return final_cpu_seconds_;
  // The acquire pairs with the release in Entry(), so the clock is read only after the thread has
  // finished storing it.
  if (!clock_ready_.load(std::memory_order_acquire) || !cpu_clock_) return -1.0;
  return cpu_clock_->seconds();
}

int TESTthd::Entry() {
  cpu_clock_ = platform::ThreadCpuClock::of_current_thread();
  clock_ready_.store(true, std::memory_order_release);
  for (;;) {
    if (start_event_->wait().status != platform::WaitStatus::signalled) {
      status = -1;
      break;
    }
    if (command == command::quit) {
      status = 0;
      break;
    }
    // A test that throws is logged and still signals done below; without that signal the driver
    // would keep waiting for this slot.
    try {
      RunTest();
    } catch (const std::exception& e) {
      log().append(std::string("Test thread #") + std::to_string(slot) + " failed: " + e.what() +
                   "\n");
    }
    if (done_event_->set() != 0) {
      status = -2;
      break;
    }
  }
  final_cpu_seconds_ = platform::ThreadCpuClock::current_thread_seconds();
  return 0;
}

}  // namespace zorvalin
