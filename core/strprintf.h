// printf into a std::string, for messages of every floor.
#pragma once

#include <string>

namespace zorvalin {

std::string strprintf(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace zorvalin
