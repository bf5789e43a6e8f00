// libFuzzer harness: the merge of shards' p-value files, from reading them to the report and the
// JSON summary written from what it read.
// Input: one byte of options (bit 0: --partial), then up to four files separated by NUL bytes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "bench/fuzz/fuzz_support.h"
#include "outputs/json_summary.h"
#include "outputs/merge.h"
#include "outputs/verdict.h"
#include "engine/report.h"

namespace {

using namespace zorvalin;
using fuzz::require;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const bool partial = (data[0] & 1) != 0;
  std::vector<outputs::ShardText> files;
  for (const std::string_view text : fuzz::nul_separated({reinterpret_cast<const char*>(data) + 1, size - 1}, 4))
    files.push_back({"shard" + std::to_string(files.size()) + ".csv", text});

  outputs::MergeRead read = outputs::read_shard_texts(files, partial);
  if (!read.merged) {
    require(!read.error.empty());
    return 0;
  }
  const outputs::MergedShards& merged = *read.merged;
  require(merged.sequences > 0 && merged.sequences <= merged.run_sequences);
  require(merged.matrix.sequences() == static_cast<std::size_t>(merged.sequences));
  require(merged.matrix.size() == merged.matrix.sequences() * merged.matrix.subtests());
  require(partial || merged.missing.empty());
  for (std::size_t s = 0; s < merged.matrix.sequences(); ++s)
    for (std::size_t x = 0; x < merged.matrix.subtests(); ++x) {
      const double p = merged.matrix.value(s, x);
      require((p >= 0 && p <= 1) || p == -1 || p == -2);
    }

  // The data folder holds the critical-value table: the statistical-tests panel is computed too.
  const outputs::MergeOutcome outcome(std::move(*read.merged), ZORVALIN_DATA_DIR);
  const std::string report = report_text(outcome.report_input("2000-01-01 00:00:00"));
  require(!report.empty());
  outputs::SummaryInput summary;
  summary.run = outcome.summary_run();
  summary.tables = &outcome.tables;
  summary.fail_below = 1e-4;
  const outputs::Assessment assessment = outputs::assess(outcome.tables.finals, outputs::thresholds_for(1e-4));
  summary.assessment = &assessment;
  // The summary is JSON whatever the files held (names in any encoding included).
  const std::string json = outputs::summary_json(summary);
  require(nlohmann::json::accept(json));
  return 0;
}
