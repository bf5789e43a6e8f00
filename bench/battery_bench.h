// What every battery benchmark shares: a sequence of fixed pseudo-random bits, the run
// configuration at the window's initial values narrowed by the run's own parameter validation
// (so a test runs with exactly the parameters a default run gives it), and a timing loop that
// reports bits of sequence tested per second and the number of sub-tests.
#pragma once

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "battery/battery_table.h"
#include "core/current_sequence.h"
#include "core/message_sink.h"
#include "core/result_list.h"
#include "core/run_config.h"
#include "engine/validation.h"
#include "platform/auto_reset_event.h"
#include "settings/settings.h"
#include "settings/settings_conversion.h"
#include "stats/tail_functions.h"

namespace zorvalin::bench {

class NullSink : public MessageSink {
 public:
  void append(std::string_view) override {}
};

// splitmix64: the same bits for every run of a benchmark.
inline uint64_t splitmix64(uint64_t& state) {
  uint64_t z = (state += 0x9E3779B97F4A7C15u);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
  return z ^ (z >> 31);
}

// A temporary program directory for files tests write (the FFT wisdom), removed at exit.
struct ScratchProgramDir {
  ScratchProgramDir()
      : path(std::filesystem::temp_directory_path() /
             ("zorvalin-bench-" + std::to_string(getpid()))) {
    std::filesystem::create_directories(path);
  }
  ~ScratchProgramDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
  std::filesystem::path path;
};

inline const std::filesystem::path& scratch_program_dir() {
  static const ScratchProgramDir dir;
  return dir.path;
}

struct BatteryBench {
  BatteryBench(uint32_t n, int slot) {
    config = make_run_config(TestSettings::initial(), RunSettings{});
    config.seq_length = n;
    config.seq_count = 1;
    SlotFlags enabled{};
    enabled[slot] = true;
    ValidationContext context{config, enabled, log_factorials, log, {}};
    validate_parameters(context);
    check_lengths(context);
    sequence.allocate(n);
    uint64_t state = 12345;
    for (std::size_t w = 0; w < (std::size_t{n} + 31) / 32; ++w)
      sequence.words()[w] = static_cast<uint32_t>(splitmix64(state));
    sequence.clear_tail();
  }
  TestEnvironment environment() {
    return {config, sequence, log_factorials, log, scratch_program_dir()};
  }

  RunConfig config;
  CurrentSequence sequence;
  LogFactorials log_factorials;
  NullSink log;
  ResultList results;
  platform::AutoResetEvent start_event, done_event;
};

// What a benchmark may set besides the test: the directory where the test finds its data table
// (the build's program directory; empty for the scratch one), a log-factorial table grown
// beforehand as the run's checks would, and a function adding counters from the test.
struct NoExtraCounters {
  template <typename Test>
  void operator()(benchmark::State&, const Test&) const {}
};

template <typename ExtraCounters = NoExtraCounters>
struct BenchSetup {
  std::filesystem::path program_dir;
  int log_factorials = 0;
  ExtraCounters extra_counters{};
};

template <typename Test, typename ExtraCounters = NoExtraCounters>
void run_battery_test(benchmark::State& state, int slot,
                      const BenchSetup<ExtraCounters>& setup = {}) {
  const auto n = static_cast<uint32_t>(state.range(0));
  BatteryBench bench(n, slot);
  if (setup.log_factorials > 0) bench.log_factorials.ensure(setup.log_factorials);
  TestEnvironment env = bench.environment();
  if (!setup.program_dir.empty()) env.program_dir = setup.program_dir;
  Test test(env);
  if (test.status != 0) {
    state.SkipWithError("set-up failed");
    return;
  }
  test.attach(slot, bench.results, bench.start_event, bench.done_event);
  for (auto _ : state) {
    bench.results.clear();
    test.RunTest();
    benchmark::DoNotOptimize(bench.results.pvalues.data());
  }
  if (bench.results.size() == 0) state.SkipWithError("no p-value");
  state.counters["bits/s"] =
      benchmark::Counter(static_cast<double>(n) * state.iterations(), benchmark::Counter::kIsRate);
  state.counters["subtests"] = static_cast<double>(bench.results.size());
  if (test.pool_cpu_seconds > 0)
    state.counters["worker_cpu_s"] = test.pool_cpu_seconds / static_cast<double>(state.iterations());
  setup.extra_counters(state, test);
}

inline constexpr int64_t k1M = int64_t{1} << 20;
inline constexpr int64_t k16M = int64_t{1} << 24;

// Registers Test, in the battery slot named `name`, on 1 Mbit and 16 Mbit.
template <typename Test>
benchmark::internal::Benchmark* register_battery_test(const char* label, const char* name) {
  const int slot = find_slot(name);
  return benchmark::RegisterBenchmark(label, [slot](benchmark::State& state) {
           run_battery_test<Test>(state, slot);
         })
      ->Arg(k1M)
      ->Arg(k16M)
      ->Unit(benchmark::kMillisecond);
}

}  // namespace zorvalin::bench
