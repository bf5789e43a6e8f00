// The runner's machine-readable summary (--summary FILE): the run, every sub-test's final
// figures, the seven-statistic panel and the --fail-below verdict, as one JSON document whose
// layout is fixed by its "format" number (see the README for the schema).
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "outputs/shard_record.h"
#include "outputs/verdict.h"
#include "engine/start_run.h"

namespace zorvalin::outputs {

inline constexpr int kSummaryFormat = 1;

// A merge of shards with sequences missing (--partial): the ranges no file held, first..last,
// and the sentence that says so.
struct PartialMerge {
  std::vector<std::pair<uint64_t, uint64_t>> missing;
  std::string text;
};

// The run as the summary describes it: from a finished run, or from a merge of shards.
struct SummaryRun {
  std::string source;                       // as given to -s
  uint32_t sequence_length = 0;
  int requested = 0, tested = 0;
  bool stopped = false;
  bool msb_first = false;
  std::vector<TestRecord> tests;
  std::optional<PartialMerge> partial;
  std::vector<SkippedTest> skipped = {};    // enabled tests that gave no sub-test
  BitSelection selection = {};              // --take
};

SummaryRun summary_run_of(const StartRequest& run);

// A view of the run's words that was tested by a run of its own: its name, its --take, its
// grade (empty: no verdict), its summary file and HTML page (empty: none), or why it was not
// tested.
struct SummaryView {
  std::string name, take, grade, summary, not_tested, html;
};

struct SummaryInput {
  SummaryRun run;
  const ResultTables* tables = nullptr;
  std::string started, ended;               // local times, "YYYY-MM-DDThh:mm:ss"
  std::optional<double> fail_below;         // --fail-below: the verdict sets the exit status
  const Assessment* assessment = nullptr;   // the verdict; none: no "verdict" object
  std::vector<SummaryView> views = {};      // the views; none: no "views" array
};

// The document, pretty-printed, ending in a newline.
std::string summary_json(const SummaryInput& input);

}  // namespace zorvalin::outputs
