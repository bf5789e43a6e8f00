// Partition and Windowed autocorrelation at their initial parameters on 1 Mbit and 16 Mbit of
// fixed pseudo-random bits, with the pool's workers: wall time per sequence, the number of jobs
// and "job_bits/cpu_s", the input of all jobs (n bits each) per CPU second of the workers, which
// is the throughput of one job on one core. Next to them single jobs on the calling thread:
// Partition's distinct-value count for each s of the initial sweep at its largest k, and AutoW's
// distance histogram for block sizes on each of its paths, beside the same sizes block by block
// and the floor of a job (one XOR and popcount per word).
#include <vector>

#include "battery/bit_access.h"
#include "battery/worker_tests.h"
#include "bench/battery_bench.h"

namespace zorvalin::bench {
namespace {

const std::filesystem::path kProgramDir = ZORVALIN_PROGRAM_DIR;

template <typename Test>
void per_sequence(benchmark::State& state, const char* name) {
  const auto n = static_cast<uint32_t>(state.range(0));
  const int slot = find_slot(name);
  BatteryBench bench(n, slot);
  TestEnvironment env = bench.environment();
  env.program_dir = kProgramDir;   // where the build put DAT_partition.bin
  Test test(env);
  if (test.status != 0) {
    state.SkipWithError("set-up failed");
    return;
  }
  test.attach(slot, bench.results, bench.start_event, bench.done_event);
  bench.results.clear();
  test.RunTest();   // workers started and warm
  const double cpu_before = test.pool_cpu_seconds;
  for (auto _ : state) {
    bench.results.clear();
    test.RunTest();
    benchmark::DoNotOptimize(bench.results.pvalues.data());
  }
  const double cpu = test.pool_cpu_seconds - cpu_before;
  const double jobs = static_cast<double>(test.jobs().size());
  state.counters["bits/s"] =
      benchmark::Counter(static_cast<double>(n) * state.iterations(), benchmark::Counter::kIsRate);
  state.counters["jobs"] = jobs;
  state.counters["subtests"] = static_cast<double>(bench.results.size());
  if (cpu > 0)
    state.counters["job_bits/cpu_s"] = static_cast<double>(n) * jobs *
                                       static_cast<double>(state.iterations()) / cpu;
}

// One Partition job (s = range(1), k = 2^s) on the calling thread.
void PartitionJob(benchmark::State& state) {
  const auto n = static_cast<uint32_t>(state.range(0));
  const int s = static_cast<int>(state.range(1));
  const int k = 1 << s;
  BatteryBench bench(n, find_slot("Partition"));
  std::vector<uint32_t> seen(std::size_t{1} << s, 0);
  std::vector<uint64_t> h(static_cast<std::size_t>(k) + 1, 0);
  uint32_t stamp = 0;
  const uint64_t groups = n / (static_cast<uint64_t>(s) * k);
  for (auto _ : state) {
    PARTITION::count_distinct(bench.sequence.words(), s, k, groups, seen.data(), stamp, h.data());
    benchmark::DoNotOptimize(h.data());
  }
  state.counters["bits/s"] =
      benchmark::Counter(static_cast<double>(n) * state.iterations(), benchmark::Counter::kIsRate);
}

// The floor of a Partition job: every s-bit number of the sequence read once, independently of
// the one before (from a 64-bit window of two words), and summed; nothing per group.
void PartitionJobFloor(benchmark::State& state) {
  const auto n = static_cast<uint32_t>(state.range(0));
  const auto s = static_cast<unsigned>(state.range(1));
  BatteryBench bench(n, find_slot("Partition"));
  const uint32_t* words = bench.sequence.words();
  const uint64_t mask = (uint64_t{1} << s) - 1, numbers = n / s;
  for (auto _ : state) {
    uint64_t sum = 0;
    for (uint64_t i = 0, pos = 0; i < numbers; ++i, pos += s) {
      const std::size_t w = static_cast<std::size_t>(pos >> 5);
      const uint64_t window = words[w] | (uint64_t{words[w + 1]} << 32);
      sum += (window >> (pos & 31)) & mask;
    }
    benchmark::DoNotOptimize(sum);
  }
  state.counters["bits/s"] =
      benchmark::Counter(static_cast<double>(n) * state.iterations(), benchmark::Counter::kIsRate);
}

// The floor of an AutoW job: one XOR and one popcount per 64-bit word of the sequence and its
// copy d blocks earlier, nothing per block.
uint64_t xor_popcount_floor(const CurrentSequence& seq, uint64_t shift) {
  const BitSpan bits(seq);
  const std::size_t words = static_cast<std::size_t>(seq.bits() / 64), k = static_cast<std::size_t>(shift / 64);
  const unsigned r = static_cast<unsigned>(shift % 64);
  uint64_t ones = 0;
  for (std::size_t q = k + 1; q < words; ++q) {
    const uint64_t later = bits.lane(q - k);
    ones += popcount64(bits.lane(q) ^ (r == 0 ? later : (later << r) | (bits.lane(q - k - 1) >> (64 - r))));
  }
  return ones;
}

// One AutoW job (s = range(1), d = 1) on the calling thread, by the run's way (range(2) = 0),
// block by block as sizes that do not fit words are (1), or the floor (2).
void AutoWJob(benchmark::State& state) {
  const auto n = static_cast<uint32_t>(state.range(0));
  const int s = static_cast<int>(state.range(1));
  const int64_t way = state.range(2);
  BatteryBench bench(n, find_slot("AutoW"));
  std::vector<uint64_t> scratch(AUTOW::scratch_words(s)), h(static_cast<std::size_t>(s) + 1);
  for (auto _ : state) {
    if (way == 0) AUTOW::distance_histogram(bench.sequence, s, 1, scratch, h.data());
    else if (way == 1) AUTOW::distance_histogram_by_blocks(bench.sequence, s, 1, scratch, h.data());
    else h[0] = xor_popcount_floor(bench.sequence, static_cast<uint64_t>(s));
    benchmark::DoNotOptimize(h.data());
  }
  state.counters["bits/s"] =
      benchmark::Counter(static_cast<double>(n) * state.iterations(), benchmark::Counter::kIsRate);
}

[[maybe_unused]] const bool registered = [] {
  benchmark::RegisterBenchmark("Partition sequence",
                               [](benchmark::State& s) { per_sequence<PARTITION>(s, "Partition"); })
      ->Arg(k1M)
      ->Arg(k16M)
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();
  benchmark::RegisterBenchmark("AutoW sequence",
                               [](benchmark::State& s) { per_sequence<AUTOW>(s, "AutoW"); })
      ->Arg(k1M)
      ->Arg(k16M)
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();
  auto* partition = benchmark::RegisterBenchmark("Partition job", PartitionJob)->Unit(benchmark::kMillisecond);
  for (int64_t n : {k1M, k16M})
    for (int64_t s : {2, 4, 6, 8}) partition->Args({n, s});
  auto* partition_floor =
      benchmark::RegisterBenchmark("Partition job floor", PartitionJobFloor)->Unit(benchmark::kMillisecond);
  for (int64_t n : {k1M, k16M})
    for (int64_t s : {2, 4, 6, 8}) partition_floor->Args({n, s});
  auto* autow = benchmark::RegisterBenchmark("AutoW job", AutoWJob)->Unit(benchmark::kMillisecond);
  autow->ArgNames({"n", "s", "way"});
  for (int64_t n : {k1M, k16M}) {
    for (int64_t s : {1, 2, 4, 8, 16, 32, 64, 1024}) autow->Args({n, s, 0})->Args({n, s, 1})->Args({n, s, 2});
    for (int64_t s : {7, 100}) autow->Args({n, s, 0});
  }
  return true;
}();

}  // namespace
}  // namespace zorvalin::bench
