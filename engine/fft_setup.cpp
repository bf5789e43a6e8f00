#include "engine/fft_setup.h"

namespace zorvalin {

// This build has no spectral test, so no FFT library is linked and nothing needs starting.
bool start_fft_threads(int) { return true; }

}  // namespace zorvalin
