// WorkerPool: a test's private worker threads.
//
// A test with many independent sub-tests per sequence (DFT, PARTITION, AUTOW) creates a pool in
// its constructor and, once per sequence, hands it the sub-tests as jobs 0 .. J-1 from its own
// thread. Each worker has a start event and a done event. Every worker gets its first job before
// the dispatcher first waits; from then on the dispatcher waits for any worker to finish,
// collects that worker's result and gives the same worker the next job, so W jobs are in flight
// and long and short jobs balance. A collected job writes its results at its own slots of a
// result array, which is appended to the test's result list in slot order once every job is
// in: the results never depend on which worker finished first.
//
// The job function runs on a worker thread. It may read the sequence and tables that nobody
// writes during the run, and it writes only the record that the test keeps for that worker
// number; the collect function runs on the dispatching thread and turns that record into
// results. The events order every access to the records, so no lock is used.
//
// Failures of the system calls are reported to the message log with the system error code, in
// the texts below; none of them stops the run:
//  - creation stops at the first event or thread that cannot be created, and the pool runs with
//    the workers it has; it never signals or waits on a worker that was never created. With no
//    worker at all the jobs run on the dispatching thread, one after another.
//  - a failed signal or wait while dispatching stops handing out jobs, still collects every
//    worker that holds a job (so that none is left reading the sequence or its record), and
//    appends nothing for that sequence. A worker that cannot be collected or that ended is not
//    given jobs again.
//  - shutdown tells each worker to quit and waits for it; a worker that cannot be told or
//    joined is left detached and shutdown goes on with the next one.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <thread>
#include <vector>

#include "core/message_sink.h"
#include "core/result_list.h"
#include "platform/auto_reset_event.h"
#include "platform/thread_clock.h"

namespace zorvalin {

// One entry of the per-sequence result array. An entry whose label stays empty is not appended.
struct SlotResult {
  char label[32] = {};
  double pvalue = 0;
};

class WorkerPool {
 public:
  // The workers a test keeps for `jobs` jobs on `hardware_threads` threads: one per job, at
  // most one per thread.
  static int size_for(int hardware_threads, std::size_t jobs) {
    return static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(hardware_threads), jobs));
  }

  // Runs job `job` using the record of worker `worker`; called on that worker's thread.
  using JobFunction = std::function<void(int worker, std::size_t job)>;
  // Writes the results of the finished job `job` from the record of worker `worker` into its
  // slots of `results`; called on the dispatching thread.
  using CollectFunction =
      std::function<void(int worker, std::size_t job, std::span<SlotResult> results)>;

  // The system calls a pool makes, for fault injection in tests.
  enum class Step {
    create_start_event,
    create_done_event,
    create_thread,
    worker_wait_start,
    worker_signal_done,
    signal_start,
    wait_any_done,
    wait_done,
    signal_quit,
    join_thread,
  };
  // Called before each step with the worker number (-1 for a wait on several workers); a
  // nonzero result makes the step fail with that error code. May be called from any thread.
  using FaultHook = std::function<int(Step, int worker)>;

  // Creates up to `workers` workers, in order: start event, done event, thread.
  WorkerPool(int workers, JobFunction job, MessageSink& log, FaultHook faults = {});
  // Tells every worker to quit and waits for it to end.
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // Workers actually created.
  int size() const { return static_cast<int>(workers_.size()); }

  // Runs jobs 0 .. job_count - 1 and collects each one into a result array of `result_slots`
  // entries, all labels empty at first; then appends the entries with a label to `out`, in slot
  // order. Returns false, having appended nothing, after a failed signal or wait or a job that
  // did not complete.
  bool dispatch(std::size_t job_count, std::size_t result_slots, const CollectFunction& collect,
                ResultList& out);

  // CPU seconds (user + system) of every worker since it was created; a worker whose clock
  // cannot be read contributes -1.
  double cpu_seconds() const;

 private:
  struct Worker;
  struct Shared;

  // A worker that signalled done (`signalled`), or that ended without doing so; -1 after a
  // failed wait.
  struct Awaited {
    int worker = -1;
    bool signalled = false;
  };

  static void run_worker(const Shared& shared, Worker& w);
  bool create_worker(int index);
  bool hand_out(int w, std::size_t job);
  Awaited await_done(Step step, int fault_worker, const char* failure_message);
  void take_back(int w, const Awaited& awaited, const CollectFunction& collect, bool& ok);
  bool dispatch_inline(std::size_t job_count, const CollectFunction& collect);
  int fault(Step step, int worker) const;

  std::shared_ptr<Shared> shared_;                   // what the worker threads read
  std::vector<std::shared_ptr<Worker>> workers_;     // each also held by its own thread
  std::vector<SlotResult> results_;                  // the result array, reused every sequence
  std::vector<platform::AutoResetEvent*> waiting_;   // done events of workers holding a job
};

}  // namespace zorvalin
