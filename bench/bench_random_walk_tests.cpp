// Throughput of the random walk tests at their initial parameters on 1 Mbit and 16 Mbit of fixed
// pseudo-random bits. RW1D re-reads the sequence once per walk length, so besides bits/s it
// reports bits/s per length (n times the number of lengths, per second). Next to it the plain
// reference that steps every walk bit by bit, on 1 Mbit.
#include <type_traits>

#include "battery/random_walk_tests.h"
#include "bench/battery_bench.h"
#include "tests/battery/random_walk_references.h"

namespace zorvalin::bench {
namespace {

const std::filesystem::path kProgramDir = ZORVALIN_PROGRAM_DIR;

// RW1D's counters per walk length: it re-reads the sequence for each.
struct WalkLengthCounters {
  template <typename Test>
  void operator()(benchmark::State& state, const Test& test) const {
    if constexpr (std::is_same_v<Test, RW1D>) {
      const auto lengths = static_cast<double>(test.lengths().size());
      state.counters["lengths"] = lengths;
      state.counters["bits/s per length"] =
          benchmark::Counter(static_cast<double>(state.range(0)) * lengths * state.iterations(),
                             benchmark::Counter::kIsRate);
    }
  }
};

// The table from the build's program directory, and the log-factorial table grown as the run's
// checks grow it when they find the data file (the bench's validation does not look for it).
template <typename Test>
void run_walk_test(benchmark::State& state, const char* name) {
  run_battery_test<Test>(state, find_slot(name),
                         BenchSetup<WalkLengthCounters>{kProgramDir, 1000, {}});
}

void Rw1dReference(benchmark::State& state) {
  BatteryBench bench(static_cast<uint32_t>(k1M), find_slot("RndWlk"));
  RW1D test(bench.environment());
  for (auto _ : state) {
    ResultList r = random_walk_reference::rw1d(bench.sequence, bench.log_factorials, test.lengths(),
                                               bench.config.rndwlk.Sk);
    benchmark::DoNotOptimize(r.pvalues.data());
  }
  state.counters["bits/s"] = benchmark::Counter(static_cast<double>(k1M) * state.iterations(),
                                                benchmark::Counter::kIsRate);
}

[[maybe_unused]] benchmark::internal::Benchmark* const registered[] = {
    benchmark::RegisterBenchmark("RW1D", run_walk_test<RW1D>, "RndWlk")
        ->Arg(k1M)->Arg(k16M)->Unit(benchmark::kMillisecond),
    benchmark::RegisterBenchmark("RW1D 1Mbit plain reference", Rw1dReference)
        ->Unit(benchmark::kMillisecond)->Iterations(2),
    benchmark::RegisterBenchmark("RWDST", run_walk_test<RWDST>, "RWdst")
        ->Arg(k1M)->Arg(k16M)->Unit(benchmark::kMillisecond),
    benchmark::RegisterBenchmark("RW2D", run_walk_test<RW2D>, "RW2D")
        ->Arg(k1M)->Arg(k16M)->Unit(benchmark::kMillisecond),
};

}  // namespace
}  // namespace zorvalin::bench
