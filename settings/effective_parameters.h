// A test's parameters as the run used them, after validation has narrowed them, as named pairs
// (bits where a setting had a unit; 2^v and 2v already applied), for machine-readable summaries.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "core/run_config.h"

namespace zorvalin {

using NamedParameters = std::vector<std::pair<std::string, long long>>;

// Empty for a test without parameters.
NamedParameters effective_parameters(const RunConfig& config, int slot);

}  // namespace zorvalin
