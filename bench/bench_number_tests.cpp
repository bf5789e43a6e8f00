// Throughput of the Coupon collector and Permutation tests at their initial parameters on 1 Mbit
// and 16 Mbit, of Birthday spacings on its 65,536,000 bits (500 samples) and of GCD on its
// 20,000,000 words (10^7 Euclid runs), all on fixed pseudo-random bits; next to them the plain
// references (bit-by-bit numbers, comparison sorts) on the same input.
#include "battery/number_tests.h"
#include "bench/battery_bench.h"
#include "tests/battery/number_references.h"

namespace zorvalin::bench {
namespace {

const std::filesystem::path kProgramDir = ZORVALIN_PROGRAM_DIR;

// The test reads its table from the build's program directory.
template <typename Test>
void run_number_test(benchmark::State& state, const char* name) {
  run_battery_test<Test>(state, find_slot(name), BenchSetup<>{kProgramDir});
}

void CouponReference(benchmark::State& state) {
  BatteryBench bench(static_cast<uint32_t>(k1M), find_slot("Coupon"));
  const auto table = number_reference::read_coupon_table(kProgramDir / COUPON::kTableName);
  for (auto _ : state) {
    ResultList r = number_reference::coupon(bench.sequence, bench.config.coupon, table);
    benchmark::DoNotOptimize(r.pvalues.data());
  }
  state.counters["bits/s"] = benchmark::Counter(static_cast<double>(k1M) * state.iterations(),
                                                benchmark::Counter::kIsRate);
}

void PermutationReference(benchmark::State& state) {
  BatteryBench bench(static_cast<uint32_t>(k1M), find_slot("Permutation"));
  for (auto _ : state) {
    ResultList r = number_reference::permutation(bench.sequence, bench.config.permutation);
    benchmark::DoNotOptimize(r.pvalues.data());
  }
  state.counters["bits/s"] = benchmark::Counter(static_cast<double>(k1M) * state.iterations(),
                                                benchmark::Counter::kIsRate);
}

// One birthday-spacings sample of 4096 words: radix sorts against comparison sorts.
void BdaySampleRadix(benchmark::State& state) {
  BatteryBench bench(32 * 4096, find_slot("BDAY"));
  std::vector<uint32_t> sorted(4096), scratch(4096);
  for (auto _ : state)
    benchmark::DoNotOptimize(BDAY::equal_spacings(bench.sequence.words(), sorted.data(), scratch.data()));
}

void BdaySampleComparisonSort(benchmark::State& state) {
  BatteryBench bench(32 * 4096, find_slot("BDAY"));
  for (auto _ : state)
    benchmark::DoNotOptimize(number_reference::birthday_equal_spacings(bench.sequence.words()));
}

constexpr int64_t kBdayBits = static_cast<int64_t>(BDAY::kBitsNeeded);
constexpr int64_t kGcdBits = static_cast<int64_t>(32 * GCD::kWordsNeeded);

[[maybe_unused]] benchmark::internal::Benchmark* const registered[] = {
    benchmark::RegisterBenchmark("Coupon", run_number_test<COUPON>, "Coupon")
        ->Arg(k1M)->Arg(k16M)->Unit(benchmark::kMillisecond),
    benchmark::RegisterBenchmark("Coupon 1Mbit plain reference", CouponReference)
        ->Unit(benchmark::kMillisecond),
    benchmark::RegisterBenchmark("Permutation", run_number_test<PERM>, "Permutation")
        ->Arg(k1M)->Arg(k16M)->Unit(benchmark::kMillisecond),
    benchmark::RegisterBenchmark("Permutation 1Mbit plain reference", PermutationReference)
        ->Unit(benchmark::kMillisecond),
    benchmark::RegisterBenchmark("BDAY", run_number_test<BDAY>, "BDAY")
        ->Arg(kBdayBits)->Unit(benchmark::kMillisecond),
    benchmark::RegisterBenchmark("BDAY sample radix sort", BdaySampleRadix)
        ->Unit(benchmark::kMicrosecond),
    benchmark::RegisterBenchmark("BDAY sample comparison sort", BdaySampleComparisonSort)
        ->Unit(benchmark::kMicrosecond),
    benchmark::RegisterBenchmark("GCD", run_number_test<GCD>, "GCD")
        ->Arg(kGcdBits)->Unit(benchmark::kMillisecond)->Iterations(3),
};

}  // namespace
}  // namespace zorvalin::bench
