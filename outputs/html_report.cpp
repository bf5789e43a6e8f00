/*
 * Builds one complete HTML page as a string, appending fragments from top to bottom: title and
 * verdict, views, run details, results table, then the plots and the statistics panel. html_report
 * sets that order, and the helpers in the anonymous namespace turn their inputs into markup
 * without keeping state between calls. The plots share Frame, which maps fractions of a plot area
 * to pixels, and small SVG helpers for lines, texts and points. Names and labels to be displayed
 * pass through html_escape, while the style sheet, the script and the CSS class names go in as
 * they are, so class names must agree between markup, style and script.
 */
#include "outputs/html_report.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <vector>

#include "core/version.h"
#include "engine/format.h"

namespace zorvalin::outputs {
namespace {

// The plots' log scale: p-values from 1e-10 (lower values, 0 and the fail marker sit on the
// floor) to 1.
constexpr double kLogFloor = -10.0;

// The returned letters are class names that kStyle defines. The switch has no default label, so a
// compiler that warns about unhandled enumerators can point here when a colour is added.
const char* colour_class(CellColour colour) {
  switch (colour) {
    case CellColour::red: return "r";
    case CellColour::orange: return "o";
    case CellColour::blue: return "b";
    case CellColour::none: break;
  }
  // An empty string means no colour class; results_table and panel test for it to leave the class
  // attribute out.
  return "";
}

std::string number(double value, const char* format = "%.4g") {
  char text[32];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

// A first-level p-value as the results table shows it, or nothing for "short", "fail" and the
// like.
bool parse_pvalue(const std::string& text, double& value) {
  if (text.empty()) return false;
  char* end = nullptr;
  value = std::strtod(text.c_str(), &end);
  // The whole text has to be a number: end still at the start means nothing was read, and a
  // character left over, as in "0.5x", rejects it. A NaN fails both range comparisons, and a
  // negative marker fails the first. The output may have been written even when the result is
  // false, so callers must check the result before using it.
  return end != text.c_str() && *end == '\0' && value >= 0.0 && value <= 1.0;
}

// Several selectors here are produced elsewhere: r, o and b by colour_class, grade-* by the
// verdict and the views, label and sortable by the tables. Renaming one here without its producer
// silently drops the styling.
const char* kStyle = R"(
body { font-family: sans-serif; margin: 1.5em; color: #222; max-width: 1400px; }
h1 { font-size: 1.4em; } h2 { font-size: 1.15em; margin-top: 1.6em; }
.verdict { font-size: 1.15em; font-weight: bold; padding: 0.5em 0.8em; border-radius: 4px; }
.grade-pass { background: #e3f4e1; } .grade-suspicious { background: #fff1d6; }
.grade-fail { background: #fbe0e0; } .grade-none { background: #eee; }
table { border-collapse: collapse; font-size: 0.85em; }
th, td { padding: 2px 8px; border-bottom: 1px solid #ddd; text-align: right; white-space: nowrap; }
th { background: #f2f2f2; cursor: default; } th.sortable { cursor: pointer; }
td.label, th.label { text-align: left; }
tbody.summary td { background: #fafafa; font-weight: bold; }
.r { color: #c00000; font-weight: bold; } .o { color: #d06000; } .b { color: #0030c0; }
.details td { text-align: left; border: none; } .details td:first-child { color: #666; }
.scroll { overflow-x: auto; max-width: 100%; }
.families { display: flex; flex-wrap: wrap; gap: 12px; }
.family { border: 1px solid #ddd; border-radius: 4px; padding: 4px; }
.family h3 { font-size: 0.9em; margin: 2px 4px; }
svg text { font-size: 10px; fill: #444; }
.legend span { margin-right: 1.2em; font-size: 0.85em; }
.ks { color: #0030c0; } .ad { color: #c000c0; }
)";

// Sorting of the sub-test rows by a click on a column's heading: numbers by value (texts that
// are not numbers after them), other columns by text.
const char* kScript = R"(
document.querySelectorAll('table.results th.sortable').forEach(function (th) {
  th.addEventListener('click', function () {
    var table = th.closest('table'), body = table.querySelector('tbody.rows');
    var column = Array.prototype.indexOf.call(th.parentNode.children, th);
    var down = th.getAttribute('data-order') !== 'up';
    th.setAttribute('data-order', down ? 'up' : 'down');
    var key = function (row) {
      var text = row.children[column].textContent.trim(), value = parseFloat(text);
      return isNaN(value) ? [1, text] : [0, value];
    };
    var rows = Array.prototype.slice.call(body.rows);
    rows.sort(function (a, b) {
      var x = key(a), y = key(b);
      var c = x[0] - y[0] || (x[1] < y[1] ? -1 : x[1] > y[1] ? 1 : 0);
      return down ? c : -c;
    });
    rows.forEach(function (row) { body.appendChild(row); });
  });
});
)";

// A plot area: `width` x `height` pixels with margins for the axes.
struct Frame {
  double width, height;
  double left = 42, right = 8, top = 8, bottom = 26;
  // Fractions 0 and 1 are the left and right ends of the plot area, not of the image. With a width
  // of 640 and the default margins, x(0) is 42 and x(1) is 632.
  double x(double fraction) const { return left + fraction * (width - left - right); }
  // SVG's y grows downwards, so the fraction is subtracted from the bottom edge to make larger
  // values appear higher. With a height of 320, y(0) is 294 and y(1) is 8.
  double y(double fraction) const { return height - bottom - fraction * (height - top - bottom); }
};

// Maps a p-value to its height on the log axis, as a fraction for Frame::y: 1 gives 1, 1e-4 gives
// (-4 + 10) / 10 = 0.6, and 1e-10 or less gives 0.
double log_fraction(double p) {
  // The test for p > 0 keeps negative markers away from log10, whose NaN would pass through
  // std::max and end up in the coordinates.
  const double l = p > 0 ? std::max(std::log10(p), kLogFloor) : kLogFloor;
  return (l - kLogFloor) / -kLogFloor;
}

// Opens the element but leaves it open: the caller must append the closing svg tag. The viewBox
// repeats the pixel size, so one drawing unit is one pixel and Frame's results can be used
// directly. The class is not escaped, so it has to be a plain name.
std::string svg_open(const Frame& f, const std::string& cls, int points) {
  return "<svg class=\"" + cls + "\" data-points=\"" + std::to_string(points) + "\" width=\"" +
         number(f.width, "%.0f") + "\" height=\"" + number(f.height, "%.0f") + "\" viewBox=\"0 0 " +
         number(f.width, "%.0f") + " " + number(f.height, "%.0f") + "\">\n";
}

std::string line(double x1, double y1, double x2, double y2, const char* stroke,
                 const char* dash = nullptr) {
  std::string s = "<line x1=\"" + number(x1, "%.1f") + "\" y1=\"" + number(y1, "%.1f") +
                  "\" x2=\"" + number(x2, "%.1f") + "\" y2=\"" + number(y2, "%.1f") +
                  "\" stroke=\"" + stroke + "\"";
  // A null dash leaves the attribute out, which gives a solid line; otherwise the text is an SVG
  // pattern of drawn and blank lengths, such as "4 3".
  if (dash) s += std::string(" stroke-dasharray=\"") + dash + "\"";
  return s + "/>\n";
}

// The default anchor makes the text end at x, which suits tick labels to the left of a vertical
// axis; labels centred under a plot pass "middle".
std::string text_at(double x, double y, const std::string& text, const char* anchor = "end") {
  return "<text x=\"" + number(x, "%.1f") + "\" y=\"" + number(y, "%.1f") + "\" text-anchor=\"" +
         anchor + "\">" + html_escape(text) + "</text>\n";
}

// A point of series `ks` (blue circle) or AD (magenta square), with its value as a tooltip.
std::string point(double x, double y, bool ks, const std::string& tip) {
  const std::string title = "<title>" + html_escape(tip) + "</title>";
  if (ks)
    return "<circle class=\"pt\" cx=\"" + number(x, "%.1f") + "\" cy=\"" + number(y, "%.1f") +
           "\" r=\"2.6\" fill=\"#0030c0\">" + title + "</circle>\n";
  // A rect is placed by its top left corner and a circle by its centre, so half of the 4.6 side is
  // taken off both coordinates to centre the square on the same point.
  return "<rect class=\"pt\" x=\"" + number(x - 2.3, "%.1f") + "\" y=\"" + number(y - 2.3, "%.1f") +
         "\" width=\"4.6\" height=\"4.6\" fill=\"#c000c0\">" + title + "</rect>\n";
}

// The log axis of p-values with the suspicious and failure thresholds drawn across.
std::string log_axis(const Frame& f, const Thresholds& thresholds) {
  std::string s = line(f.x(0), f.y(0), f.x(0), f.y(1), "#888");
  // Draws a tick at every second power of ten, from 1e0 at the top down to 1e-10 at the floor.
  for (int e = 0; e >= static_cast<int>(kLogFloor); e -= 2) {
    // This is log_fraction's formula applied to the exponent itself, so ticks and points share one
    // scale: e = -4 lands at 0.6, where a p-value of 1e-4 is drawn.
    const double y = f.y((e - kLogFloor) / -kLogFloor);
    s += line(f.x(0) - 3, y, f.x(0), y, "#888") + text_at(f.x(0) - 5, y + 3, "1e" + std::to_string(e));
  }
  // The thresholds go through the same mapping as the points, so a point below a dashed line has a
  // p-value below that threshold. The exception is the floor, where values under 1e-10 can no
  // longer be told apart.
  s += line(f.x(0), f.y(log_fraction(thresholds.suspicious)), f.x(1),
            f.y(log_fraction(thresholds.suspicious)), "#d06000", "4 3");
  s += line(f.x(0), f.y(log_fraction(thresholds.fail)), f.x(1), f.y(log_fraction(thresholds.fail)),
            "#c00000", "4 3");
  return s;
}

std::string details(const HtmlInput& in) {
  const SummaryRun& run = *in.run;
  std::string rows;
  // Appends one name and value pair to rows and escapes both, so the calls below can pass raw text
  // such as a source path.
  const auto row = [&](const std::string& name, const std::string& value) {
    rows += "<tr><td>" + html_escape(name) + "</td><td>" + html_escape(value) + "</td></tr>\n";
  };
  row("Source", run.source);
  row("Sequence length", std::to_string(run.sequence_length) + " bits (" +
                             bits_text(run.sequence_length) + ")");
  row("Sequences tested", std::to_string(run.tested) + " of " + std::to_string(run.requested) +
                              (run.stopped ? " (stopped)" : ""));
  // Rows that do not apply are left out rather than shown empty: the selection, the partial merge,
  // and one row for each skipped test.
  if (!in.facts.selection.empty()) row("Bit selection", in.facts.selection);
  if (run.partial) row("Partial merge", run.partial->text);
  for (const SkippedTest& skipped : run.skipped) row("Skipped", skipped.text);
  row("Tests", std::to_string(in.facts.tests));
  row("Started", in.started);
  row("Ended", in.ended);
  return "<table class=\"details\">\n" + rows + "</table>\n";
}

std::string results_table(const ResultTables& tables) {
  const TextTable& t = tables.results;
  const int sequence_columns = t.columns() - ResultTables::kFixedColumns;
  // Either all sequence columns are shown or none of them: with 50 sequences the table is
  // complete, with 51 it stops after the fixed columns. Headings and cells both run up to this
  // count, which the sorting script needs because it finds a cell by the index of its heading.
  const int shown = sequence_columns <= kHtmlMaxSequenceColumns ? t.columns()
                                                                : ResultTables::kFixedColumns;
  std::string s = "<div class=\"scroll\"><table class=\"results\">\n<thead><tr>";
  for (int c = 0; c < shown; ++c)
    s += std::string("<th class=\"sortable") + (c == 0 ? " label" : "") + "\">" +
         html_escape(t.column_label(c)) + "</th>";
  s += "</tr></thead>\n";
  const auto row = [&](int r) {
    std::string cells = "<tr>";
    for (int c = 0; c < shown; ++c) {
      const TableCell& cell = t.cell(r, c);
      std::string cls = colour_class(cell.colour);
      // The first column gets the label class for left alignment in addition to a colour class it
      // may already have, as in "r label".
      if (c == 0) cls = cls.empty() ? "label" : cls + " label";
      // The summary rows are named by their row labels (KS, AD, Bino) where the first cell is
      // free, as the window shows them.
      const std::string& text =
          c == 0 && r < ResultTables::kSummaryRows && cell.text.empty() ? t.row_label(r) : cell.text;
      cells += "<td" + (cls.empty() ? std::string() : " class=\"" + cls + "\"") + ">" +
               html_escape(text) + "</td>";
    }
    return cells + "</tr>\n";
  };
  // The smaller of the two counts keeps the first loop inside a table that has fewer rows than the
  // summary block.
  const int summary_rows = std::min(t.rows(), ResultTables::kSummaryRows);
  // Two table bodies separate the summary rows from the sub-tests. The script reorders just the
  // body with class rows, so the summary stays on top whatever column is clicked.
  s += "<tbody class=\"summary\">\n";
  for (int r = 0; r < summary_rows; ++r) s += row(r);
  s += "</tbody>\n<tbody class=\"rows\">\n";
  for (int r = summary_rows; r < t.rows(); ++r) s += row(r);
  s += "</tbody>\n</table></div>\n";
  if (shown < t.columns())
    s += "<p>The " + std::to_string(sequence_columns) +
         " sequence columns are left out here; the text report and the p-value file hold them.</p>\n";
  return s;
}

// The family of a sub-test: its label up to the first number that follows a blank or "_"
// ("Partition_2_4": "Partition", "Runs up 2_4": "Runs up", "RW2D_fix 3": "RW2D_fix"), or its
// first word when no number follows ("BlkGap GAP": "BlkGap").
std::string family_of(const std::string& label) {
  // Starts at 1 because the character before the digit is examined too. In "Partition_2_4" the
  // first match is the 2 at index 10, and the cut at index 9 drops the underscore as well.
  for (std::size_t i = 1; i < label.size(); ++i) {
    if ((label[i - 1] == ' ' || label[i - 1] == '_') && label[i] >= '0' && label[i] <= '9')
      return label.substr(0, i - 1);
  }
  // Without a blank, find returns npos and substr then gives the whole label.
  return label.substr(0, label.find(' '));
}

// Groups the sub-tests by family_of and draws one small log plot for each group, with KS and AD
// sharing an x position per sub-test. Labels of the same family are joined even when they are not
// adjacent in the report.
std::string family_plots(const FinalValues& finals, const Thresholds& thresholds) {
  // The map sorts its keys by name, so this list remembers the order in which families first
  // appear and sets the order of the plots.
  std::vector<std::string> order;
  std::map<std::string, std::vector<const FinalValues::Subtest*>> families;
  for (const FinalValues::Subtest& s : finals.subtests) {
    const std::string family = family_of(s.label);
    if (!families.count(family)) order.push_back(family);
    // The pointers refer into finals.subtests, which stays unchanged during this function; nothing
    // is copied.
    families[family].push_back(&s);
  }
  std::string out = "<div class=\"families\">\n";
  for (const std::string& family : order) {
    const auto& members = families[family];
    // The width grows by 6 pixels per sub-test within limits: up to 20 members give 200, 50 give
    // 380, and 90 or more give 620.
    const Frame f{std::clamp(80.0 + 6.0 * static_cast<double>(members.size()), 200.0, 620.0), 160};
    std::string points;
    int count = 0;
    for (std::size_t i = 0; i < members.size(); ++i) {
      const FinalValues::Subtest& s = *members[i];
      // Adding a half centres a point in its equal share of the axis: with 4 members the fractions
      // are 0.125, 0.375, 0.625 and 0.875, so no point touches the edges.
      const double x = f.x((static_cast<double>(i) + 0.5) / static_cast<double>(members.size()));
      for (const bool ks : {true, false}) {
        const double value = ks ? s.ks : s.ad;
        if (value < 0 && !s.fail_marker) continue;   // no value to plot; a "fail" sits on the floor
        // A negative value that gets here belongs to a sub-test with the fail marker. It is raised
        // to 0 to land on the floor, and its tooltip says "fail" instead of the number.
        points += point(x, f.y(log_fraction(std::max(value, 0.0))), ks,
                        s.label + (ks ? " KS " : " AD ") + (value < 0 ? "fail" : number(value)));
        ++count;
      }
    }
    // The points were collected first because the opening tag carries their count. They are
    // appended after the axis and the thresholds, since SVG paints later elements over earlier
    // ones.
    out += "<div class=\"family\"><h3>" + html_escape(family) + " (" +
           std::to_string(members.size()) + ")</h3>\n" + svg_open(f, "family", count) +
           log_axis(f, thresholds) + line(f.x(0), f.y(0), f.x(1), f.y(0), "#888") +
           text_at(f.x(0.5), f.height - 8, "sub-tests in report order", "middle") + points +
           "</svg></div>\n";
  }
  return out + "</div>\n";
}

// Counts the first-level p-values straight from the cells of the results table. Sequence columns
// that results_table leaves out for width are therefore still counted here.
std::string histogram(const ResultTables& tables) {
  const TextTable& t = tables.results;
  std::vector<long> bins(kHtmlHistogramBins, 0);
  long total = 0;
  // Skipping the summary rows and the fixed columns keeps second-level p-values and per-row
  // figures out of the count.
  for (int r = ResultTables::kSummaryRows; r < t.rows(); ++r) {
    for (int c = ResultTables::kFixedColumns; c < t.columns(); ++c) {
      double p;
      if (!parse_pvalue(t.text(r, c), p)) continue;
      // With 20 bins a p-value of 0.12 gives 2.4 and goes into bin 2. A p-value of exactly 1 would
      // give index 20, one past the end, so it is put into the last bin.
      ++bins[std::min(kHtmlHistogramBins - 1, static_cast<int>(p * kHtmlHistogramBins))];
      ++total;
    }
  }
  const Frame f{640, 220, 50, 20};
  const double expected = static_cast<double>(total) / kHtmlHistogramBins;
  // The top of the scale covers the tallest bar and keeps the expected line at two thirds of the
  // height or lower. The minimum of 1 avoids a division by zero when no p-value was found.
  const double top = std::max(1.0, std::max(expected * 1.5,
                                            static_cast<double>(*std::max_element(bins.begin(), bins.end()))));
  std::string s = svg_open(f, "histogram", kHtmlHistogramBins);
  s += line(f.x(0), f.y(0), f.x(1), f.y(0), "#888") + line(f.x(0), f.y(0), f.x(0), f.y(1), "#888");
  for (int b = 0; b < kHtmlHistogramBins; ++b) {
    const double x0 = f.x(static_cast<double>(b) / kHtmlHistogramBins);
    const double x1 = f.x(static_cast<double>(b + 1) / kHtmlHistogramBins);
    const double y = f.y(static_cast<double>(bins[static_cast<std::size_t>(b)]) / top);
    // The bar is inset by one pixel on both sides, which leaves a gap between neighbours: a bin
    // 28.5 pixels wide gets a bar of 26.5. The height is measured down from y to the baseline.
    s += "<rect class=\"bar\" x=\"" + number(x0 + 1, "%.1f") + "\" y=\"" + number(y, "%.1f") +
         "\" width=\"" + number(x1 - x0 - 2, "%.1f") + "\" height=\"" + number(f.y(0) - y, "%.1f") +
         "\" fill=\"#7a9cd6\"><title>" + number(static_cast<double>(b) / kHtmlHistogramBins, "%.2f") +
         "-" + number(static_cast<double>(b + 1) / kHtmlHistogramBins, "%.2f") + ": " +
         std::to_string(bins[static_cast<std::size_t>(b)]) + "</title></rect>\n";
  }
  for (int k = 0; k <= 4; ++k)
    s += text_at(f.x(k / 4.0), f.height - 10, number(k / 4.0, "%.2f"), "middle");
  s += text_at(f.x(0) - 4, f.y(1) + 8, std::to_string(static_cast<long>(top)));
  s += line(f.x(0), f.y(expected / top), f.x(1), f.y(expected / top), "#c00000", "5 3");
  s += "</svg>\n<p>" + std::to_string(total) +
       " first-level p-values in " + std::to_string(kHtmlHistogramBins) +
       " bins; the dashed line is the count a good source gives on average (" + number(expected, "%.1f") +
       " per bin). It should look flat.</p>\n";
  return s;
}

// Plots both series on a linear scale against their rank. Nothing is sorted here: the values are
// drawn in the order GraphSeries holds them, so the caption and the diagonal rely on that order
// being ascending.
std::string rank_plot(const ResultTables& tables) {
  const GraphSeries& g = tables.graph;
  const Frame f{640, 320};
  // Two points are drawn per index, one KS and one AD, hence twice the count.
  std::string s = svg_open(f, "rank", 2 * g.count());
  s += line(f.x(0), f.y(0), f.x(1), f.y(0), "#888") + line(f.x(0), f.y(0), f.x(0), f.y(1), "#888");
  s += line(f.x(0), f.y(0), f.x(1), f.y(1), "#000", "6 4");
  for (int k = 0; k <= 10; k += 2)
    s += text_at(f.x(0) - 4, f.y(k / 10.0) + 3, number(k / 10.0, "%.1f"));
  s += text_at(f.x(0.5), f.height - 8, "sub-tests, each series sorted by its p-values", "middle");
  for (int i = 0; i < g.count(); ++i) {
    // Rank i of n is placed at (i + 0.5) / n, about where the i-th smallest of n uniform values is
    // expected, which is why a good source follows the diagonal. An empty series skips the loop
    // and so the division.
    const double x = f.x((i + 0.5) / g.count());
    s += point(x, f.y(g.ks[static_cast<std::size_t>(i)]), true, "KS " + number(g.ks[static_cast<std::size_t>(i)]));
    s += point(x, f.y(g.ad[static_cast<std::size_t>(i)]), false, "AD " + number(g.ad[static_cast<std::size_t>(i)]));
  }
  return s + "</svg>\n";
}

// Renders the whole stat_tests table with its row labels as the first column. Its headings lack
// the sortable class, so the script leaves this table alone.
std::string panel(const ResultTables& tables) {
  const TextTable& t = tables.stat_tests;
  std::string s = "<table class=\"panel\">\n<thead><tr><th class=\"label\">Statistic</th>";
  for (int c = 0; c < t.columns(); ++c) s += "<th>" + html_escape(t.column_label(c)) + "</th>";
  s += "</tr></thead>\n<tbody>\n";
  for (int r = 0; r < t.rows(); ++r) {
    s += "<tr><td class=\"label\">" + html_escape(t.row_label(r)) + "</td>";
    for (int c = 0; c < t.columns(); ++c) {
      const TableCell& cell = t.cell(r, c);
      const std::string cls = colour_class(cell.colour);
      s += "<td" + (cls.empty() ? std::string() : " class=\"" + cls + "\"") + ">" +
           html_escape(cell.text) + "</td>";
    }
    s += "</tr>\n";
  }
  return s + "</tbody>\n</table>\n";
}

// The views' grades, under the run's verdict, each with its own page's name when it has one (in
// the same directory, by the run's naming; named, not linked: the page fetches nothing).
std::string views_paragraph(const std::vector<SummaryView>& views) {
  // Without views the page gets no paragraph at all, not an empty one.
  if (views.empty()) return {};
  std::string s = "<p class=\"views\">Views of the same words:";
  for (const SummaryView& v : views) {
    const std::string grade =
        shouted_grade(v.grade.empty() ? (v.not_tested.empty() ? "no verdict" : "not tested") : v.grade);
    const std::string cls = v.grade.empty() ? "none" : v.grade;
    // The first view is recognised by its address, so the loop has to iterate by reference; with
    // copies the comparison would not hold and the list would begin with a comma.
    s += std::string(&v == &views.front() ? " " : ", ") + "<span class=\"grade-" + cls + "\">" +
         html_escape(v.name + " (--take " + v.take + ") " + grade) + "</span>";
    if (!v.not_tested.empty()) s += " (" + html_escape(v.not_tested) + ")";
    else if (!v.html.empty())
      s += " (its page: " + html_escape(std::filesystem::path(v.html).filename().string()) + ")";
  }
  return s + "</p>\n";
}

}  // namespace

// Works through the text once, so the ampersands it inserts are not escaped again; text that is
// already escaped, however, would be escaped twice. Other bytes pass unchanged, which keeps UTF-8
// sequences whole for a page declared as UTF-8.
std::string html_escape(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string html_report(const HtmlInput& in) {
  // The run, tables and assessment pointers are dereferenced without a check, so the caller must
  // set all three and keep the objects alive during the call.
  const Assessment& a = *in.assessment;
  const std::string title = std::string(kProgramName) + " v" + kProgramVersion + ": " + in.run->source;
  std::string s = "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>" +
                  html_escape(title) + "</title>\n<style>" + kStyle + "</style>\n</head>\n<body>\n";
  s += "<h1>" + html_escape(title) + "</h1>\n";
  // The class name is put together from grade_name, so its results have to match the grade-*
  // selectors of kStyle for the verdict to be coloured.
  s += std::string("<p class=\"verdict grade-") + grade_name(a.grade) + "\">" +
       html_escape(headline(a, in.facts, false)) + "</p>\n";
  s += views_paragraph(in.views);
  s += details(in);
  s += "<h2>Results</h2>\n<p>Second-level p-values of every sub-test over the sequences (KS, AD, "
       "Bino), its smallest and largest first-level p-value, then the sequences. Click a "
       "heading to sort.</p>\n" +
       results_table(*in.tables);
  s += "<h2>Sub-tests by family</h2>\n<p class=\"legend\"><span class=\"ks\">&#9679; KS</span>"
       "<span class=\"ad\">&#9632; AD</span><span>dashed: " +
       html_escape(number(a.thresholds.suspicious)) + " (suspicious) and " +
       html_escape(number(a.thresholds.fail)) + " (failed)</span></p>\n" +
       family_plots(in.tables->finals, a.thresholds);
  s += "<h2>All first-level p-values</h2>\n" + histogram(*in.tables);
  s += "<h2>KS and AD p-values by rank</h2>\n<p>For a good source the points follow the "
       "diagonal.</p>\n" + rank_plot(*in.tables);
  s += "<h2>Statistical tests of the p-values</h2>\n" + panel(*in.tables);
  // The script runs as soon as it is parsed and looks up the headings at once, so it has to come
  // after the results table.
  s += std::string("<script>") + kScript + "</script>\n</body>\n</html>\n";
  return s;
}

}  // namespace zorvalin::outputs
