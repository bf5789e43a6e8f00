#include "cli/merge_command.h"

#include "engine/format.h"

#include <cstdio>

#include "cli/verdict_print.h"
#include "engine/report.h"
#include "engine/run_ending.h"
#include "outputs/html_report.h"
#include "outputs/json_summary.h"
#include "outputs/merge.h"
#include "outputs/verdict.h"
#include "platform/whole_file.h"
#include "sources/bit_selection.h"

namespace zorvalin::cli {

using namespace outputs;

int merge_command(const MergeRequest& request) {
  constexpr int kRefused = 1, kVerdictFail = 3;
  auto fail = [](const std::string& text) {
    std::fprintf(stderr, "zorvalin-cli: %s\n", text.c_str());
    return kRefused;
  };
  const std::string started = local_time_text("%Y-%m-%dT%H:%M:%S");
  MergeRead read = read_shards(request.inputs, request.partial);
  if (!read.merged) return fail("merge refused: " + read.error);
  const MergeOutcome outcome(std::move(*read.merged), request.program_dir);
  const MergedShards& merged = outcome.merged;
  if (const auto error = write_report_file(request.report_path,
                                           outcome.report_input(local_time_text("%Y-%m-%d %H:%M:%S"))))
    return fail("the report could not be written to \"" + request.report_path.string() + "\": " + *error);

  const Assessment assessment = assess(outcome.tables.finals, thresholds_for(request.fail_below));
  if (!request.summary_path.empty()) {
    SummaryInput summary_input;
    summary_input.run = outcome.summary_run();
    summary_input.tables = &outcome.tables;
    summary_input.started = started;
    summary_input.ended = local_time_text("%Y-%m-%dT%H:%M:%S");
    summary_input.fail_below = request.fail_below;
    summary_input.assessment = &assessment;
    summary_input.views = request.views;
    const std::string error = replace_file(request.summary_path, summary_json(summary_input));
    if (!error.empty()) return fail("the summary could not be written: " + error);
    if (!request.quiet) std::printf("Summary written to %s\n", request.summary_path.c_str());
  }
  if (!request.quiet) {
    std::printf("Merged %d sequences from %zu files\n", merged.sequences, request.inputs.size());
    if (!merged.missing.empty()) std::printf("Partial merge: %s\n", merged.missing_text.c_str());
    for (const std::string& shard : merged.unfinished) std::printf("%s\n", shard.c_str());
    std::printf("Report written to %s\n", request.report_path.c_str());
  }
  RunFacts facts;
  facts.tests = static_cast<int>(merged.run.tests.size());
  facts.sequences = merged.sequences;
  facts.sequence_length = merged.run.sequence_length;
  facts.selection = selection_text(merged.run.selection);
  if (!request.html_path.empty()) {
    const SummaryRun run = outcome.summary_run();
    const HtmlInput html{&run, &outcome.tables, &assessment, facts, started,
                         local_time_text("%Y-%m-%dT%H:%M:%S"), request.views};
    const std::string error = replace_file(request.html_path, html_report(html));
    if (!error.empty()) return fail("the HTML report could not be written: " + error);
    if (!request.quiet) std::printf("HTML report written to %s\n", request.html_path.c_str());
  }
  print_verdict(assessment, facts, request.report_path.string(), request.quiet);
  const int answered = assessment.panel_missing.empty() ? 0 : kRefused;
  if (!request.fail_below) return answered;
  if (!request.quiet) std::fputs(verdict_line(assessment.worst, *request.fail_below).c_str(), stdout);
  return assessment.worst.failed ? kVerdictFail : answered;
}

}  // namespace zorvalin::cli
