// The views' own runs (cli/views.h): each a run of this program whose verdict line comes
// back to the run that started it; and what the run says of them afterwards (its last line, its
// summary's "views", its HTML report).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "cli/views.h"
#include "outputs/json_summary.h"
#include "outputs/verdict.h"

namespace zorvalin::cli {

struct ViewResult {
  const View* view = nullptr;
  std::optional<outputs::Grade> grade = {};   // none when its run gave no verdict
  std::filesystem::path report = {}, summary = {}, html = {};
  int status = 0;                             // its run's exit status
  std::string not_tested = {};                // why it was not run; empty: it was
};

// Runs this program with `args` for `view`, whose run writes `report` and `summary` (and `html`
// when not empty); shows its verdict line indented unless `quiet`.
ViewResult run_view(const View& view, const std::vector<std::string>& args, const std::filesystem::path& report,
                    const std::filesystem::path& summary, const std::string& html, bool quiet);

// "Views: bit 0 FAIL (r_bit0.txt), low byte PASS (r_lowbyte.txt)\n".
std::string views_line(const std::vector<ViewResult>& results);
std::vector<outputs::SummaryView> summary_views(const std::vector<ViewResult>& results);
bool all_views_passed(const std::vector<ViewResult>& results);
bool any_view_failed(const std::vector<ViewResult>& results);

// A merge's views: for each view whose p-value files are there beside every shard's (or beside
// some, with `partial`), the merge of those files, by a quiet run of this program, into the
// view's report, summary and HTML page beside the merge's. A view that no shard has is left out;
// one that only some have is not merged, and says so.
struct MergeViewRequest {
  std::vector<std::string> inputs;
  std::filesystem::path report;
  std::string summary, html;
  std::optional<double> fail_below;
  bool partial = false, quiet = false;
};
std::vector<ViewResult> merge_views(const MergeViewRequest& request);

}  // namespace zorvalin::cli
