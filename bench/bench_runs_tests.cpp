// Throughput of the Runs, Cumulative sum and SOB tests at their initial parameters (Runs:
// L = 2, 4, ..., 10 and S = 2, 4, ..., 32) on 1 Mbit and 16 Mbit of fixed pseudo-random bits,
// and of SOB on the 2^26 + 25 bits it reads. Reported as bits of sequence tested per second.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string_view>

#include "battery/runs_tests.h"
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
    config.runs = {2, 10, 2, 2, 32, 2};
    sequence.allocate(n);
    uint64_t state = 12345;
    for (std::size_t w = 0; w < (n + 31) / 32; ++w) {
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
  if (test.status != 0) {
    state.SkipWithError("set-up failed");
    return;
  }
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
constexpr int64_t kSobBits = static_cast<int64_t>(SOB::kMinBits);
constexpr benchmark::TimeUnit kMs = benchmark::kMillisecond;

BENCHMARK_TEMPLATE(run_test, RUNS)->Name("Runs")->Arg(k1M)->Arg(k16M)->Unit(kMs);
BENCHMARK_TEMPLATE(run_test, CUSUM)->Name("Cusum")->Arg(k1M)->Arg(k16M)->Unit(kMs);
// Below 2^26 + 25 bits SOB appends nothing; it always reads exactly that many.
BENCHMARK_TEMPLATE(run_test, SOB)->Name("SOB")->Arg(k1M)->Arg(k16M)->Arg(kSobBits)->Unit(kMs);

}  // namespace
}  // namespace zorvalin
