// WorkerPool: results land at their slots whatever the order in which workers finish; every
// worker gets its first job before the dispatcher waits, and a freed worker gets the next job;
// the pool ends every worker when destroyed; every failure of creation, signal, wait or shutdown
// is logged with its text and code, never leads to a signal or wait on a worker that was not
// created, and leaves the pool usable. Jobs are tiny so that the suite stays quick under
// ThreadSanitizer.
#include "battery/worker_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/battery/battery_fixture.h"

namespace zorvalin {
namespace {

using namespace battery_test;
using Step = WorkerPool::Step;
using namespace std::chrono_literals;

// Threads of this process, from /proc/self/status. A baseline is taken with settled_baseline():
// a sanitizer may start a thread of its own when the process creates its first thread.
int process_threads() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("Threads:", 0) == 0) return std::stoi(line.substr(8));
  return -1;
}

int settled_baseline() {
  std::thread([] {}).join();
  return process_threads();
}

// Polls until the process has `expected` threads (a thread leaves the count shortly after it is
// joined) or a second has passed; returns the last count seen.
int settle_threads(int expected) {
  int now = process_threads();
  for (int i = 0; i < 100 && now != expected; ++i) {
    std::this_thread::sleep_for(10ms);
    now = process_threads();
  }
  return now;
}

// Per-worker records as a test keeps them: what the job computed, and which job ran where.
struct Records {
  explicit Records(std::size_t workers, std::size_t jobs)
      : value(workers == 0 ? 1 : workers), ran_on(jobs, -1) {}
  std::vector<double> value;   // by worker
  std::vector<int> ran_on;     // by job: the worker number that ran it
};

// The value job j computes: distinct for every job, independent of the worker.
double job_value(std::size_t job) { return 0.5 + 0.001 * static_cast<double>(job); }

WorkerPool::CollectFunction collect_into(const Records& records) {
  return [&records](int worker, std::size_t job, std::span<SlotResult> results) {
    SlotResult& r = results[job];
    std::snprintf(r.label, sizeof r.label, "job %zu", job);
    r.pvalue = records.value[static_cast<std::size_t>(worker)];
  };
}

void expect_in_job_order(const ResultList& out, std::size_t jobs) {
  ASSERT_EQ(out.size(), jobs);
  for (std::size_t j = 0; j < jobs; ++j) {
    EXPECT_EQ(out.labels[j], "job " + std::to_string(j));
    EXPECT_EQ(out.pvalues[j], job_value(j));
  }
}

// ---- Dispatch ----------------------------------------------------------------------------------

struct Shape {
  int workers;
  std::size_t jobs;
};

TEST(WorkerPool, EveryJobIsCollectedAtItsSlot) {
  // One worker with one job; one worker with several; as many jobs as workers; more jobs than
  // workers; and fewer jobs than workers (the pool does not require J >= W).
  for (const Shape shape : {Shape{1, 1}, Shape{1, 5}, Shape{3, 3}, Shape{3, 10}, Shape{4, 2}}) {
    SCOPED_TRACE(std::to_string(shape.workers) + " workers, " + std::to_string(shape.jobs) +
                 " jobs");
    RecordingSink log;
    Records records(static_cast<std::size_t>(shape.workers), shape.jobs);
    WorkerPool pool(
        shape.workers,
        [&](int worker, std::size_t job) {
          records.value[static_cast<std::size_t>(worker)] = job_value(job);
        },
        log);
    ASSERT_EQ(pool.size(), shape.workers);
    for (int sequence = 0; sequence < 3; ++sequence) {
      ResultList out;
      ASSERT_TRUE(pool.dispatch(shape.jobs, shape.jobs, collect_into(records), out));
      expect_in_job_order(out, shape.jobs);
    }
    EXPECT_EQ(log.text(), "");
  }
}

TEST(WorkerPool, ResultsDoNotDependOnWhichWorkerFinishesFirst) {
  // The later a job is dispatched, the sooner it finishes.
  constexpr std::size_t kJobs = 6;
  RecordingSink log;
  Records records(3, kJobs);
  WorkerPool pool(
      3,
      [&](int worker, std::size_t job) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2 * (kJobs - job)));
        records.value[static_cast<std::size_t>(worker)] = job_value(job);
      },
      log);
  ResultList out;
  ASSERT_TRUE(pool.dispatch(kJobs, kJobs, collect_into(records), out));
  expect_in_job_order(out, kJobs);
}

