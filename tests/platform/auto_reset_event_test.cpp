/*
 * Exercises an event that holds at most one pending signal: a set leaves it signalled, and one
 * successful wait or try_consume takes the signal away. Zero-length waits check this on a single
 * thread, then two blocked threads compete for one set. The wait_any tests pass arrays of pointers
 * in which null entries are passed over but still count towards the returned index. The remaining
 * tests signal across threads and check the wake-up, the index and the ordering of plain memory
 * accesses.
 */
#include "platform/auto_reset_event.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <thread>

namespace zorvalin::platform {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr std::chrono::milliseconds kNow{0};

TEST(AutoResetEvent, CreatedNonSignalledAndEachSetIsConsumedOnce) {
  AutoResetEvent e;
  EXPECT_EQ(e.wait(kNow).status, WaitStatus::timed_out);
  EXPECT_FALSE(e.try_consume());

  ASSERT_EQ(e.set(), 0);
  EXPECT_EQ(e.wait(kNow).status, WaitStatus::signalled);
  EXPECT_EQ(e.wait(kNow).status, WaitStatus::timed_out);

  // Signals do not count up.
  e.set();
  e.set();
  EXPECT_TRUE(e.try_consume());
  EXPECT_FALSE(e.try_consume());
}

TEST(AutoResetEvent, OneSetReleasesOnlyOneOfTwoWaiters) {
  AutoResetEvent e;
  std::atomic<int> released{0};
  auto waiter = [&] {
    if (e.wait(10s).status == WaitStatus::signalled) released.fetch_add(1);
  };
  std::thread a(waiter), b(waiter);
  std::this_thread::sleep_for(50ms);   // let both block
  e.set();
  const auto deadline = Clock::now() + 5s;
  while (released.load() == 0 && Clock::now() < deadline) std::this_thread::sleep_for(1ms);
  std::this_thread::sleep_for(100ms);   // a second release would show up by now
  EXPECT_EQ(released.load(), 1);
  // Lets the second waiter finish. Without it the join would last until that waiter's 10 s limit
  // and the count would stay at 1.
  e.set();
  a.join();
  b.join();
  EXPECT_EQ(released.load(), 2);
}

TEST(AutoResetEventWaitAny, ReturnsLowestSignalledIndexAndResetsOnlyThatOne) {
  std::array<AutoResetEvent, 3> e;
  std::array<AutoResetEvent*, 5> slots{nullptr, &e[0], nullptr, &e[1], &e[2]};
  e[2].set();
  e[1].set();

  // e[2] was set before e[1], so the choice goes by position and not by age: e[1] sits at index 3,
  // e[2] at index 4. The second call still finds index 4, which shows that the first one reset
  // index 3 alone.
  WaitResult r = AutoResetEvent::wait_any(slots, kNow);
  EXPECT_EQ(r.status, WaitStatus::signalled);
  EXPECT_EQ(r.index, 3u);
  r = AutoResetEvent::wait_any(slots, kNow);
  EXPECT_EQ(r.status, WaitStatus::signalled);
  EXPECT_EQ(r.index, 4u);
  EXPECT_EQ(AutoResetEvent::wait_any(slots, kNow).status, WaitStatus::timed_out);
  EXPECT_FALSE(e[0].try_consume());
}

TEST(AutoResetEventWaitAny, HonoursTheTimeOut) {
  std::array<AutoResetEvent, 2> e;
  std::array<AutoResetEvent*, 3> slots{&e[0], nullptr, &e[1]};
  const auto start = Clock::now();
  EXPECT_EQ(AutoResetEvent::wait_any(slots, 100ms).status, WaitStatus::timed_out);
  const auto took = Clock::now() - start;
  EXPECT_GE(took, 100ms);
  EXPECT_LT(took, 2s);   // loose: the machine may be loaded

  // With only null entries there is nothing to wait for, and the outcome is an ordinary time-out.
  std::array<AutoResetEvent*, 2> none{nullptr, nullptr};
  EXPECT_EQ(AutoResetEvent::wait_any(none, 20ms).status, WaitStatus::timed_out);
}

// The driver's pattern: wait on all thirty slots while a test thread signals its done event.
TEST(AutoResetEventWaitAny, SetFromAnotherThreadWakesTheWaiterPromptly) {
  std::array<AutoResetEvent, 30> done;
  std::array<AutoResetEvent*, 30> slots{};
  for (std::size_t i = 0; i < done.size(); ++i) slots[i] = &done[i];

  // A plain variable is enough: the tester writes it before set(), and it is read after the join.
  Clock::time_point set_at;
  std::thread tester([&] {
    std::this_thread::sleep_for(50ms);
    set_at = Clock::now();
    done[17].set();
  });
  const WaitResult r = AutoResetEvent::wait_any(slots, 10s);
  const auto woke_at = Clock::now();
  tester.join();
  EXPECT_EQ(r.status, WaitStatus::signalled);
  EXPECT_EQ(r.index, 17u);
  EXPECT_LT(woke_at - set_at, 1s);
  EXPECT_FALSE(done[17].try_consume());
}

// Two threads hand a plain (unsynchronised) counter back and forth through two events; the
// events alone must order the accesses (checked under ThreadSanitizer) and lose no signal.
TEST(AutoResetEvent, PingPongStress) {
  constexpr int kRounds = 100000;
  AutoResetEvent ping, pong;
  long counter = 0;
  bool failed = false;
  std::thread other([&] {
    for (int i = 0; i < kRounds; ++i) {
      if (ping.wait(30s).status != WaitStatus::signalled) {
        failed = true;
        return;
      }
      ++counter;
      pong.set();
    }
  });
  bool main_failed = false;
  for (int i = 0; i < kRounds && !main_failed; ++i) {
    // Each round adds one here and one in the other thread, hence 2 * 100000 at the end. This
    // increment precedes ping.set() and the next follows pong.wait(), so the threads take strict
    // turns.
    ++counter;
    ping.set();
    main_failed = pong.wait(30s).status != WaitStatus::signalled;
  }
  other.join();
  ASSERT_FALSE(main_failed);
  EXPECT_FALSE(failed);
  EXPECT_EQ(counter, 2L * kRounds);
}

}  // namespace
}  // namespace zorvalin::platform
