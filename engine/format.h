// Texts shared by the status bar, the log and the report.
#pragma once

#include <string>

#include "core/strprintf.h"

namespace zorvalin {

// A duration: with decimals d > 0 "h:mm:ss.dd" ("%d:%02d:%0*.*f"); with d = 0 "%2dh %2dm",
// "%2dm %2ds" or "%2ds" by magnitude.
std::string format_duration(double seconds, int decimals);

// Local time as strftime would print it, for "Started:" and "Date end:" lines.
std::string local_time_text(const char* strftime_format, double offset_seconds = 0);

}  // namespace zorvalin
