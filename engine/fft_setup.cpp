#include "engine/fft_setup.h"

#include <fftw3.h>

namespace zorvalin {

// fftw_init_threads may be called again in a later run: the library starts its thread support
// once and answers later calls with the same result.
bool start_fft_threads(int threads) {
  if (fftw_init_threads() == 0) return false;
  fftw_plan_with_nthreads(threads);
  return true;
}

}  // namespace zorvalin
