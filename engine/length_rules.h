// The sequence length a test needs: the run's checks (validation) and the test's own rule in
// RunTest (TestDescriptor::minimum_bits) together, for the run's parameters and N. The runner's
// test list shows it, and a run names it for an enabled test that gave no sub-test.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "core/run_config.h"

namespace zorvalin {

// The shortest n at which the test in `slot` gives at least one sub-test under `config` (its
// parameters and seq_count; seq_length is ignored): the checks keep it enabled and its own rule
// is met. The binary data tables are not read. Nothing when no n up to 4294967295 does.
std::optional<uint32_t> shortest_sequence(int slot, const RunConfig& config,
                                          const std::filesystem::path& program_dir);

// "65,536,000": a count with its thousands grouped by commas.
std::string grouped_count(uint64_t value);

}  // namespace zorvalin
