#include "engine/fft_setup.h"

#include <fftw3.h>

#include "battery/fft_plans.h"

namespace zorvalin {

// fftw_init_threads may be called again in a later run: the library starts its thread support
// once and answers later calls with the same result.
bool start_fft_threads(int threads) {
  if (fftw_init_threads() == 0) return false;
  set_fft_thread_cap(threads);
  return true;
}

}  // namespace zorvalin
