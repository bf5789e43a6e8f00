// zorvalin-cli --merge: the p-value files of a run's shards read back into one p-value matrix,
// and from it the report, summary and verdict that one run over all sequences would have written.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/shard_record.h"
#include "engine/pvalue_matrix.h"

namespace zorvalin::cli {

struct MergedShards {
  RunRecord run;              // the shard holding sequence 1 (its log opens the report's log)
  EndRecord end;              // that shard's source facts, with every shard's times summed
  int sequences = 0;          // N of the whole run
  PvalueMatrix matrix;        // N x J, sequence s (1-based) in row s - 1
};

// Reads the files, checks that they belong together (same n, digits, bit order, tests and
// parameters), are complete (each ends with its end line and a line feed) and cover sequences
// 1..N exactly once. The first problem found, naming the files and sequences, when they do not.
// Each file is read once, through one descriptor, and must be a regular file; its lines are
// bounded in length and memory follows the values the files hold, not the counts they claim.
struct MergeRead {
  std::optional<MergedShards> merged;
  std::string error;
};
MergeRead read_shards(const std::vector<std::string>& paths);

// A p-value file's text held in memory, under the name that messages give it.
struct ShardText {
  std::string name;
  std::string_view text;
};
// read_shards on texts in memory instead of files.
MergeRead read_shard_texts(const std::vector<ShardText>& files);

struct MergeRequest {
  std::vector<std::string> inputs;
  std::filesystem::path report_path;
  std::string summary_path;            // empty: none
  std::optional<double> fail_below;
  std::filesystem::path program_dir;   // the critical-value tables
};

// Runs the merge and writes its outputs; returns the runner's exit status (0, 1 refused or an
// output not written, 3 the verdict failed), printing what it did or why not.
int merge_command(const MergeRequest& request);

}  // namespace zorvalin::cli
