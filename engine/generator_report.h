// The closing log line of a run whose bits came from a generator library.
#pragma once

#include <cstdint>
#include <string>

namespace zorvalin {

// "Bits generation: %s, V= %.2f %sbits/s (%.0f n/s)\n\n": the seconds spent in the library's
// word function (as format_duration with 2 decimals), the bit rate n·N / seconds scaled by 1024
// at most three times (prefix "", "k", "M", "G"), and the calls per second, ceil(n/32)·N /
// seconds — the number of calls actually made. When no time was measured (seconds <= 0) the
// rates cannot be given and the line says so instead of printing a division by zero.
std::string bits_generation_line(double seconds, uint32_t bits_per_sequence, int sequences);

}  // namespace zorvalin
