// The runner's --list-tests text: every test of the battery with its name, the keys that enable
// it, its presets section, its parameters (key, label, range, initial value) and the shortest
// sequence its length rules accept at the initial parameters.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace zorvalin::cli {

std::string test_list_text();

// The shortest n (bits) at which the run's length rules keep the test in `slot` enabled, at the
// initial parameters and `sequences` sequences; nothing when no n up to 2^32 - 1 serves.
std::optional<uint32_t> minimum_length(int slot, int sequences);

}  // namespace zorvalin::cli
