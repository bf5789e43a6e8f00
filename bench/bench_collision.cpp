// The Collision test at its initial parameters (s = 1, 2, 4, 8, 16 as the limits file narrows
// them; N = 1) on 1 Mbit and 16 Mbit of fixed pseudo-random bits: the first sequence of a run,
// which also builds the occupancy distributions (a fresh test object per iteration), apart from
// the later sequences, which only count and sum.
#include "battery/collision.h"
#include "bench/battery_bench.h"

namespace zorvalin::bench {
namespace {

const std::filesystem::path kProgramDir = ZORVALIN_PROGRAM_DIR;

void set_counters(benchmark::State& state, uint32_t n, const ResultList& results) {
  state.counters["bits/s"] =
      benchmark::Counter(static_cast<double>(n) * state.iterations(), benchmark::Counter::kIsRate);
  state.counters["subtests"] = static_cast<double>(results.size());
}

void CollisionFirstSequence(benchmark::State& state) {
  const auto n = static_cast<uint32_t>(state.range(0));
  BatteryBench bench(n, find_slot("Collision"));
  TestEnvironment env = bench.environment();
  env.program_dir = kProgramDir;   // where the build put DAT_collision_limits.txt
  const RangeParams initial = bench.config.collision;
  for (auto _ : state) {
    bench.config.collision = initial;   // set-up narrows it in place
    COLLISION test(env);
    if (test.status != 0) {
      state.SkipWithError("set-up failed");
      return;
    }
    test.attach(0, bench.results, bench.start_event, bench.done_event);
    bench.results.clear();
    test.RunTest();
    benchmark::DoNotOptimize(bench.results.pvalues.data());
  }
  set_counters(state, n, bench.results);
}

void CollisionLaterSequences(benchmark::State& state) {
  const auto n = static_cast<uint32_t>(state.range(0));
  BatteryBench bench(n, find_slot("Collision"));
  TestEnvironment env = bench.environment();
  env.program_dir = kProgramDir;
  COLLISION test(env);
  if (test.status != 0) {
    state.SkipWithError("set-up failed");
    return;
  }
  test.attach(0, bench.results, bench.start_event, bench.done_event);
  test.RunTest();   // the first sequence builds the distributions
  for (auto _ : state) {
    bench.results.clear();
    test.RunTest();
    benchmark::DoNotOptimize(bench.results.pvalues.data());
  }
  set_counters(state, n, bench.results);
}

BENCHMARK(CollisionFirstSequence)->Arg(k1M)->Arg(k16M)->Unit(benchmark::kMillisecond);
BENCHMARK(CollisionLaterSequences)->Arg(k1M)->Arg(k16M)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zorvalin::bench
