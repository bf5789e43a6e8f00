// Throughput of the Overlapping entropy test at its initial parameters on 1 Mbit and 16 Mbit of
// fixed pseudo-random bits, and at m = 10 on 1 Mbit next to the plain per-bit approximate-entropy
// reference (one pass per pattern length, each pattern built bit by bit with wrap-around).
#include <vector>

#include "battery/entropy_tests.h"
#include "battery/pair_split.h"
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

// The floor of AMLS: its extractor tree's streams split and nothing more. A block's streams add up
// to about 4 times its length (each level passes on 3/4 of its bits: the XORs of all pairs and
// the common bits of the equal ones), and each of the sweep's block lengths covers the sequence
// once, so the floor is 4 splits of the whole sequence per block length (8 at 1 Mbit).
void AmlsFloor(benchmark::State& state) {
  const auto n = static_cast<uint32_t>(state.range(0));
  const int lengths = static_cast<int>(state.range(1));
  BatteryBench bench(n, find_slot("AMLS"));
  std::vector<uint64_t> words(n / 64), xors(n / 128 + 2), commons(n / 128 + 2);
  for (std::size_t w = 0; w < words.size(); ++w)
    words[w] = bench.sequence.words()[2 * w] | (uint64_t{bench.sequence.words()[2 * w + 1]} << 32);
  for (auto _ : state) {
    uint64_t extracted = 0;
    for (int pass = 0; pass < 4 * lengths; ++pass)
      extracted += split_pairs(words.data(), n / 2, xors.data(), commons.data()).extracted;
    benchmark::DoNotOptimize(extracted);
  }
  state.counters["bits/s"] =
      benchmark::Counter(static_cast<double>(n) * state.iterations(), benchmark::Counter::kIsRate);
}

[[maybe_unused]] benchmark::internal::Benchmark* const registered[] = {
    register_battery_test<OET>("OET", "Overlapping entropy"),
    register_battery_test<AMLS>("AMLS", "AMLS"),
    register_battery_test<AQL>("AQL", "AQL"),
    benchmark::RegisterBenchmark("AMLS floor", AmlsFloor)
        ->Args({k1M, 8})
        ->Args({k16M, 12})
        ->Unit(benchmark::kMillisecond),
    benchmark::RegisterBenchmark("OET m=10 1Mbit", OetTen)->Unit(benchmark::kMillisecond),
    benchmark::RegisterBenchmark("OET m=10 1Mbit plain reference", OetTenPlainReference)
        ->Unit(benchmark::kMillisecond),
};

}  // namespace
}  // namespace zorvalin::bench
