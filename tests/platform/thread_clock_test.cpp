#include "platform/thread_clock.h"

#include <sched.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <thread>

namespace zorvalin::platform {
namespace {

using namespace std::chrono_literals;

// The driver reads each test thread's CPU time from its own thread while the test runs.
TEST(ThreadCpuClock, BusyThreadReadFromAnotherThreadAdvances) {
  std::atomic<bool> stop{false};
  std::atomic<bool> ready{false};
  std::optional<ThreadCpuClock> clock;
  std::thread busy([&] {
    clock = ThreadCpuClock::of_current_thread();
    ready.store(true, std::memory_order_release);
    volatile unsigned long sink = 0;
    while (!stop.load(std::memory_order_relaxed)) sink = sink + 1;
  });
  while (!ready.load(std::memory_order_acquire)) std::this_thread::yield();
  ASSERT_TRUE(clock.has_value());

  const double first = clock->seconds();
  std::this_thread::sleep_for(200ms);
  const double second = clock->seconds();
  stop.store(true);
  busy.join();
  EXPECT_GE(first, 0.0);
  EXPECT_GT(second, first);
}

TEST(ThreadCpuClock, CurrentThreadSecondsGrowWithWork) {
  const double before = ThreadCpuClock::current_thread_seconds();
  ASSERT_GE(before, 0.0);
  volatile double x = 0;
  const double wall_start = monotonic_seconds();
  while (monotonic_seconds() - wall_start < 0.05) x = x + 1.0;
  EXPECT_GT(ThreadCpuClock::current_thread_seconds(), before);
}

TEST(Platform, MonotonicClockAndHardwareThreads) {
  const double t0 = monotonic_seconds();
  std::this_thread::sleep_for(20ms);
  const double elapsed = monotonic_seconds() - t0;
  EXPECT_GE(elapsed, 0.019);
  EXPECT_LT(elapsed, 2.0);
  EXPECT_GT(hardware_threads(), 0);
}

// A process held to one processor (taskset, a Slurm allocation) counts one hardware thread. The
// mask is set on a thread of its own, so the rest of the test program keeps its processors.
TEST(HardwareThreads, FollowTheAffinityMask) {
  int counted = 0;
  std::thread held([&counted] {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
    int first = 0;
    while (!CPU_ISSET(first, &allowed)) ++first;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(first, &one);
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    counted = hardware_threads();
  });
  held.join();
  EXPECT_EQ(counted, 1);
}

}  // namespace
}  // namespace zorvalin::platform
