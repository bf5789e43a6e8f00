// Throughput of the Runs, Cumulative sum and SOB tests at their initial parameters on 1 Mbit
// and 16 Mbit of fixed pseudo-random bits, and of SOB on the 2^26 + 25 bits it reads (below
// that it appends nothing).
#include "battery/runs_tests.h"
#include "bench/battery_bench.h"

namespace zorvalin::bench {
namespace {

[[maybe_unused]] benchmark::internal::Benchmark* const registered[] = {
    register_battery_test<RUNS>("Runs", "Runs"),
    register_battery_test<CUSUM>("Cusum", "Cumulative sum"),
    register_battery_test<SOB>("SOB", "SOB")->Arg(static_cast<int64_t>(SOB::kMinBits)),
};

}  // namespace
}  // namespace zorvalin::bench
