#include "battery/worker_pool.h"

#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <exception>
#include <new>
#include <string>
#include <system_error>
#include <utility>

namespace zorvalin {

namespace {

std::string format_message(const char* format, ...) __attribute__((format(printf, 1, 2)));

std::string format_message(const char* format, ...) {
  char text[256];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  return text;
}

// Waits for a worker poll this often, so that a worker that ended without its done signal
// (after a failed wait or signal of its own) is noticed instead of waited for forever.
constexpr std::chrono::milliseconds kPollInterval{100};

}  // namespace

// What every worker thread reads: the job function, the log and the fault hook. Shared with the
// threads so that a worker left detached by a failed shutdown never reads freed memory.
struct WorkerPool::Shared {
  JobFunction job;
  MessageSink& log;
  FaultHook faults;

  int fault(Step step, int worker) const { return faults ? faults(step, worker) : 0; }
};

struct WorkerPool::Worker {
  int index = 0;
  std::unique_ptr<platform::AutoResetEvent> start;   // the worker's start event
  std::unique_ptr<platform::AutoResetEvent> done;    // the worker's done event
  std::thread thread;

  // Written by the dispatcher before it signals `start`, read by the worker after its wait.
  std::size_t job = 0;
  // Atomic because shutdown also tells a worker to quit whose last done signal the dispatcher
  // never consumed (a failed wait), so nothing else orders the worker's earlier read.
  std::atomic<bool> quit{false};
  // Written by the worker before it signals `done`, read by the dispatcher after its wait.
  bool completed = false;   // the job ran to its end

  // Dispatcher only.
  bool busy = false;   // holds a job not yet collected
  bool lost = false;   // ended, or could not be signalled or collected: gets no more jobs

