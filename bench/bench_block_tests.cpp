// Throughput of the Long blocks, Short blocks, Blocks'n'gaps and Block gap distance tests at
// their initial parameters, narrowed for n by the run's own validation, on 1 Mbit and 16 Mbit
// of fixed pseudo-random bits.
#include "battery/block_tests.h"
#include "bench/battery_bench.h"

namespace zorvalin::bench {
namespace {

[[maybe_unused]] benchmark::internal::Benchmark* const registered[] = {
    register_battery_test<LONGBLK>("LongBlk", "Long blocks"),
    register_battery_test<SHORTBLK>("ShortBlk", "Short blocks"),
    register_battery_test<BLKGAP>("BlkGap", "Blocks'n'gaps"),
    register_battery_test<BLKGAPDIS>("BlkGapDst", "Block gap distance"),
};

}  // namespace
}  // namespace zorvalin::bench
