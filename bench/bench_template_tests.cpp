// Throughput of the template matching tests: NOTM at its initial parameters (lengths 2, 4, 8 and
// 16, at most 4 templates each) and OTM on 1 Mbit and 16 Mbit of fixed pseudo-random bits; and
// NOTM with all 148 templates of length 9 on 10 sequences of 450,000 and of 1,000,000 bits, next
// to the direct reference that compares every template at every position of every block.
#include <algorithm>
#include <vector>

#include "battery/template_tests.h"
#include "bench/battery_bench.h"
#include "tests/battery/template_references.h"

namespace zorvalin::bench {
namespace {

constexpr NotmParams kAllOfNine{9, 9, 1, 0};
constexpr int kSequences = 10;

// Ten different sequences of n bits, copied in turn into the bench's sequence buffer.
struct TenSequences {
  explicit TenSequences(uint32_t n) : bench(n, find_slot("NOTM")) {
    bench.config.notm = kAllOfNine;
    const std::size_t words = bench.sequence.word_count();
    uint64_t state = 777;
    stored.resize(kSequences);
    for (auto& s : stored) {
      s.assign(words, 0u);
      for (std::size_t w = 0; w < (std::size_t{n} + 31) / 32; ++w)
        s[w] = static_cast<uint32_t>(splitmix64(state));
      if (n % 32 != 0) s[n / 32] &= (uint32_t{1} << (n % 32)) - 1u;
    }
  }
  void load(int i) {
    std::copy(stored[i].begin(), stored[i].end(), bench.sequence.words());
  }

  BatteryBench bench;
  std::vector<std::vector<uint32_t>> stored;
};

void set_rate(benchmark::State& state, uint32_t n) {
  state.counters["bits/s"] = benchmark::Counter(
      static_cast<double>(n) * kSequences * state.iterations(), benchmark::Counter::kIsRate);
}

void NotmAllOfNine(benchmark::State& state) {
  const auto n = static_cast<uint32_t>(state.range(0));
  TenSequences data(n);
  NOTM test(data.bench.environment());
  test.attach(find_slot("NOTM"), data.bench.results, data.bench.start_event,
              data.bench.done_event);
  for (auto _ : state) {
    for (int i = 0; i < kSequences; ++i) {
      data.load(i);
      data.bench.results.clear();
      test.RunTest();
      benchmark::DoNotOptimize(data.bench.results.pvalues.data());
    }
  }
  set_rate(state, n);
  state.counters["subtests"] = static_cast<double>(data.bench.results.size());
}

void NotmAllOfNineDirectScan(benchmark::State& state) {
  const auto n = static_cast<uint32_t>(state.range(0));
  TenSequences data(n);
  for (auto _ : state) {
    for (int i = 0; i < kSequences; ++i) {
      data.load(i);
      ResultList r = template_reference::non_overlapping_template(data.bench.sequence, kAllOfNine);
      benchmark::DoNotOptimize(r.pvalues.data());
    }
  }
  set_rate(state, n);
}

[[maybe_unused]] benchmark::internal::Benchmark* const registered[] = {
    register_battery_test<NOTM>("NOTM", "NOTM"),
    register_battery_test<OTM>("OTM", "OTM"),
    benchmark::RegisterBenchmark("NOTM m=9 all 148, 10 sequences", NotmAllOfNine)
        ->Arg(450000)
        ->Arg(1000000)
        ->Unit(benchmark::kMillisecond),
    benchmark::RegisterBenchmark("NOTM m=9 all 148, 10 sequences, direct scan",
                                 NotmAllOfNineDirectScan)
        ->Arg(450000)
        ->Arg(1000000)
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond),
};

}  // namespace
}  // namespace zorvalin::bench
