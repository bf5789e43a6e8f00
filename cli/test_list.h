// The runner's --list-tests text: every test of the battery with its name, what it detects, the
// stems of its report labels, the keys that enable it, its presets section, its parameters (key,
// label, range, initial value) and the shortest sequence that gives it a sub-test at the initial
// parameters. The binary data tables are not read.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace zorvalin::cli {

// The data tables some checks read are looked up in `program_dir`.
std::string test_list_text(const std::filesystem::path& program_dir);

// The shortest n (bits) at which the test in `slot` gives a sub-test (the run's checks keep it
// and its own rule is met), at the initial parameters and `sequences` sequences; nothing when no
// n up to 2^32 - 1 serves.
std::optional<uint32_t> minimum_length(int slot, int sequences,
                                       const std::filesystem::path& program_dir);

}  // namespace zorvalin::cli
