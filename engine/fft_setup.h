// Starting the FFT library's own threads before the spectral tests are constructed.
#pragma once

namespace zorvalin {

// Prepares the FFT library for threaded transforms with up to `threads` threads each (fewer for
// shorter transforms: fft_threads_for). Returns false
// when its thread support cannot be started.
bool start_fft_threads(int threads);

}  // namespace zorvalin
