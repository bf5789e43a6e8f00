// The runner's report for people (--html FILE): one self-contained HTML page, with inline CSS,
// inline SVG and a few lines of inline script for sorting, so that it opens from a file without
// a network. It shows the verdict and the run's details, the results table with the window's
// columns and colours, per test family a plot of its sub-tests' second-level p-values, a
// histogram of all first-level p-values, the KS/AD rank plot of the window's Graph page and the
// seven-statistic panel.
#pragma once

#include <string>

#include "outputs/json_summary.h"
#include "outputs/verdict.h"
#include "engine/result_tables.h"

namespace zorvalin::outputs {

struct HtmlInput {
  const SummaryRun* run = nullptr;
  const ResultTables* tables = nullptr;
  const Assessment* assessment = nullptr;
  RunFacts facts;
  std::string started, ended;   // local times
  std::vector<SummaryView> views = {};   // the views tested beside the run: under its verdict
};

// The sequence columns of the results table are shown up to this many sequences; a larger run's
// table would be too wide to read (the report and the p-value file hold them).
inline constexpr int kHtmlMaxSequenceColumns = 50;
// The histogram's bins over [0, 1].
inline constexpr int kHtmlHistogramBins = 20;

std::string html_report(const HtmlInput& input);

// Text for an HTML element or attribute: & < > " ' as character references.
std::string html_escape(const std::string& text);

}  // namespace zorvalin::outputs
