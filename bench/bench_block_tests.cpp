// Throughput of the Long blocks, Short blocks, Blocks'n'gaps and Block gap distance tests at
// their initial parameters (Long blocks M = 8 bits .. 1 Gbit, step -2; Short blocks S = 1..31 and
// D = 1 kbit .. 1 Gbit, both step -1; Block gap distance S = 1..12, step -1), narrowed for n by
// the run's own parameter validation, on 1 Mbit and 16 Mbit of fixed pseudo-random bits.
// Reported as bits of sequence tested per second.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string_view>

#include "battery/battery_table.h"
#include "battery/block_tests.h"
#include "engine/current_sequence.h"
#include "engine/message_sink.h"
#include "engine/result_list.h"
#include "engine/run_config.h"
#include "engine/validation.h"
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
    config.seq_count = 1;
    config.longblk = {8, 1u << 30, -2};
    config.shortblk = {1024, 1u << 30, -1, 1, 31, -1};
    config.blkgapdst = {1, 12, -1};
    // Narrow the parameters exactly as a run does before constructing its tests.
    SlotFlags enabled{};
    for (const char* name : {"Long blocks", "Short blocks", "Blocks'n'gaps", "Block gap distance"})
      enabled[static_cast<std::size_t>(find_slot(name))] = true;
    ValidationContext context{config, enabled, log_factorials, log, {}};
    validate_parameters(context);
    check_lengths(context);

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
  state.counters["bits/s"] =
      benchmark::Counter(static_cast<double>(n) * state.iterations(), benchmark::Counter::kIsRate);
  state.counters["subtests"] = static_cast<double>(bench.results.size());
}

constexpr int64_t k1M = int64_t{1} << 20;
constexpr int64_t k16M = int64_t{1} << 24;
constexpr benchmark::TimeUnit kMs = benchmark::kMillisecond;

BENCHMARK_TEMPLATE(run_test, LONGBLK)->Name("LongBlk")->Arg(k1M)->Arg(k16M)->Unit(kMs);
BENCHMARK_TEMPLATE(run_test, SHORTBLK)->Name("ShortBlk")->Arg(k1M)->Arg(k16M)->Unit(kMs);
BENCHMARK_TEMPLATE(run_test, BLKGAP)->Name("BlkGap")->Arg(k1M)->Arg(k16M)->Unit(kMs);
BENCHMARK_TEMPLATE(run_test, BLKGAPDIS)->Name("BlkGapDst")->Arg(k1M)->Arg(k16M)->Unit(kMs);

}  // namespace
}  // namespace zorvalin
