// What the two spectral tests (DFT, PEAK) share: the choice of the transform length, the FFT
// library's wisdom file, and owners for the library's aligned arrays and plans.
//
// The FFT library is FFTW 3 in double precision. The transform's rounding depends on the plan
// the library picks (its vector unit, its thread count); in single precision that moved p-values
// in their fifth digit from one machine to the next, in double precision it stays near 1e-16 of
// each spectral value, far below anything a p-value shows. Its planner, wisdom and plan
// destruction are not thread-safe: the tests call them only from their constructors and
// destructors, which the run engine calls one at a time; fftw_execute is thread-safe and runs on
// the test threads and the DFT workers.
#pragma once

#include <fftw3.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>

#include "core/message_sink.h"

namespace zorvalin {

struct FftwFree {
  void operator()(void* p) const { fftw_free(p); }
};
using FftwReals = std::unique_ptr<double[], FftwFree>;
using FftwComplexes = std::unique_ptr<fftw_complex[], FftwFree>;

struct FftwPlanDestroy {
  void operator()(fftw_plan p) const { fftw_destroy_plan(p); }
};
using FftwPlan = std::unique_ptr<std::remove_pointer_t<fftw_plan>, FftwPlanDestroy>;

// Aligned arrays of `count` elements from the library's allocator; empty when it fails.
FftwReals allocate_reals(std::size_t count);
FftwComplexes allocate_complexes(std::size_t count);

// The planner flags of both tests: estimate instead of measuring, and allow the transform to
// overwrite its input (which is refilled before every execution).
inline constexpr unsigned kPlanFlags = FFTW_ESTIMATE | FFTW_DESTROY_INPUT;

// The FFT library's threads for a plan of `points` points: one per kPointsPerFftThread points,
// at least one and at most the cap set by set_fft_thread_cap (1 until then). Below 2^23 points
// a transform is over before more threads pay for their hand-offs: at 1 Mbit, seven threads per
// plan took a fifth of the default battery's CPU and saved no wall time; at 16 Mbit four save a
// quarter of the wall time for 1 % more CPU. Planner state: call from the tests' constructors only.
inline constexpr uint64_t kPointsPerFftThread = uint64_t{1} << 22;
void set_fft_thread_cap(int threads);
int fft_threads_for(uint64_t points);
// Tells the planner the thread count for the next plan of `points` points.
void plan_threads_for(uint64_t points);

// The largest transform length the library's plain interface takes (its lengths are int).
inline constexpr uint32_t kMaxFftLength = 2147483647u;

// The transform length for a sequence of n bits: n, cut to nmax_bits when that is nonzero and
// smaller (logged "%s test: sequence length truncated to %u bits"), then, when above
// nopt_bits, rounded down to the largest 2^a 3^b 5^c 7^d 11^e 13^f (e + f <= 1) not above it
// (logged "%s test: sequence length optimized to %u bits (%d bits)" with the change when it
// changes). `name` is "DFT" or "PEAK". Lengths beyond kMaxFftLength are cut to it, with the
// truncation message.
uint32_t choose_fft_length(const char* name, uint32_t n, uint32_t nmax_bits, uint32_t nopt_bits,
                           MessageSink& log);

// The largest 2^a 3^b 5^c 7^d 11^e 13^f with e + f <= 1 that is not above l (l >= 1); among
// factorisations of the same product the first found is kept. Formed in double precision.
uint32_t largest_fast_length(uint32_t l);

// The wisdom file "FFTWwisdom_f" in the program directory. It keeps its name from the
// single-precision days; a file written then holds the other precision's wisdom, which the
// library refuses once ("wisdom not loaded") before the export replaces it.
inline constexpr const char* kWisdomFileName = "FFTWwisdom_f";
inline constexpr const char* kWisdomCaption = "Zorvalin - DFT/PEAK test";

// Shows a warning to the user: caption, text.
using WarningBox = std::function<void(const std::string&, const std::string&)>;

// Imports the wisdom file when it exists; a file that cannot be read as wisdom gives the box
// "WARNING: wisdom not loaded.". A missing file is silent.
void import_wisdom(const std::filesystem::path& program_dir, const WarningBox& warn);
// Writes the library's wisdom to the file; failure gives the box "WARNING: wisdom not saved.".
void export_wisdom(const std::filesystem::path& program_dir, const WarningBox& warn);

}  // namespace zorvalin
