// DFT and Peak at their initial parameters on 1 Mbit and 16 Mbit of fixed pseudo-random bits:
// the set-up of a run (length choice, arrays, plans, wisdom, worker pool; constructor and
// destructor) separately from the work per sequence. The FFT library runs with half the
// hardware threads per plan, as in a run; the wisdom file goes to a scratch program directory.
#include <algorithm>
#include <string>

#include "battery/fourier_tests.h"
#include "bench/battery_bench.h"
#include "engine/fft_setup.h"
#include "platform/thread_clock.h"

namespace zorvalin::bench {
namespace {

bool start_library_threads() {
  static const bool started = start_fft_threads(std::max(platform::hardware_threads(), 2) / 2);
  return started;
}

template <typename Test>
void set_up(benchmark::State& state, int slot) {
  if (!start_library_threads()) {
    state.SkipWithError("no FFT thread support");
    return;
  }
  BatteryBench bench(static_cast<uint32_t>(state.range(0)), slot);
  for (auto _ : state) {
    Test test(bench.environment());
    if (test.status != 0) {
      state.SkipWithError("set-up failed");
      return;
    }
  }
}

template <typename Test>
void per_sequence(benchmark::State& state, int slot) {
  if (!start_library_threads()) {
    state.SkipWithError("no FFT thread support");
    return;
  }
  run_battery_test<Test>(state, slot);
}

template <typename Test>
void register_spectral(const std::string& label, const char* name) {
  const int slot = find_slot(name);
  benchmark::RegisterBenchmark((label + " set-up").c_str(),
                               [slot](benchmark::State& s) { set_up<Test>(s, slot); })
      ->Arg(k1M)
      ->Arg(k16M)
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();
  benchmark::RegisterBenchmark((label + " sequence").c_str(),
                               [slot](benchmark::State& s) { per_sequence<Test>(s, slot); })
      ->Arg(k1M)
      ->Arg(k16M)
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();
}

[[maybe_unused]] const bool registered = [] {
  register_spectral<DFT>("DFT", "DFT");
  register_spectral<PEAK>("Peak", "Peak");
  return true;
}();

}  // namespace
}  // namespace zorvalin::bench
