// What the fuzz harnesses share: a property check whose failure is a finding, and the split of
// an input into the parts between its NUL bytes.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

namespace zorvalin::fuzz {

// A property that must hold whatever the input: a failure stops the fuzzer with this input.
inline void require(bool holds) {
  if (!holds) __builtin_trap();
}

// The input's parts between NUL bytes, at most `most` of them (the last one ends at the next NUL
// or at the end).
inline std::vector<std::string_view> nul_separated(std::string_view input, std::size_t most) {
  std::vector<std::string_view> parts;
  for (;;) {
    const std::size_t nul = input.find('\0');
    parts.push_back(input.substr(0, nul));
    if (nul == std::string_view::npos || parts.size() == most) return parts;
    input.remove_prefix(nul + 1);
  }
}

}  // namespace zorvalin::fuzz
