#include "engine/format.h"

#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <ctime>

namespace zorvalin {

std::string format_duration(double seconds, int decimals) {
  // Every part comes from one integer count of the smallest unit shown, so that a carry (59.996 s
  // rounding up to a whole minute) moves into the minutes instead of printing "60". The count is
  // 64-bit: a 32-bit one overflows after about six hours at two decimals.
  int64_t unit = 1;
  for (int i = 0; i < decimals; ++i) unit *= 10;
  const int64_t count = static_cast<int64_t>(static_cast<double>(unit) * seconds + 0.5);
  const int64_t h = count / (3600 * unit);
  const int m = static_cast<int>(count / (60 * unit) % 60);
  const int64_t second_units = count % (60 * unit);
  if (decimals > 0)
    return strprintf("%lld:%02d:%02lld.%0*lld", static_cast<long long>(h), m,
                     static_cast<long long>(second_units / unit), decimals,
                     static_cast<long long>(second_units % unit));
  const int s = static_cast<int>(second_units);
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
