// DFT and Peak at their initial parameters on 1 Mbit and 16 Mbit of fixed pseudo-random bits:
// the set-up of a run (length choice, arrays, plans, wisdom, worker pool; constructor and
// destructor) separately from the work per sequence. The FFT library runs with half the
// hardware threads per plan, as in a run; the wisdom file goes to a scratch program directory.
// "DFT floor" times the transforms of one DFT sequence alone (the same row counts, modes,
// plans and lengths, one after another on one thread): DFT's worker_cpu_s divided by the
// floor's CPU time is how far the test stands above what the FFT library needs.
#include <algorithm>
#include <string>
#include <vector>

#include "battery/fourier_tests.h"
#include "bench/battery_bench.h"
#include "core/sweep_range.h"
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

// One of the test's transforms, in place as the test does it: the reals of row r start at
// double 2 r (columns / 2 + 1).
struct FloorTransform {
  FftwComplexes output;
  FftwPlan plan;
  uint32_t rows = 0, columns = 0;
  int executions = 0;   // the enabled modes; one for a single row
};

void dft_floor(benchmark::State& state) {
  if (!start_library_threads()) {
    state.SkipWithError("no FFT thread support");
    return;
  }
  BatteryBench bench(static_cast<uint32_t>(state.range(0)), find_slot("DFT"));
  const DFT test(bench.environment());   // the length and row counts a run would use
  const DftParams& prm = bench.config.dft;
  const int modes = prm.first_mode == 0 && prm.mode_step == 1 ? 2 : 1;
  std::vector<FloorTransform> transforms;
  sweep_range(prm.rmin, test.rmax(), prm.rstp, [&](int64_t r) {
    const auto rows = static_cast<uint32_t>(r);
    const uint32_t columns = test.length() / rows;
    if (columns == 0) return;
    FloorTransform t;
    t.output = allocate_complexes(std::size_t{rows} * (columns / 2 + 1));
    t.plan.reset(fftw_plan_dft_r2c_2d(static_cast<int>(rows), static_cast<int>(columns),
                                      &t.output[0][0], t.output.get(), kPlanFlags));
    t.rows = rows;
    t.columns = columns;
    t.executions = rows == 1 ? 1 : modes;
    transforms.push_back(std::move(t));
  });
  for (auto _ : state) {
    for (FloorTransform& t : transforms) {
      for (int m = 0; m < t.executions; ++m) {
        // The transform overwrites its input; refill it as the test does.
        double* in = &t.output[0][0];
        state.PauseTiming();
        for (std::size_t i = 0; i < std::size_t{t.rows} * t.columns; ++i)
          in[i / t.columns * 2 * (t.columns / 2 + 1) + i % t.columns] =
              static_cast<double>((bench.sequence.words()[i >> 5] >> (i & 31)) & 1u);
        state.ResumeTiming();
        fftw_execute(t.plan.get());
      }
    }
    benchmark::DoNotOptimize(transforms.front().output.get());
  }
}

// The floor of Peak: its transform in place alone, once per distance (once at the initial
// distance 1), the input refilled outside the timing.
void peak_floor(benchmark::State& state) {
  BatteryBench bench(static_cast<uint32_t>(state.range(0)), find_slot("Peak"));
  const PEAK test(bench.environment());   // the length a run would use
  const uint32_t n = test.length();
  FftwComplexes spectrum = allocate_complexes(n / 2 + 1);
  const FftwPlan plan(fftw_plan_dft_r2c_1d(static_cast<int>(n), &spectrum[0][0], spectrum.get(), kPlanFlags));
  const int distances = bench.config.peak.dist == 1 ? 1 : 2;
  for (auto _ : state) {
    for (int d = 0; d < distances; ++d) {
      state.PauseTiming();
      for (uint32_t i = 0; i < n; ++i)
        (&spectrum[0][0])[i] = ((bench.sequence.words()[i >> 5] >> (i & 31)) & 1u) ? 1.0 : -1.0;
      state.ResumeTiming();
      fftw_execute(plan.get());
    }
    benchmark::DoNotOptimize(spectrum.get());
  }
}

[[maybe_unused]] const bool registered = [] {
  benchmark::RegisterBenchmark("DFT floor (FFT library alone)", dft_floor)
      ->Arg(k1M)
      ->Arg(k16M)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("Peak floor (FFT library alone)", peak_floor)
      ->Arg(k1M)
      ->Arg(k16M)
      ->Unit(benchmark::kMillisecond);
  register_spectral<DFT>("DFT", "DFT");
  register_spectral<PEAK>("Peak", "Peak");
  return true;
}();

}  // namespace
}  // namespace zorvalin::bench
