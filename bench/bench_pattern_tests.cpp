// Throughput of the Weight, Serial two-bit and Serial tests at their initial parameters on
// 1 Mbit and 16 Mbit of fixed pseudo-random bits.
#include "battery/pattern_tests.h"
#include "bench/battery_bench.h"

namespace zorvalin::bench {
namespace {

[[maybe_unused]] benchmark::internal::Benchmark* const registered[] = {
    register_battery_test<WEIGHT>("Weight", "Weight"),
    register_battery_test<TWOBIT>("TwoBit", "Serial two-bit"),
    register_battery_test<SERIAL>("Serial", "Serial"),
};

}  // namespace
}  // namespace zorvalin::bench
