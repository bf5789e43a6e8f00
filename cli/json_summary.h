// The runner's machine-readable summary (--summary FILE): the run, every sub-test's final
// figures, the seven-statistic panel and the --fail-below verdict, as one JSON document whose
// layout is fixed by its "format" number (see the README for the schema).
#pragma once

#include <optional>
#include <string>

#include "cli/verdict.h"
#include "engine/start_run.h"

namespace zorvalin::cli {

inline constexpr int kSummaryFormat = 1;

struct SummaryInput {
  const StartRequest* run = nullptr;        // after start_run
  const ResultTables* tables = nullptr;
  std::string started, ended;               // local times, "YYYY-MM-DDThh:mm:ss"
  std::optional<double> fail_below;
  std::optional<Verdict> verdict;
};

// The document, pretty-printed, ending in a newline.
std::string summary_json(const SummaryInput& input);

}  // namespace zorvalin::cli
