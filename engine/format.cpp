#include "engine/format.h"

#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <ctime>

namespace zorvalin {

std::string strprintf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list copy;
  va_copy(copy, args);
  const int length = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  std::string text(length > 0 ? static_cast<std::size_t>(length) : 0u, '\0');
  if (length > 0) std::vsnprintf(text.data(), text.size() + 1, format, args);
  va_end(args);
  return text;
}

std::string format_duration(double seconds, int decimals) {
  // Rounded through a 64-bit integer: a 32-bit one overflows after about six hours at two
  // decimals. Shorter durations print exactly as before.
  const double scale = std::pow(10.0, decimals);
  const double x = static_cast<double>(static_cast<int64_t>(scale * seconds + 0.5)) / scale;
  const int64_t h = static_cast<int64_t>(x / 3600.0);
  const double minutes_fraction = (x / 3600.0 - static_cast<double>(h)) * 60.0;
  const int m = static_cast<int>(minutes_fraction);
  if (decimals > 0) {
    const double s = (minutes_fraction - m) * 60.0;
    return strprintf("%lld:%02d:%0*.*f", static_cast<long long>(h), m, decimals + 3, decimals, s);
  }
  const int s = static_cast<int>((minutes_fraction - m) * 60.0 + 0.5);
  if (h > 0) return strprintf("%2lldh %2dm", static_cast<long long>(h), m);
  if (m > 0) return strprintf("%2dm %2ds", m, s);
  return strprintf("%2ds", s);
}

std::string local_time_text(const char* strftime_format, double offset_seconds) {
  const std::time_t t = std::time(nullptr) + static_cast<std::time_t>(offset_seconds);
  std::tm local{};
  localtime_r(&t, &local);
  char buffer[64];
  const std::size_t length = std::strftime(buffer, sizeof buffer, strftime_format, &local);
  return std::string(buffer, length);
}

}  // namespace zorvalin
