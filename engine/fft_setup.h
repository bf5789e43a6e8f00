// Starting the FFT library's own threads before the spectral tests are constructed.
#pragma once

namespace zorvalin {

// Prepares the FFT library for threaded transforms with `threads` threads each. Returns false
// when its thread support cannot be started.
bool start_fft_threads(int threads);

}  // namespace zorvalin
