// Throughput of the Rank, Linear complexity and Maurer tests at their initial parameters on
// 1 Mbit and 16 Mbit of fixed pseudo-random bits, and the cases their speed is judged by:
// Rank 32 x 32 alone; Linear complexity with blocks of 1000 bits on 1 Mbit next to the plain
// per-bit Berlekamp-Massey on the same blocks (the ratio of the two is the word-level gain);
// Linear complexity with blocks of 40000 bits on 1.6 Mbit.
#include <vector>

#include "battery/structure_tests.h"
#include "bench/battery_bench.h"
#include "tests/battery/structure_references.h"

namespace zorvalin::bench {
namespace {

// One test on n bits with the initial parameters changed by `adjust`.
template <typename Test, typename Adjust>
void run_adjusted(benchmark::State& state, const char* name, Adjust adjust) {
  const auto n = static_cast<uint32_t>(state.range(0));
  BatteryBench bench(n, find_slot(name));
  adjust(bench.config);
  Test test(bench.environment());
  if (test.status != 0) {
    state.SkipWithError("set-up failed");
    return;
  }
  test.attach(find_slot(name), bench.results, bench.start_event, bench.done_event);
  for (auto _ : state) {
    bench.results.clear();
    test.RunTest();
    benchmark::DoNotOptimize(bench.results.pvalues.data());
  }
  state.counters["bits/s"] =
      benchmark::Counter(static_cast<double>(n) * state.iterations(), benchmark::Counter::kIsRate);
  state.counters["subtests"] = static_cast<double>(bench.results.size());
}

void Rank32x32(benchmark::State& state) {
  run_adjusted<RANK>(state, "Rank", [](RunConfig& c) { c.rank = {32, 32, 1, 0, 0, 1, 2}; });
}

// One square shape m x m over the sequence.
void RankSquare(benchmark::State& state) {
  const int m = static_cast<int>(state.range(1));
  run_adjusted<RANK>(state, "Rank", [m](RunConfig& c) { c.rank = {m, m, 1, 0, 0, 1, 2}; });
}

void LinearComplexity(benchmark::State& state) {
  const int len = static_cast<int>(state.range(1));
  run_adjusted<LINCPLX>(state, "Linear complexity", [len](RunConfig& c) { c.lico = {len, 0, 0}; });
}

// The per-bit baseline: every block copied to bytes, Berlekamp-Massey one coefficient at a
// time, as the reference code of NIST SP 800-22 runs it.
void PlainBerlekampMassey(benchmark::State& state) {
  const auto n = static_cast<uint32_t>(state.range(0));
  const int m = static_cast<int>(state.range(1));
  BatteryBench bench(n, find_slot("Linear complexity"));
  std::vector<uint8_t> block(static_cast<std::size_t>(m));
  for (auto _ : state) {
    int64_t total = 0;
    for (uint64_t b = 0; b + static_cast<uint64_t>(m) <= n; b += static_cast<uint64_t>(m)) {
      for (int j = 0; j < m; ++j) block[j] = structure_reference::ref_bit(bench.sequence, b + j);
      total += structure_reference::plain_berlekamp_massey(block.data(), m).complexity;
    }
    benchmark::DoNotOptimize(total);
  }
  state.counters["bits/s"] =
      benchmark::Counter(static_cast<double>(n) * state.iterations(), benchmark::Counter::kIsRate);
}

// The floor of Linear complexity: the discrepancies alone. Step i of a block ANDs the words of
// a polynomial of degree i / 2 (the typical length of a random block's recurrence) with a
// shifted window of the reversed block and takes the parity, one pass of word operations per
// step with no branch and no update of the polynomials.
void LinearComplexityFloor(benchmark::State& state) {
  const auto n = static_cast<uint32_t>(state.range(0));
  const int64_t m = state.range(1);
  BatteryBench bench(n, find_slot("Linear complexity"));
  const BitSpan bits(bench.sequence);
  std::vector<uint64_t> window(static_cast<std::size_t>(m / 64 + 4)), c(static_cast<std::size_t>(m / 64 + 2));
  for (std::size_t w = 0; w < c.size(); ++w) c[w] = bits.lsb_window64(64 * w);
  for (auto _ : state) {
    uint64_t parity = 0;
    for (uint64_t start = 0; start + static_cast<uint64_t>(m) <= n; start += static_cast<uint64_t>(m)) {
      for (int64_t w = 0; w * 64 < m; ++w) window[static_cast<std::size_t>(w)] = bits.lsb_window64(start + 64 * static_cast<uint64_t>(w));
      for (int64_t i = 0; i < m; ++i) {
        const int64_t c_words = i / 128 + 1, base = m - 1 - i;
        const uint64_t* r = window.data() + (base >> 6);
        const unsigned shift = static_cast<unsigned>(base & 63) | 1;   // the general, shifted case
        uint64_t acc = 0;
        for (int64_t w = 0; w < c_words; ++w)
          acc ^= c[static_cast<std::size_t>(w)] & ((r[w] >> shift) | (r[w + 1] << (64 - shift)));
        parity ^= acc;
      }
    }
    benchmark::DoNotOptimize(parity);
  }
  state.counters["bits/s"] =
      benchmark::Counter(static_cast<double>(n) * state.iterations(), benchmark::Counter::kIsRate);
}

[[maybe_unused]] benchmark::internal::Benchmark* const registered[] = {
    register_battery_test<RANK>("Rank", "Rank"),
    register_battery_test<LINCPLX>("LiCo", "Linear complexity"),
    register_battery_test<MAURER>("Maurer", "Maurer"),
    benchmark::RegisterBenchmark("Rank32x32", Rank32x32)->Arg(k16M)->Unit(benchmark::kMillisecond),
    benchmark::RegisterBenchmark("Rank_square", RankSquare)
        ->ArgsProduct({{k1M, k16M}, {16, 32, 64, 128, 256, 512}})
        ->Unit(benchmark::kMillisecond),
    benchmark::RegisterBenchmark("LiCo_len", LinearComplexity)
        ->Args({k1M, 1000})
        ->Args({k1M, 64})
        ->Args({k1M, 4096})
        ->Args({k1M, 16384})
        ->Args({1600000, 40000})
        ->Unit(benchmark::kMillisecond),
    benchmark::RegisterBenchmark("LiCo_len floor", LinearComplexityFloor)
        ->Args({k1M, 1024})
        ->Args({1600000, 40000})
        ->Unit(benchmark::kMillisecond),
    benchmark::RegisterBenchmark("LiCo_len_plain_per_bit", PlainBerlekampMassey)
        ->Args({k1M, 1000})
        ->Unit(benchmark::kMillisecond),
};

}  // namespace
}  // namespace zorvalin::bench