TEST(WorkerPool, EveryWorkerGetsItsFirstJobBeforeTheDispatcherWaits) {
  // Each of the first W jobs waits until all W are running. A dispatcher that waited for a
  // worker before handing out every first job would leave them waiting until the deadline.
  constexpr int kWorkers = 4;
  RecordingSink log;
  Records records(kWorkers, 8);
  std::mutex mutex;
  std::condition_variable cv;
  int started = 0;
  std::atomic<int> timed_out{0};
  WorkerPool pool(
      kWorkers,
      [&](int worker, std::size_t job) {
        if (job < kWorkers) {
          std::unique_lock lock(mutex);
          ++started;
          cv.notify_all();
          if (!cv.wait_for(lock, 10s, [&] { return started >= kWorkers; })) ++timed_out;
        }
        records.value[static_cast<std::size_t>(worker)] = job_value(job);
        records.ran_on[job] = worker;
      },
      log);
  ResultList out;
  ASSERT_TRUE(pool.dispatch(8, 8, collect_into(records), out));
  EXPECT_EQ(timed_out.load(), 0);
  for (int j = 0; j < kWorkers; ++j) EXPECT_EQ(records.ran_on[static_cast<std::size_t>(j)], j);
  expect_in_job_order(out, 8);
}

TEST(WorkerPool, AFreedWorkerGetsTheNextJob) {
  // Worker 0 holds job 0 until job 3 has run, so jobs 1, 2 and 3 must all go to worker 1 as it
  // frees up; a dispatcher that waited for the workers in turn would stall until the deadline.
  RecordingSink log;
  Records records(2, 4);
  std::mutex mutex;
  std::condition_variable cv;
  bool last_done = false;
  std::atomic<bool> timed_out{false};
  WorkerPool pool(
      2,
      [&](int worker, std::size_t job) {
        if (job == 0) {
          std::unique_lock lock(mutex);
          if (!cv.wait_for(lock, 10s, [&] { return last_done; })) timed_out = true;
        }
        records.value[static_cast<std::size_t>(worker)] = job_value(job);
        records.ran_on[job] = worker;
        if (job == 3) {
          std::lock_guard lock(mutex);
          last_done = true;
          cv.notify_all();
        }
      },
      log);
  ResultList out;
  ASSERT_TRUE(pool.dispatch(4, 4, collect_into(records), out));
  EXPECT_FALSE(timed_out.load());
  EXPECT_EQ(records.ran_on, (std::vector<int>{0, 1, 1, 1}));
  expect_in_job_order(out, 4);
}

TEST(WorkerPool, EntriesLeftWithoutALabelAreNotAppended) {
  // Two slots per job, as DFT uses them: a job fills only one of its two slots.
  RecordingSink log;
  Records records(2, 5);
  WorkerPool pool(
      2,
      [&](int worker, std::size_t job) {
        records.value[static_cast<std::size_t>(worker)] = job_value(job);
      },
      log);
  ResultList out;
  ASSERT_TRUE(pool.dispatch(
      5, 10,
      [&](int worker, std::size_t job, std::span<SlotResult> results) {
        SlotResult& r = results[2 * job + job % 2];
        std::snprintf(r.label, sizeof r.label, "slot %zu", 2 * job + job % 2);
        r.pvalue = records.value[static_cast<std::size_t>(worker)];
      },
      out));
  EXPECT_EQ(out.labels,
            (std::vector<std::string>{"slot 0", "slot 3", "slot 4", "slot 7", "slot 8"}));
}

TEST(WorkerPool, CpuSecondsAccumulateOverTheWorkersLives) {
  RecordingSink log;
  Records records(2, 2);
  WorkerPool pool(
      2,
      [&](int worker, std::size_t job) {
        // About 20 ms of CPU time per job.
        const double until = platform::ThreadCpuClock::current_thread_seconds() + 0.02;
        while (platform::ThreadCpuClock::current_thread_seconds() < until) {
        }
        records.value[static_cast<std::size_t>(worker)] = job_value(job);
      },
      log);
  ResultList out;
  ASSERT_TRUE(pool.dispatch(2, 2, collect_into(records), out));
  const double first = pool.cpu_seconds();
  EXPECT_GE(first, 0.04);
  ASSERT_TRUE(pool.dispatch(2, 2, collect_into(records), out));
  EXPECT_GE(pool.cpu_seconds(), first + 0.04);
}

// ---- Shutdown ----------------------------------------------------------------------------------

