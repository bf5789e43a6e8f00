// TESTthd, the base of the thirty test classes.
//
// A test object is constructed by the driver after validation, then given one thread for the
// whole run. The thread parks on its slot's start event; for each sequence the driver sets
// `command` = 1 and signals the start event, the thread calls RunTest() (which appends its
// labelled p-values to the slot's ResultList) and signals the done event. `command` = 2 ends the
// thread without a done signal. The events order every access to the sequence, the result list
// and the command, so no lock is used.
#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include "core/current_sequence.h"
#include "core/message_sink.h"
#include "core/result_list.h"
#include "core/run_config.h"
#include "core/version.h"
#include "platform/auto_reset_event.h"
#include "platform/thread_clock.h"

namespace zorvalin {

class LogFactorials;  // stats/tail_functions.h: the shared ln(k!) table the tests read

// What a test reads during a run. Everything is complete before the first start signal and
// read-only while tests run (the message log accepts text from any thread).
struct TestEnvironment {
  const RunConfig& config;
  const CurrentSequence& sequence;
  const LogFactorials& log_factorials;
  MessageSink& log;
  std::filesystem::path program_dir;
  // Shows a warning box (caption, text) on the driver's thread; used by constructors that
  // cannot set their test up. Without it the text goes to the log.
  std::function<void(const std::string&, const std::string&)> warning_box = {};
  // Where the FFT library's wisdom is kept; empty: the program directory.
  std::filesystem::path wisdom_dir = {};
  // Sequences of at least this many bits hand a test's jobs (DFT, Partition, AutoW) to worker
  // threads; shorter ones run them on the test's own thread: a job on 64 kbit takes
  // microseconds, less than the hand-off to a worker and back, and the other tests keep the
  // cores busy.
  uint64_t pooled_from_bits = uint64_t{1} << 20;
};

namespace command {
inline constexpr int idle = 0;
inline constexpr int test = 1;
inline constexpr int quit = 2;
}  // namespace command

class TESTthd {
 public:
  explicit TESTthd(const TestEnvironment& env);
  virtual ~TESTthd();
  TESTthd(const TESTthd&) = delete;
  TESTthd& operator=(const TESTthd&) = delete;

  // Reads the sequence and appends one (label, p-value) pair per sub-test to results().
  virtual void RunTest() = 0;

  // Driver side. attach() gives the object its slot, result list and events before the
  // thread starts; start() creates the thread (false when the system refuses); join() waits
  // for its end (false when the thread cannot be joined).
  void attach(int slot, ResultList& results, platform::AutoResetEvent& start_event,
              platform::AutoResetEvent& done_event);
  bool start();
  bool join();
  bool has_thread() const { return thread_.joinable(); }
  // CPU seconds of the test's own thread so far (after join: its total); -1 when unreadable.
  double thread_cpu_seconds() const;

  double pool_cpu_seconds = 0;   // CPU seconds of the test's private worker threads
  int hw_threads = 1;            // hardware threads at construction
  int status = 0;                // 0 ok; a constructor sets nonzero on failure; -1/-2 wait/signal failed
  int command = command::idle;   // written only by the driver
  int slot = -1;

 protected:
  const RunConfig& config() const { return env_.config; }
  const CurrentSequence& sequence() const { return env_.sequence; }
  const LogFactorials& log_factorials() const { return env_.log_factorials; }
  MessageSink& log() const { return env_.log; }
  const std::filesystem::path& program_dir() const { return env_.program_dir; }
  // The worker threads for a pool of `workers` records: none (the jobs run on this test's
  // thread) for sequences below TestEnvironment::pooled_from_bits.
  int pool_threads(int workers) const {
    return config().seq_length >= env_.pooled_from_bits ? workers : 0;
  }
  // Where exact laws are kept between runs (stats/law_cache.h): "exact-laws/<version>" in the
  // wisdom directory of a run, so that a version whose statistics differ never reads another's;
  // empty (nothing kept) for a test set up outside a run.
  std::filesystem::path law_cache_dir() const {
    return env_.wisdom_dir.empty() ? std::filesystem::path()
                                   : env_.wisdom_dir / "exact-laws" / kProgramVersion;
  }
  const std::filesystem::path& wisdom_dir() const {
    return env_.wisdom_dir.empty() ? env_.program_dir : env_.wisdom_dir;
  }
  ResultList& results() { return *results_; }
  // A set-up failure the user must see: a warning box during construction.
  void show_setup_warning(const std::string& caption, const std::string& text) const {
    if (env_.warning_box)
      env_.warning_box(caption, text);
    else
      env_.log.append(caption + ": " + text + "\n\n");
  }

 private:
  int Entry();   // the thread loop

  TestEnvironment env_;
  ResultList* results_ = nullptr;
  platform::AutoResetEvent* start_event_ = nullptr;
  platform::AutoResetEvent* done_event_ = nullptr;
  std::thread thread_;
  std::optional<platform::ThreadCpuClock> cpu_clock_;   // set by the thread when it starts
  std::atomic<bool> clock_ready_{false};
  double final_cpu_seconds_ = -1;                        // written by the thread as it ends
};

}  // namespace zorvalin
