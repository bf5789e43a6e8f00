// `zorvalin-cli --merge`: reads the shards' p-value files, writes the merged report, summary and
// HTML report, and prints the verdict.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "outputs/json_summary.h"

namespace zorvalin::cli {

struct MergeRequest {
  std::vector<std::string> inputs;
  std::filesystem::path report_path;
  std::string summary_path;            // empty: none
  std::string html_path;               // empty: none
  std::optional<double> fail_below;
  std::filesystem::path program_dir;   // the critical-value tables
  bool partial = false;                // merge although sequences are missing
  bool quiet = false;                  // print the verdict line only
  std::vector<outputs::SummaryView> views = {};   // the views merged beside it, for its summary and HTML
};

// Runs the merge and writes its outputs; returns the runner's exit status (0, 1 refused or an
// output not written, 3 the verdict failed), printing what it did or why not.
int merge_command(const MergeRequest& request);

}  // namespace zorvalin::cli
