// The HTML report (--html) of a run and of a merge, checked on the built runner: a well-formed,
// self-contained page (nothing fetched), the source's name escaped, and plots with one point per
// value they show. scripts/html_screenshot.sh renders it in a real browser for a person to look
// at.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "outputs/html_report.h"
#include "tests/cli/cli_fixture.h"

namespace zorvalin::cli {

using namespace outputs;
namespace {

using cli_test::read_text;

// Whether every element of `html` that opens is closed in order. The contents of <style> and
// <script> are text; <meta> and <!DOCTYPE> stand alone; "<x .../>" closes itself.
std::string unbalanced_tag(const std::string& html) {
  std::vector<std::string> open;
  for (std::size_t at = html.find('<'); at != std::string::npos; at = html.find('<', at + 1)) {
    if (html.compare(at, 2, "<!") == 0) continue;
    const std::size_t end = html.find('>', at);
    if (end == std::string::npos) return "unterminated tag at " + std::to_string(at);
    const bool closing = html[at + 1] == '/';
    const std::size_t name_start = at + (closing ? 2 : 1);
    const std::size_t name_end = html.find_first_of(" >/", name_start);
    const std::string name = html.substr(name_start, name_end - name_start);
    if (closing) {
      if (open.empty() || open.back() != name) return "</" + name + "> closes <" + (open.empty() ? "" : open.back()) + ">";
      open.pop_back();
    } else if (html[end - 1] != '/' && name != "meta") {
      open.push_back(name);
      if (name == "style" || name == "script") {   // their text may hold '<'
        at = html.find("</" + name + ">", end);
        if (at == std::string::npos) return "<" + name + "> not closed";
        --at;
      }
    }
  }
  return open.empty() ? "" : "<" + open.back() + "> not closed";
}

// The text of the first <svg> of class `cls`, and how many points it says it has.
std::string svg_of(const std::string& html, const std::string& cls, int& points) {
  const std::size_t at = html.find("<svg class=\"" + cls + "\" data-points=\"");
  if (at == std::string::npos) return {};
  points = std::stoi(html.substr(html.find("data-points=\"", at) + 13));
  return html.substr(at, html.find("</svg>", at) - at);
}

int count_of(const std::string& text, const std::string& what) {
  int n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST_F(CliRun, HtmlReportIsOneWellFormedPageWithAPointPerValue) {
  // A source file whose name needs escaping, of good bits: Serial m = 2, 4, 8 (two sub-tests
  // each) and Two-bit, 20 sequences of 64 kbit.
  const std::string source = path("bits <&\">.bin");
  {
    std::ofstream out(source, std::ios::binary);
    uint64_t x = 88172645463325252ull;
    for (int i = 0; i < 20 * 65536 / 64; ++i) {
      x ^= x << 13, x ^= x >> 7, x ^= x << 17;
      out.write(reinterpret_cast<const char*>(&x), sizeof x);
    }
  }
  const Invocation r = run_cli("-s '" + source + "' -n 64k -N 20 --only Serial,TwoBit -o " + path("r.txt") +
                               " --html " + path("r.html") + " --pvalues " + path("r.csv"));
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("HTML report written to " + path("r.html")), std::string::npos) << r.out;
  const std::string html = read_text(path("r.html"));
  ASSERT_EQ(html.rfind("<!DOCTYPE html>", 0), 0u);
  ASSERT_NE(unbalanced_tag("<p><b></p></b>"), "");   // the check itself
  EXPECT_EQ(unbalanced_tag(html), "");
  // Self-contained: nothing is fetched.
  for (const char* remote : {"http:", "https:", "src=", "href=", "@import", "url("})
    EXPECT_EQ(html.find(remote), std::string::npos) << remote;
  EXPECT_NE(html.find("bits &lt;&amp;&quot;&gt;.bin"), std::string::npos);
  EXPECT_EQ(html.find("bits <&"), std::string::npos);

  // Seven sub-tests, each with a KS and an AD value: 14 points by family and in the rank plot.
  int points = -1;
  const std::string rank = svg_of(html, "rank", points);
  EXPECT_EQ(points, 14);
  EXPECT_EQ(count_of(rank, "class=\"pt\""), 14);
  int family_points = 0;
  int families = 0;
  for (std::size_t at = html.find("<svg class=\"family\""); at != std::string::npos;
       at = html.find("<svg class=\"family\"", at + 1)) {
    const std::string svg = html.substr(at, html.find("</svg>", at) - at);
    family_points += count_of(svg, "class=\"pt\"");
    ++families;
  }
  EXPECT_EQ(families, 2);   // Serial, Two-bit
  EXPECT_EQ(family_points, 14);
  const std::string bars = svg_of(html, "histogram", points);
  EXPECT_EQ(count_of(bars, "class=\"bar\""), kHtmlHistogramBins);
  EXPECT_NE(html.find("140 first-level p-values"), std::string::npos);   // 7 sub-tests x 20

  // A merge of the run's p-value file writes the same page's verdict.
  const Invocation merge = run_cli("--merge " + path("r.csv") + " -o " + path("m.txt") + " --html " + path("m.html"));
  ASSERT_EQ(merge.status, 0) << merge.out;
  const std::string merged = read_text(path("m.html"));
  EXPECT_EQ(unbalanced_tag(merged), "");
  const auto verdict = [](const std::string& page) {
    const std::size_t at = page.find("<p class=\"verdict");
    return page.substr(at, page.find("</p>", at) - at);
  };
  EXPECT_EQ(verdict(merged), verdict(html));
}

TEST_F(CliRun, HtmlReportPathIsCheckedLikeEveryOutput) {
  const Invocation same = run_cli("-s " + bundled_generator("xoshiro") + " -n 64k -N 2 --only TwoBit -o " +
                                  path("x.txt") + " --html " + path("x.txt"));
  EXPECT_EQ(same.status, 2) << same.out;
  EXPECT_NE(same.out.find("HTML report"), std::string::npos) << same.out;
}

}  // namespace
}  // namespace zorvalin::cli
