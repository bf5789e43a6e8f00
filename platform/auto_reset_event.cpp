/*
 * Implements the event as a flag under a mutex, with a short-lived Waiter on the stack of each
 * waiting thread. wait_any() registers its waiter, tries to consume a signal, sleeps until set()
 * pokes it, then tries again. A poke only says that something changed; the signal itself is taken
 * in try_consume(), so one set() satisfies at most one wait.
 */
#include "platform/auto_reset_event.h"

#include <algorithm>
#include <system_error>

namespace zorvalin::platform {

// A waiter is registered with every event it waits on; set() pokes it under the event's lock,
// so a waiter is never destroyed while an event still holds it. Lock order: event, then waiter.
struct AutoResetEvent::Waiter {
  std::mutex mutex;
  std::condition_variable cv;
  bool poked = false;
};

int AutoResetEvent::set() {
  try {
    std::lock_guard lock(mutex_);
    // The flag stays up until consumed, so a set() before the wait is not lost, while two in a row
    // count as one.
    signalled_ = true;
    for (Waiter* w : waiters_) {
      std::lock_guard wl(w->mutex);
      w->poked = true;
      w->cv.notify_all();
    }
    return 0;
  } catch (const std::system_error& e) {
    return e.code().value();
  }
}

bool AutoResetEvent::try_consume() {
  std::lock_guard lock(mutex_);
  if (!signalled_) return false;
  signalled_ = false;
  return true;
}

void AutoResetEvent::add_waiter(Waiter* w) {
  std::lock_guard lock(mutex_);
  waiters_.push_back(w);
}

void AutoResetEvent::remove_waiter(Waiter* w) {
  std::lock_guard lock(mutex_);
  // Removes every copy, so an event listed twice in one wait is handled too.
  waiters_.erase(std::remove(waiters_.begin(), waiters_.end(), w), waiters_.end());
}

WaitResult AutoResetEvent::wait(std::chrono::milliseconds timeout) {
  AutoResetEvent* self = this;
  return wait_any(std::span<AutoResetEvent* const>(&self, 1), timeout);
}

// Registers a waiter with every event for the duration of one wait.
class WaiterRegistration {
 public:
  WaiterRegistration(std::span<AutoResetEvent* const> events, AutoResetEvent::Waiter* w)
      : events_(events), waiter_(w) {
    for (AutoResetEvent* e : events_)
      if (e) e->add_waiter(waiter_);
  }
  ~WaiterRegistration() {
    for (AutoResetEvent* e : events_)
      if (e) e->remove_waiter(waiter_);
  }
  WaiterRegistration(const WaiterRegistration&) = delete;
  WaiterRegistration& operator=(const WaiterRegistration&) = delete;

 private:
  std::span<AutoResetEvent* const> events_;
  AutoResetEvent::Waiter* waiter_;
};

WaitResult AutoResetEvent::wait_any(std::span<AutoResetEvent* const> events,
                                    std::chrono::milliseconds timeout) {
  try {
    Waiter waiter;
    // Declared after the waiter and therefore destroyed first, which takes the waiter off the
    // events while it still exists.
    WaiterRegistration registration(events, &waiter);
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      // Scanned without holding waiter.mutex, since try_consume() locks the event and the event's
      // lock must come first.
      for (std::size_t i = 0; i < events.size(); ++i)
        if (events[i] && events[i]->try_consume()) return {WaitStatus::signalled, i, 0};
      std::unique_lock wl(waiter.mutex);
      if (timeout < std::chrono::milliseconds::zero()) {
        waiter.cv.wait(wl, [&] { return waiter.poked; });
      } else if (!waiter.cv.wait_until(wl, deadline, [&] { return waiter.poked; })) {
        return {WaitStatus::timed_out, 0, 0};
      }
      // Cleared before the next scan, so a set() during that scan pokes again and the wait returns
      // at once.
      waiter.poked = false;
    }
  } catch (const std::system_error& e) {
    return {WaitStatus::failed, 0, e.code().value()};
  }
}

}  // namespace zorvalin::platform