  // Written by the worker: its CPU clock as it starts, its final CPU time as it ends.
  std::optional<platform::ThreadCpuClock> clock;
  std::atomic<bool> clock_ready{false};
  double final_cpu_seconds = -1;
  std::atomic<bool> ended{false};   // set last, after final_cpu_seconds
};

WorkerPool::WorkerPool(int workers, JobFunction job, MessageSink& log, FaultHook faults)
    : shared_(std::make_shared<Shared>(Shared{std::move(job), log, std::move(faults)})) {
  const std::size_t count = workers > 0 ? static_cast<std::size_t>(workers) : 0;
  workers_.reserve(count);
  waiting_.reserve(count);
  for (int i = 0; i < workers; ++i)
    if (!create_worker(i)) break;
}

WorkerPool::~WorkerPool() {
  for (const auto& worker : workers_) {
    Worker& w = *worker;
    w.quit = true;
    int code = fault(Step::signal_quit, w.index);
    if (code == 0) code = w.start->set();
    if (code != 0) {
      shared_->log.append(format_message("SetEvent hINI failed, ID= %d (%d)\n", w.index, code));
      w.thread.detach();   // it never wakes; it holds its own state, so nothing it reads is freed
      continue;
    }
    code = fault(Step::join_thread, w.index);
    if (code == 0) {
      try {
        w.thread.join();
      } catch (const std::system_error& e) {
        code = e.code().value();
      }
    }
    if (code != 0) {
      shared_->log.append(format_message("WaitForSingleObject THD failed (%d)\n", code));
      if (w.thread.joinable()) w.thread.detach();
    }
  }
}

int WorkerPool::fault(Step step, int worker) const { return shared_->fault(step, worker); }

bool WorkerPool::create_worker(int index) {
  auto worker = std::make_shared<Worker>();
  worker->index = index;

  const auto create_event = [&](Step step, std::unique_ptr<platform::AutoResetEvent>& event) {
    int code = fault(step, index);
    if (code == 0) {
      try {
        event = std::make_unique<platform::AutoResetEvent>();
      } catch (const std::bad_alloc&) {
        code = ENOMEM;
      }
    }
    return code;
  };
  if (const int code = create_event(Step::create_start_event, worker->start); code != 0) {
    shared_->log.append(format_message("CreateEvent hINI failed (%d)\n", code));
    return false;
  }
  if (const int code = create_event(Step::create_done_event, worker->done); code != 0) {
    shared_->log.append(format_message("CreateEvent hEND failed (%d)\n", code));
    return false;
  }

  int code = fault(Step::create_thread, index);
  if (code == 0) {
    try {
      std::shared_ptr<const Shared> shared = shared_;
      worker->thread = std::thread([shared, worker] { run_worker(*shared, *worker); });
    } catch (const std::system_error& e) {
      code = e.code().value();
    }
  }
  if (code != 0) {
    shared_->log.append(format_message("CreateThread failed (%d)\n", code));
    return false;
  }
  workers_.push_back(std::move(worker));
  return true;
}

// The worker routine: wait for a job, run it, signal done; a job marked quit ends the loop.
void WorkerPool::run_worker(const Shared& shared, Worker& w) {
  w.clock = platform::ThreadCpuClock::of_current_thread();
  w.clock_ready.store(true, std::memory_order_release);
  for (;;) {
    int code = shared.fault(Step::worker_wait_start, w.index);
    if (code == 0) {
      const platform::WaitResult r = w.start->wait();
      if (r.status != platform::WaitStatus::signalled) code = r.error_code != 0 ? r.error_code : -1;
    }
    if (code != 0) {
      shared.log.append(format_message("WaitForSingleObject hINI failed (%d)\n", code));
      break;
    }
    if (w.quit) break;

    w.completed = false;
    try {
      shared.job(w.index, w.job);
      w.completed = true;
    } catch (const std::exception& e) {
      shared.log.append(format_message("Worker thread #%d failed: %s\n", w.index, e.what()));
    }

    code = shared.fault(Step::worker_signal_done, w.index);
    if (code == 0) code = w.done->set();
    if (code != 0) {
      shared.log.append(format_message("SetEvent hEND failed (%d)\n", code));
      break;
    }
  }
  w.final_cpu_seconds = platform::ThreadCpuClock::current_thread_seconds();
  w.ended.store(true, std::memory_order_release);
}

bool WorkerPool::hand_out(int index, std::size_t job) {
  Worker& w = *workers_[static_cast<std::size_t>(index)];
  w.job = job;
  int code = fault(Step::signal_start, index);
  if (code == 0) code = w.start->set();
  if (code != 0) {
    shared_->log.append(format_message("SetEvent hINI MAIN failed, ID= %d (%d)\n", index, code));
    w.lost = true;
    return false;
  }
  w.busy = true;
  return true;
}

// Waits on the done events in waiting_ until one is signalled, or until a worker holding a job
// has ended without signalling (it never will).
WorkerPool::Awaited WorkerPool::await_done(Step step, int fault_worker,
                                           const char* failure_message) {
  for (;;) {
    int code = fault(step, fault_worker);
    platform::WaitResult r;
    if (code == 0) {
      r = platform::AutoResetEvent::wait_any(waiting_, kPollInterval);
      if (r.status == platform::WaitStatus::failed) code = r.error_code != 0 ? r.error_code : -1;
    }
    if (code != 0) {
      shared_->log.append(format_message(failure_message, code));
      return {};
    }
    if (r.status == platform::WaitStatus::signalled) return {static_cast<int>(r.index), true};
    for (std::size_t w = 0; w < waiting_.size(); ++w) {
      if (waiting_[w] == nullptr || !workers_[w]->ended.load(std::memory_order_acquire)) continue;
      // Its done signal may have come just before it ended.
      return {static_cast<int>(w), waiting_[w]->try_consume()};
    }
  }
}

// Takes worker w's job back: collects it if it completed; a worker that ended gets no more jobs.
void WorkerPool::take_back(int index, const Awaited& awaited, const CollectFunction& collect,
                           bool& ok) {
  Worker& w = *workers_[static_cast<std::size_t>(index)];
  w.busy = false;
  if (w.ended.load(std::memory_order_acquire)) w.lost = true;
  if (!awaited.signalled || !w.completed) {
    ok = false;
  } else if (ok) {
    collect(index, w.job, results_);
  }
}

bool WorkerPool::dispatch_inline(std::size_t job_count, const CollectFunction& collect) {
  for (std::size_t job = 0; job < job_count; ++job) {
    try {
      shared_->job(0, job);
    } catch (const std::exception& e) {
      shared_->log.append(format_message("Worker thread #%d failed: %s\n", 0, e.what()));
      return false;
    }
    collect(0, job, results_);
  }
  return true;
}

bool WorkerPool::dispatch(std::size_t job_count, std::size_t result_slots,
                          const CollectFunction& collect, ResultList& out) {
  results_.assign(result_slots, SlotResult{});
  const std::size_t count = workers_.size();
  bool ok = true;

  if (count == 0) {
    ok = dispatch_inline(job_count, collect);
  } else {
    std::size_t next = 0;
    // Every worker gets its first job before the first wait.
    for (std::size_t w = 0; w < count && next < job_count && ok; ++w) {
      if (workers_[w]->lost) continue;
      ok = hand_out(static_cast<int>(w), next);
      if (ok) ++next;
    }
    if (next == 0 && job_count > 0) ok = false;   // no worker is left

    // Wait for any worker, collect it and give it the next job.
    while (ok && next < job_count) {
      waiting_.assign(count, nullptr);
      for (std::size_t w = 0; w < count; ++w)
        if (workers_[w]->busy) waiting_[w] = workers_[w]->done.get();
      const Awaited a =
          await_done(Step::wait_any_done, -1, "WaitForMultipleObjects hEND MAIN failed (%d)\n");
      if (a.worker < 0) {
        ok = false;
        break;
      }
      take_back(a.worker, a, collect, ok);
      if (!ok) break;
      if (workers_[static_cast<std::size_t>(a.worker)]->lost) {
        ok = false;   // it ended after its job: the jobs left have nobody to run them
        break;
      }
      ok = hand_out(a.worker, next);
      if (ok) ++next;
    }

    // Collect every worker still holding a job, in worker order; after a failure too, so that
    // no worker is still reading the sequence or its record when the next sequence comes.
    for (std::size_t w = 0; w < count; ++w) {
      Worker& k = *workers_[w];
      if (!k.busy) continue;
      waiting_.assign(count, nullptr);
      waiting_[w] = k.done.get();
      const Awaited a = await_done(Step::wait_done, static_cast<int>(w),
                                   "WaitForSingleObject hEND failed (%d)\n");
      if (a.worker < 0) {
        k.busy = false;   // it may still be running: it gets no more jobs
        k.lost = true;
        ok = false;
      } else {
        take_back(a.worker, a, collect, ok);
      }
    }
  }

  if (!ok) return false;
  for (const SlotResult& r : results_)
    if (r.label[0] != '\0') out.add(std::string(r.label), r.pvalue);
  return true;
}

double WorkerPool::cpu_seconds() const {
  double total = 0;
  for (const auto& worker : workers_) {
    const Worker& w = *worker;
    if (w.ended.load(std::memory_order_acquire)) {
      total += w.final_cpu_seconds;
    } else if (w.clock_ready.load(std::memory_order_acquire)) {
      total += w.clock ? w.clock->seconds() : -1.0;
    }
    // A worker that has not started yet has used no CPU time.
  }
  return total;
}

}  // namespace zorvalin
