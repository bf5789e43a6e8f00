// zorvalin-cli --merge: the p-value files of a run's shards read back into one p-value matrix,
// and from it the report, summary and verdict that one run over all sequences would have written.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "outputs/json_summary.h"
#include "outputs/shard_record.h"
#include "engine/pvalue_matrix.h"
#include "engine/report.h"
#include "engine/summary.h"

namespace zorvalin::outputs {

struct MergedShards {
  RunRecord run;              // the first shard (its log opens the report's log)
  EndRecord end;              // that shard's source facts, with every shard's times summed
  int sequences = 0;          // the sequences the files hold: N of the whole run unless partial
  int run_sequences = 0;      // N of the whole run (without a record of it, the last one held)
  PvalueMatrix matrix;        // the sequences held, in order, one row each
  // A partial merge: the sequences no file holds, as first..last ranges, and why, as a line.
  std::vector<std::pair<uint64_t, uint64_t>> missing;
  std::string missing_text;
  // A partial merge's shards without an end line, each with what was taken of it.
  std::vector<std::string> unfinished;
};

// Reads the files, checks that they belong together (same n, digits, bit order, tests and
// parameters), are complete (each ends with its end line and a line feed) and cover sequences
// 1..N exactly once (N as the files record it; or 1 to the last held). With `partial`, sequences
// may be missing: the merge then holds those the files have, and says which are not there.
// The first problem found, naming the files and sequences, when they do not.
// Each file is read once, through one descriptor, and must be a regular file; its lines are
// bounded in length and memory follows the values the files hold, not the counts they claim.
struct MergeRead {
  std::optional<MergedShards> merged;
  std::string error;
};
MergeRead read_shards(const std::vector<std::string>& paths, bool partial = false);

// Where the run recorded in a p-value file can go on (--resume): its run record, its end record
// when it has one, the whole sequences it holds with their values, and the byte offset just
// after them (before the end line, or before the sequence a killed run was writing).
struct ResumePoint {
  RunRecord run;
  std::optional<EndRecord> end;
  int whole = 0;
  PvalueMatrix values;   // the whole sequences' p-values, in the file's order
  std::size_t offset = 0;
};
// The file's resume point; the reason when it is no p-value file, or damaged before its end.
std::optional<std::string> read_resume_point(const std::string& path, ResumePoint& point);

// A p-value file's text held in memory, under the name that messages give it.
struct ShardText {
  std::string name;
  std::string_view text;
};
// read_shards on texts in memory instead of files.
MergeRead read_shard_texts(const std::vector<ShardText>& files, bool partial = false);

// What a merge writes, worked out from the merged shards: the summary tables, the log as the
// whole run would have ended it (with a warning for a partial merge), the report's input and the
// summary's run. The critical-value tables are read from `program_dir`; without them the
// statistical-tests panel is left out with a line in the log.
class MergeOutcome {
 public:
  MergeOutcome(MergedShards shards, const std::filesystem::path& program_dir);
  MergeOutcome(const MergeOutcome&) = delete;
  MergeOutcome& operator=(const MergeOutcome&) = delete;

  ReportInput report_input(const std::string& date_time) const;   // pointing into this object
  SummaryRun summary_run() const;

  MergedShards merged;   // its matrix moved into `summary`
  ResultTables tables;
  PvalueFormat format;
  RunSummary summary;
  std::string log;
};

}  // namespace zorvalin::outputs
