#include "engine/generator_report.h"

#include "engine/format.h"

namespace zorvalin {

std::string bits_generation_line(double seconds, uint32_t bits_per_sequence, int sequences) {
  const std::string duration = format_duration(seconds, 2);
  if (!(seconds > 0.0))
    return "Bits generation: " + duration + ", V= not measurable (no time elapsed)\n\n";
  const uint64_t calls_per_sequence = bits_per_sequence / 32u + (bits_per_sequence % 32u ? 1u : 0u);
  const double bits = static_cast<double>(bits_per_sequence) * sequences;
  const double calls = static_cast<double>(calls_per_sequence) * sequences;
  static constexpr const char* kPrefixes[] = {"", "k", "M", "G"};
  double speed = bits / seconds;
  int divisions = 0;
  while (speed >= 1024.0 && divisions < 3) {
    speed /= 1024.0;
    ++divisions;
  }
  return strprintf("Bits generation: %s, V= %.2f %sbits/s (%.0f n/s)\n\n", duration.c_str(), speed,
                   kPrefixes[divisions], calls / seconds);
}

}  // namespace zorvalin
