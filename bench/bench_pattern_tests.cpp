// Throughput of the Weight, Serial two-bit and Serial tests at their initial parameters
// (Weight m = 1, 2, 4, ..., 32 with 4 thresholds; Serial m = 2, 4, 8, 16) on 1 Mbit and
// 16 Mbit of fixed pseudo-random bits. Reported as bits of sequence tested per second.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <string_view>

#include "battery/pattern_tests.h"
#include "engine/current_sequence.h"
#include "engine/message_sink.h"
#include "engine/result_list.h"
#include "engine/run_config.h"
#include "platform/auto_reset_event.h"
#include "stats/special_functions.h"

namespace zorvalin {
namespace {

class NullSink : public MessageSink {
 public:
  void append(std::string_view) override {}
};

// splitmix64: fixed content for every run of the benchmark.
uint64_t splitmix64(uint64_t& state) {
  uint64_t z = (state += 0x9E3779B97F4A7C15u);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
  return z ^ (z >> 31);
}

struct Bench {
  explicit Bench(uint32_t n) {
    config.seq_length = n;
    config.weight = {1, 32, -1, 4};
    config.serial = {2, 16, -1};
    log_factorials.ensure(40);
    sequence.allocate(n);
    uint64_t state = 12345;
    for (std::size_t w = 0; w < n / 32; ++w) {
      sequence.words()[w] = static_cast<uint32_t>(splitmix64(state));
    }
    sequence.clear_tail();
  }
  TestEnvironment environment() { return {config, sequence, log_factorials, log, {}}; }

  RunConfig config;
  CurrentSequence sequence;
  LogFactorials log_factorials;
  NullSink log;
  ResultList results;
  platform::AutoResetEvent start_event, done_event;
};

template <typename Test>
void run_test(benchmark::State& state) {
  const auto n = static_cast<uint32_t>(state.range(0));
  Bench bench(n);
  Test test(bench.environment());
  test.attach(0, bench.results, bench.start_event, bench.done_event);
  for (auto _ : state) {
    bench.results.clear();
    test.RunTest();
    benchmark::DoNotOptimize(bench.results.pvalues.data());
  }
  state.counters["bits/s"] = benchmark::Counter(static_cast<double>(n) * state.iterations(),
                                                benchmark::Counter::kIsRate);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * (n / 8));
}

constexpr int64_t k1M = int64_t{1} << 20;
constexpr int64_t k16M = int64_t{1} << 24;
constexpr benchmark::TimeUnit kMs = benchmark::kMillisecond;

BENCHMARK_TEMPLATE(run_test, WEIGHT)->Name("Weight")->Arg(k1M)->Arg(k16M)->Unit(kMs);
BENCHMARK_TEMPLATE(run_test, TWOBIT)->Name("TwoBit")->Arg(k1M)->Arg(k16M)->Unit(kMs);
BENCHMARK_TEMPLATE(run_test, SERIAL)->Name("Serial")->Arg(k1M)->Arg(k16M)->Unit(kMs);

}  // namespace
}  // namespace zorvalin
