// Throughput of the Overlapping entropy test at its initial parameters on 1 Mbit and 16 Mbit of
// fixed pseudo-random bits, and at m = 10 on 1 Mbit next to the plain per-bit approximate-entropy
// reference (one pass per pattern length, each pattern built bit by bit with wrap-around).
#include "battery/entropy_tests.h"
#include "bench/battery_bench.h"
#include "tests/battery/entropy_references.h"

namespace zorvalin::bench {
namespace {

constexpr RangeParams kOnlyTen{10, 10, 1};

void OetTen(benchmark::State& state) {
  BatteryBench bench(static_cast<uint32_t>(k1M), find_slot("OET"));
  bench.config.oet = kOnlyTen;
  OET test(bench.environment());
  test.attach(find_slot("OET"), bench.results, bench.start_event, bench.done_event);
  for (auto _ : state) {
    bench.results.clear();
    test.RunTest();
    benchmark::DoNotOptimize(bench.results.pvalues.data());
  }
  state.counters["bits/s"] = benchmark::Counter(static_cast<double>(k1M) * state.iterations(),
                                                benchmark::Counter::kIsRate);
}

void OetTenPlainReference(benchmark::State& state) {
  BatteryBench bench(static_cast<uint32_t>(k1M), find_slot("OET"));
  for (auto _ : state) {
    ResultList r = entropy_reference::overlapping_entropy(bench.sequence, kOnlyTen);
    benchmark::DoNotOptimize(r.pvalues.data());
  }
  state.counters["bits/s"] = benchmark::Counter(static_cast<double>(k1M) * state.iterations(),
                                                benchmark::Counter::kIsRate);
}

[[maybe_unused]] benchmark::internal::Benchmark* const registered[] = {
    register_battery_test<OET>("OET", "Overlapping entropy"),
    register_battery_test<AMLS>("AMLS", "AMLS"),
    register_battery_test<AQL>("AQL", "AQL"),
    benchmark::RegisterBenchmark("OET m=10 1Mbit", OetTen)->Unit(benchmark::kMillisecond),
    benchmark::RegisterBenchmark("OET m=10 1Mbit plain reference", OetTenPlainReference)
        ->Unit(benchmark::kMillisecond),
};

}  // namespace
}  // namespace zorvalin::bench
