/*
 * Prepares what a spectral test needs before its transform runs: a length, array memory, a planner
 * thread count and saved planner wisdom. choose_fft_length applies the length limits first and
 * passes the result to largest_fast_length only above the optimization threshold. The thread cap
 * is shared by the whole process, so a change affects only plans made after it.
 */
#include "battery/fft_plans.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <system_error>

namespace zorvalin {

namespace {
std::atomic<int> fft_thread_cap{1};
}  // namespace

// The floor of 1 also matters to fft_threads_for, where a negative cap cast to uint64_t would
// become a huge limit.
void set_fft_thread_cap(int threads) { fft_thread_cap.store(std::max(threads, 1)); }

int fft_threads_for(uint64_t points) {
  // The division rounds down: 2^24 points want 4 threads, while anything under 2^22 gives 0 and is
  // raised to 1.
  const uint64_t wanted = std::max<uint64_t>(points / kPointsPerFftThread, 1);
  return static_cast<int>(std::min<uint64_t>(wanted, static_cast<uint64_t>(fft_thread_cap.load())));
}

void plan_threads_for(uint64_t points) { fftw_plan_with_nthreads(fft_threads_for(points)); }

FftwReals allocate_reals(std::size_t count) {
  return FftwReals(static_cast<double*>(fftw_malloc(sizeof(double) * count)));
}

FftwComplexes allocate_complexes(std::size_t count) {
  return FftwComplexes(static_cast<fftw_complex*>(fftw_malloc(sizeof(fftw_complex) * count)));
}

uint32_t largest_fast_length(uint32_t l) {
  const double limit = l;
  double best = 0;
  // Larger than any remainder the search can meet, so the first product, 1, is accepted.
  double best_remainder = limit + 1;
  // (e, f) in (0, 0), (0, 1), (1, 0): at most one factor 11 or 13.
  constexpr double kEleventhOrThirteenth[] = {1.0, 13.0, 11.0};
  for (double p3 = 1; p3 <= limit; p3 *= 3) {
    for (double p5 = 1; p5 <= limit; p5 *= 5) {
      for (double p7 = 1; p7 <= limit; p7 *= 7) {
        for (const double p1113 : kEleventhOrThirteenth) {
          // May pass the limit, and then the doubling loop does not run; 32-bit integers could
          // wrap here to a small false candidate.
          const double odd = p3 * p5 * p7 * p1113;
          for (double product = odd; product <= limit; product *= 2) {
            const double remainder = limit - product;
            if (remainder < best_remainder) {
              best_remainder = remainder;
              best = product;
            }
          }
        }
      }
    }
  }
  return static_cast<uint32_t>(best);
}

uint32_t choose_fft_length(const char* name, uint32_t n, uint32_t nmax_bits, uint32_t nopt_bits,
                           MessageSink& log) {
  char text[160];
  uint32_t l = n;
  uint32_t cap = nmax_bits != 0 && nmax_bits < kMaxFftLength ? nmax_bits : kMaxFftLength;
  if (cap < l) {
    l = cap;
    std::snprintf(text, sizeof text, "%s test: sequence length truncated to %u bits\n\n", name, l);
    log.append(text);
  }
  // Compares the length after truncation. With l = 1009 and a lower threshold, the result is 1008
  // = 2^4 * 3^2 * 7, logged as -1 bits.
  if (l > nopt_bits) {
    const uint32_t fast = largest_fast_length(l);
    if (fast != l) {
      const int change = static_cast<int>(static_cast<int64_t>(fast) - static_cast<int64_t>(l));
      std::snprintf(text, sizeof text,
                    "%s test: sequence length optimized to %u bits (%d bits)\n\n", name, fast,
                    change);
      log.append(text);
      l = fast;
    }
  }
  return l;
}

void import_wisdom(const std::filesystem::path& program_dir, const WarningBox& warn) {
  const std::filesystem::path file = program_dir / kWisdomFileName;
  std::error_code error;
  // With the error_code overload, a failed lookup returns false instead of throwing, so it is as
  // silent as a missing file.
  if (!std::filesystem::exists(file, error)) return;
  if (fftw_import_wisdom_from_filename(file.c_str()) == 0)
    warn(kWisdomCaption, "WARNING: wisdom not loaded.");
}

void export_wisdom(const std::filesystem::path& program_dir, const WarningBox& warn) {
  const std::filesystem::path file = program_dir / kWisdomFileName;
  if (fftw_export_wisdom_to_filename(file.c_str()) == 0)
    warn(kWisdomCaption, "WARNING: wisdom not saved.");
}

}  // namespace zorvalin