std::atomic<int> g_workers_exited{0};
struct CountsThreadExit {
  ~CountsThreadExit() { ++g_workers_exited; }
};

TEST(WorkerPool, DestructionEndsEveryWorker) {
  const int before = settled_baseline();
  g_workers_exited = 0;
  {
    RecordingSink log;
    Records records(3, 7);
    WorkerPool pool(
        3,
        [&](int worker, std::size_t job) {
          thread_local CountsThreadExit counter;   // destroyed as the worker thread ends
          (void)counter;
          records.value[static_cast<std::size_t>(worker)] = job_value(job);
        },
        log);
    EXPECT_EQ(process_threads(), before + 3);
    ResultList out;
    ASSERT_TRUE(pool.dispatch(7, 7, collect_into(records), out));
    EXPECT_EQ(g_workers_exited.load(), 0);
  }
  EXPECT_EQ(g_workers_exited.load(), 3);
  EXPECT_EQ(settle_threads(before), before);
}

TEST(WorkerPool, WorkersThatNeverGotAJobEndOnTheQuitJob) {
  const int before = settled_baseline();
  {
    RecordingSink log;
    WorkerPool pool(
        4, [](int, std::size_t) {}, log);
    EXPECT_EQ(pool.size(), 4);
  }
  EXPECT_EQ(settle_threads(before), before);
}

// ---- Failures ----------------------------------------------------------------------------------

// A fault hook that fails `step` for `worker` (-1: any) the first `times` times it is asked, and
// records every step asked for, by worker. The hook shares its state with this object, so a
// worker that a failed shutdown left detached may still call it after the object is gone.
class Faults {
 public:
  Faults(Step step, int worker, int code, int times = 1)
      : state_(std::make_shared<State>(step, worker, code, times)) {}

  WorkerPool::FaultHook hook() {
    return [state = state_](Step step, int worker) {
      std::lock_guard lock(state->mutex);
      state->asked.insert({static_cast<int>(step), worker});
      if (step == state->step && (state->worker < 0 || worker == state->worker) && state->left > 0) {
        --state->left;
        return state->code;
      }
      return 0;
    };
  }
  // Whether any step other than creation was asked for this worker.
  bool touched(int worker) {
    std::lock_guard lock(state_->mutex);
    for (const auto& [step, w] : state_->asked)
      if (w == worker && step > static_cast<int>(Step::create_thread)) return true;
    return false;
  }

 private:
  struct State {
    State(Step s, int w, int c, int t) : step(s), worker(w), code(c), left(t) {}
    std::mutex mutex;
    Step step;
    int worker;
    int code;
    int left;
    std::set<std::pair<int, int>> asked;
  };
  std::shared_ptr<State> state_;
};

struct CreationCase {
  Step step;
  int worker;
  int code;
  const char* message;
  int created;
};

TEST(WorkerPool, AFailedCreationLeavesAPoolOfTheWorkersCreatedBefore) {
  const CreationCase cases[] = {
      {Step::create_start_event, 1, 5, "CreateEvent hINI failed (5)\n", 1},
      {Step::create_done_event, 2, 7, "CreateEvent hEND failed (7)\n", 2},
      {Step::create_thread, 1, 11, "CreateThread failed (11)\n", 1},
  };
  for (const CreationCase& c : cases) {
    SCOPED_TRACE(c.message);
    const int before = settled_baseline();
    RecordingSink log;
    Faults faults(c.step, c.worker, c.code);
    {
      Records records(3, 6);
      WorkerPool pool(
          3,
          [&](int worker, std::size_t job) {
            records.value[static_cast<std::size_t>(worker)] = job_value(job);
          },
          log, faults.hook());
      EXPECT_EQ(pool.size(), c.created);
      EXPECT_EQ(process_threads(), before + c.created);
      ResultList out;
      ASSERT_TRUE(pool.dispatch(6, 6, collect_into(records), out));
      expect_in_job_order(out, 6);
    }
    EXPECT_EQ(log.text(), c.message);
    // Never signalled, waited on or shut down: the workers from the failed one on.
    for (int w = c.created; w < 3; ++w) EXPECT_FALSE(faults.touched(w)) << "worker " << w;
    EXPECT_TRUE(faults.touched(0));
  }
}

