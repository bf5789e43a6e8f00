/*
 * Runs each view as a child process of this same executable and gathers the outcomes as ViewResult
 * records, which the remaining functions turn into a line, summary entries or a pass/fail answer.
 * The grade is read from the JSON summary the child writes, not from its output or exit status. A
 * view that was not tested carries a reason and no grade, so it counts neither as passed nor as
 * failed.
 */
#include "cli/view_runs.h"

#include <algorithm>
#include <cstdio>
#include <sstream>

#include "platform/child_process.h"

namespace zorvalin::cli {

namespace fs = std::filesystem;

ViewResult run_view(const View& view, const std::vector<std::string>& args, const fs::path& report,
                    const fs::path& summary, const std::string& html, bool quiet) {
  // Text still in the buffer would otherwise appear only after the child has run.
  std::fflush(stdout);
  std::string error, output;
  const int status = platform::run_and_wait(platform::own_executable(), args, error, &output);
  // A negative status means that no child ran; it is kept in the result for the caller.
  if (status < 0) std::fprintf(stderr, "zorvalin-cli: the %s view's run could not start: %s\n", view.name, error.c_str());
  if (!quiet) {
    // Of the view's output, its verdict's headline (and --resolve's line) under the view's name.
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);)
      for (const char* start : {"PASS: ", "SUSPICIOUS: ", "FAIL: ", "NONE: ", "Resolved:"})
        if (line.starts_with(start)) std::printf("  %s\n", line.c_str());
  }
  // The values follow the field order of ViewResult; the empty last one marks the view as tested.
  return {&view, summary_facts(summary).grade, report, summary, html, status, {}};
}

std::string views_line(const std::vector<ViewResult>& results) {
  std::string line = "Views:";
  for (const ViewResult& r : results) {
    // The first element is recognised by its address, so the loop must go by reference, not by
    // copy.
    line += std::string(&r == &results.front() ? " " : ", ") + r.view->name + " ";
    if (!r.not_tested.empty()) {
      line += "not tested (" + r.not_tested + ")";
      continue;
    }
    line += (r.grade ? outputs::shouted_grade(outputs::grade_name(*r.grade)) : "no verdict") + " (" +
            r.report.string() + ")";
  }
  return line + "\n";
}

// An untested view gets empty summary and HTML paths, so the entry names no files for it.
std::vector<outputs::SummaryView> summary_views(const std::vector<ViewResult>& results) {
  std::vector<outputs::SummaryView> views;
  for (const ViewResult& r : results)
    views.push_back({r.view->name, r.view->take, r.grade ? outputs::grade_name(*r.grade) : "",
                     r.not_tested.empty() ? r.summary.string() : "", r.not_tested,
                     r.not_tested.empty() ? r.html.string() : ""});
  return views;
}

// Suspicious and ungraded views both make this false without making any_view_failed true. An empty
// list counts as passed.
bool all_views_passed(const std::vector<ViewResult>& results) {
  return std::all_of(results.begin(), results.end(),
                     [](const ViewResult& r) { return r.grade == outputs::Grade::pass; });
}

bool any_view_failed(const std::vector<ViewResult>& results) {
  return std::any_of(results.begin(), results.end(),
                     [](const ViewResult& r) { return r.grade == outputs::Grade::fail; });
}

std::vector<ViewResult> merge_views(const MergeViewRequest& request) {
  std::vector<ViewResult> results;
  for (const View& view : default_views()) {
    std::vector<std::string> present;
    for (const std::string& input : request.inputs) {
      std::error_code ignored;
      // The error_code overload keeps a path that cannot be examined from throwing; it counts as
      // absent.
      if (const fs::path file = view_path(input, view); fs::exists(file, ignored)) present.push_back(file.string());
    }
    if (present.empty()) continue;
    ViewResult result{&view};
    // The linear view is tested whole by shard 0: its one file is the whole view.
    const bool whole = view.linear_complexity && present.size() == 1;
    // With 4 shards and 3 files, an ordinary view is recorded as not tested unless partial is set,
    // and the loop goes on to the next view. A linear view with a single file is merged
    // regardless.
    if (!whole && present.size() < request.inputs.size() && !request.partial) {
      result.not_tested = std::to_string(present.size()) + " of the " + std::to_string(request.inputs.size()) +
                          " shards have its p-value file; --partial merges those";
      results.push_back(result);
      continue;
    }
    const fs::path report = view_path(request.report, view);
    const fs::path summary = suffixed_summary_path(request.summary, report, view.suffix);
    const std::string html = request.html.empty() ? std::string() : view_path(request.html, view).string();
    std::vector<std::string> args = {"--merge"};
    args.insert(args.end(), present.begin(), present.end());
    args.insert(args.end(), {"-o", report.string(), "--summary", summary.string(), "--quiet"});
    if (!html.empty()) args.insert(args.end(), {"--html", html});
    if (request.fail_below) {
      char text[32];
      // 17 significant digits carry a double through text unchanged, so the child judges by
      // exactly the same threshold.
      std::snprintf(text, sizeof text, "%.17g", *request.fail_below);
      args.insert(args.end(), {"--fail-below", text});
    }
    if (request.partial) args.push_back("--partial");
    if (!request.quiet) std::printf("View %s of each 32-bit word (--take %s), merged from %zu files:\n", view.name,
                                    view.take, present.size());
    results.push_back(run_view(view, args, report, summary, html, request.quiet));
  }
  return results;
}

}  // namespace zorvalin::cli
