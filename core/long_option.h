// How both front ends read "--name=value": as "--name value".
#pragma once

#include <optional>
#include <string>

namespace zorvalin {

struct LongOption {
  std::string name;                  // the argument up to the first "=" (or all of it)
  std::optional<std::string> value;  // the text after the first "=", for a long option only
};

inline LongOption split_long_option(const std::string& arg) {
  if (arg.rfind("--", 0) == 0) {
    if (const std::size_t equals = arg.find('='); equals != std::string::npos)
      return {arg.substr(0, equals), arg.substr(equals + 1)};
  }
  return {arg, std::nullopt};
}

}  // namespace zorvalin