TEST(WorkerPool, WithoutAnyWorkerTheJobsRunOnTheDispatchingThread) {
  RecordingSink log;
  Faults faults(Step::create_thread, 0, 11);
  Records records(0, 4);
  const std::thread::id self = std::this_thread::get_id();
  std::atomic<bool> elsewhere{false};
  WorkerPool pool(
      2,
      [&](int worker, std::size_t job) {
        if (std::this_thread::get_id() != self) elsewhere = true;
        records.value[static_cast<std::size_t>(worker)] = job_value(job);
      },
      log, faults.hook());
  EXPECT_EQ(pool.size(), 0);
  ResultList out;
  ASSERT_TRUE(pool.dispatch(4, 4, collect_into(records), out));
  expect_in_job_order(out, 4);
  EXPECT_FALSE(elsewhere.load());
  EXPECT_EQ(log.text(), "CreateThread failed (11)\n");
}

struct DispatchCase {
  Step step;
  int worker;
  int code;
  const char* message;
};

TEST(WorkerPool, AFailedSignalOrWaitDropsThatSequenceAndThePoolGoesOn) {
  // Each failure happens once, in the first of two sequences: the first appends nothing, the
  // second is complete (with the workers that are left).
  const DispatchCase cases[] = {
      {Step::signal_start, 1, 9, "SetEvent hINI MAIN failed, ID= 1 (9)\n"},
      {Step::wait_any_done, -1, 3, "WaitForMultipleObjects hEND MAIN failed (3)\n"},
      {Step::wait_done, 0, 4, "WaitForSingleObject hEND failed (4)\n"},
      {Step::wait_done, 2, 4, "WaitForSingleObject hEND failed (4)\n"},
      {Step::worker_wait_start, 1, 6, "WaitForSingleObject hINI failed (6)\n"},
      {Step::worker_signal_done, 2, 8, "SetEvent hEND failed (8)\n"},
  };
  for (const DispatchCase& c : cases) {
    SCOPED_TRACE(c.message);
    RecordingSink log;
    Faults faults(c.step, c.worker, c.code);
    Records records(3, 7);
    WorkerPool pool(
        3,
        [&](int worker, std::size_t job) {
          records.value[static_cast<std::size_t>(worker)] = job_value(job);
        },
        log, faults.hook());
    ASSERT_EQ(pool.size(), 3);
    ResultList out;
    EXPECT_FALSE(pool.dispatch(7, 7, collect_into(records), out));
    EXPECT_EQ(out.size(), 0u);
    EXPECT_EQ(log.text(), c.message);
    ASSERT_TRUE(pool.dispatch(7, 7, collect_into(records), out));
    expect_in_job_order(out, 7);
  }
}

TEST(WorkerPool, AJobThatThrowsDropsThatSequence) {
  RecordingSink log;
  Records records(2, 4);
  std::atomic<int> throws{1};
  WorkerPool pool(
      2,
      [&](int worker, std::size_t job) {
        if (job == 2 && throws-- > 0) throw std::runtime_error("no memory");
        records.value[static_cast<std::size_t>(worker)] = job_value(job);
      },
      log);
  ResultList out;
  EXPECT_FALSE(pool.dispatch(4, 4, collect_into(records), out));
  EXPECT_EQ(out.size(), 0u);
  EXPECT_NE(log.text().find("failed: no memory\n"), std::string::npos);
  ASSERT_TRUE(pool.dispatch(4, 4, collect_into(records), out));
  expect_in_job_order(out, 4);
}

TEST(WorkerPool, AFailedShutdownStepIsLoggedAndTheOtherWorkersStillEnd) {
  const DispatchCase cases[] = {
      {Step::signal_quit, 0, 2, "SetEvent hINI failed, ID= 0 (2)\n"},
      {Step::join_thread, 1, 1, "WaitForSingleObject THD failed (1)\n"},
  };
  for (const DispatchCase& c : cases) {
    SCOPED_TRACE(c.message);
    RecordingSink log;
    Faults faults(c.step, c.worker, c.code);
    std::atomic<int> ran{0};
    {
      WorkerPool pool(
          3, [&](int, std::size_t) { ++ran; }, log, faults.hook());
      ResultList out;
      ASSERT_TRUE(pool.dispatch(
          3, 3, [](int, std::size_t, std::span<SlotResult>) {}, out));
    }
    EXPECT_EQ(ran.load(), 3);
    EXPECT_EQ(log.text(), c.message);
    // The shutdown went on past the failed worker.
    EXPECT_TRUE(faults.touched(2));
  }
}

}  // namespace
}  // namespace zorvalin
