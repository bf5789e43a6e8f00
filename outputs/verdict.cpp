/*
 * Judges the final values of a run and words the result. judge finds the single lowest value among
 * sub-tests and panel and holds it against one threshold, for verdict_line. assess grades each
 * sub-test and panel value against two thresholds, collects and sorts those outside, and calls
 * judge for the worst; headline and verdict_text then print that Assessment. A value of -1 is a
 * fail marker for a sub-test but an uncomputed statistic for the panel. The Assessment points into
 * the FinalValues it was made from, which must outlive it.
 */
#include "outputs/verdict.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>


#include "engine/format.h"

namespace zorvalin::outputs {
namespace {

// Keeps the lowest value seen; a fail marker (-1) is lower than any p-value.
void consider(Verdict& verdict, const std::string& subject, const char* measure, double pvalue) {
  // The first value is taken whatever it is. On a tie the earlier one stays, so among equal values
  // the order of the calls decides which is named.
  if (verdict.judged && pvalue >= verdict.pvalue) return;
  verdict.judged = true;
  verdict.subject = subject;
  verdict.measure = pvalue < 0 ? "fail marker" : measure;
  verdict.pvalue = pvalue;
}

// A figure of the list: the fail marker where a tail underflowed, "-" where it does not exist.
std::string figure(double value, bool exists) {
  if (!exists) return "-";
  return value < 0 ? "fail" : short_number(value);
}

// Terminal escape sequences for bold red, yellow and green, and the one that ends them.
constexpr const char* kRed = "\033[1;31m";
constexpr const char* kYellow = "\033[1;33m";
constexpr const char* kGreen = "\033[1;32m";
constexpr const char* kReset = "\033[0m";

// The reset follows directly after the text so that the colour does not run on into the rest of
// the line.
std::string painted(const std::string& text, const char* colour, bool enabled) {
  return enabled ? colour + text + kReset : text;
}

// For example "10 sequences of 1 Mbit" for 10 sequences of 1048576 bits, followed by the selection
// in brackets when there is one.
std::string sequences_text(const RunFacts& facts) {
  std::string text = strprintf("%d sequence%s of %s", facts.sequences, facts.sequences == 1 ? "" : "s",
                               bits_text(facts.sequence_length).c_str());
  if (!facts.selection.empty()) text += " (" + facts.selection + ")";
  return text;
}

std::string subtests_text(int count) { return strprintf("%d sub-test%s", count, count == 1 ? "" : "s"); }

}  // namespace

// Reduces a sub-test to its lowest evidence, by the same cases as judge: KS 0.3 with AD 0.02 gives
// 0.02, and a fail marker gives -1 whatever else is there. The result is empty when there is
// neither a marker nor a valid value.
std::optional<double> subtest_value(const FinalValues::Subtest& subtest) {
  std::optional<double> value;
  auto take = [&value](double p) { value = value ? std::min(*value, p) : p; };
  if (subtest.fail_marker) take(-1);
  // One value (a run of one sequence) has no uniformity to judge, but the value itself is
  // evidence: a p-value of 0 fails at any threshold.
  if (subtest.valid == 1) take(subtest.pv_min);
  // With 2 or more values a KS or AD of -1 is an underflowed tail: the fail marker.
  if (subtest.valid >= 2) {
    take(subtest.ks);
    take(subtest.ad);
  }
  return value;
}

// Zero, negative values and values from 0.001 up are printed with three significant digits.
// Smaller ones get a shortened exponent form: 0.0000763 is first 7.63e-05 and becomes 7.63e-5, and
// 0.0001 goes from 1.00e-04 to 1e-4.
std::string short_number(double value) {
  if (!(value > 0 && value < 1e-3)) return strprintf("%.3g", value);
  std::string mantissa = strprintf("%.2e", value);
  const std::size_t e = mantissa.find('e');
  // Reading the exponent as a number drops its padding zero, so "-05" becomes -5.
  int exponent = std::atoi(mantissa.c_str() + e + 1);
  mantissa.resize(e);
  while (mantissa.back() == '0') mantissa.pop_back();
  // The loop above stops at the decimal point, so zeros before it are not touched; a point left
  // bare, as in "1.", is removed here.
  if (mantissa.back() == '.') mantissa.pop_back();
  return mantissa + "e" + std::to_string(exponent);
}

// The maximum keeps the suspicious threshold from falling below the fail threshold. With a
// fail_below above kDefaultSuspiciousBelow the two are equal, and no value can be merely
// suspicious.
Thresholds thresholds_for(std::optional<double> fail_below) {
  if (!fail_below) return {};
  return {*fail_below, std::max(*fail_below, kDefaultSuspiciousBelow)};
}

Verdict judge(const FinalValues& finals, double threshold) {
  Verdict verdict;
  for (const FinalValues::Subtest& subtest : finals.subtests) {
    if (subtest.fail_marker) consider(verdict, subtest.label, "fail marker", -1);
    if (subtest.valid == 1) consider(verdict, subtest.label, "single p-value", subtest.pv_min);
    // KS and AD are considered only from two valid values up, so what they hold for fewer does not
    // enter the verdict.
    if (subtest.valid < 2) continue;
    consider(verdict, subtest.label, "KS p-value", subtest.ks);
    consider(verdict, subtest.label, "AD p-value", subtest.ad);
  }
  for (const FinalValues::PanelRow& row : finals.panel) {
    // "err" (-1) is a statistic the panel could not compute, not a property of the data.
    if (row.ks >= 0) consider(verdict, "panel " + row.name + " over the KS column", "p-value", row.ks);
    if (row.ad >= 0) consider(verdict, "panel " + row.name + " over the AD column", "p-value", row.ad);
  }
  // The comparison is strict: at a threshold of 0.001 a lowest value of exactly 0.001 passes. When
  // nothing was judged, failed stays false, so callers must look at judged first.
  verdict.failed = verdict.judged && verdict.pvalue < threshold;
  return verdict;
}

std::string verdict_line(const Verdict& verdict, double threshold) {
  // Has to come first, since a verdict without any value has failed == false and would otherwise
  // be printed as PASS.
  if (!verdict.judged)
    return "Verdict: NONE: no sub-test gave a p-value to judge\n";
  // A fail marker has no number to show; otherwise the leading space separates the value from the
  // measure.
  const std::string value = verdict.pvalue < 0 ? std::string() : strprintf(" %.4g", verdict.pvalue);
  return strprintf("Verdict: %s (threshold %g): worst: %s, %s%s\n", verdict.failed ? "FAIL" : "PASS",
                   threshold, verdict.subject.c_str(), verdict.measure.c_str(), value.c_str());
}

const char* grade_name(Grade grade) {
  // Without a default label a compiler can warn when a grade is added and not handled here.
  switch (grade) {
    case Grade::pass: return "pass";
    case Grade::suspicious: return "suspicious";
    case Grade::fail: return "fail";
    case Grade::none: break;
  }
  return "none";
}

std::string shouted_grade(const std::string& name) {
  std::string text = name;
  // The character is passed as unsigned char because toupper is undefined for negative values,
  // which a plain char can hold for non-ASCII bytes.
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::toupper(c); });
  return text;
}

Assessment assess(const FinalValues& finals, Thresholds thresholds) {
  Assessment a;
  a.thresholds = thresholds;
  for (const FinalValues::Subtest& subtest : finals.subtests) {
    const std::optional<double> value = subtest_value(subtest);
    // A sub-test without evidence is not counted in judged, so it does not appear in the totals of
    // the headline either.
    if (!value) continue;
    ++a.judged;
    if (*value >= thresholds.suspicious) continue;
    const bool failed = *value < thresholds.fail;
    // Each sub-test outside is counted once, as failed or as suspicious, so the two counts add up
    // to the size of a.outside.
    ++(failed ? a.failed : a.suspicious);
    // Stores the address of the element in finals.subtests, not a copy: the list is valid only
    // while that vector lives and is not changed.
    a.outside.push_back({&subtest, *value, failed});
  }
  // Worst first; among equal values (many 0s in a bad run) the smaller pv min, then the better of
  // KS and AD, then report order.
  std::stable_sort(a.outside.begin(), a.outside.end(), [](const OutsideSubtest& x, const OutsideSubtest& y) {
    if (x.value != y.value) return x.value < y.value;
    if (x.subtest->pv_min != y.subtest->pv_min) return x.subtest->pv_min < y.subtest->pv_min;
    return std::max(x.subtest->ks, x.subtest->ad) < std::max(y.subtest->ks, y.subtest->ad);
  });
  for (const FinalValues::PanelRow& row : finals.panel)
    for (const auto& [column, value] : {std::pair{"KS", row.ks}, std::pair{"AD", row.ad}}) {
      // A negative panel value is passed over, as in judge, and so cannot fail a run.
      if (value < 0 || value >= thresholds.suspicious) continue;
      const bool failed = value < thresholds.fail;
      a.panel_failed += failed;
      a.panel_outside.push_back({row.name, column, value, failed});
    }
  a.worst = judge(finals, thresholds.fail);
  a.panel_missing = finals.panel_missing;
  // The order matters. Without evidence all counts are 0 and the last branch would give a pass, so
  // none is tested first; fail comes before suspicious because failed values are in the outside
  // lists too. A panel value alone is enough for either grade.
  if (!a.worst.judged)
    a.grade = Grade::none;
  else if (a.failed > 0 || a.panel_failed > 0)
    a.grade = Grade::fail;
  else if (!a.outside.empty() || !a.panel_outside.empty())
    a.grade = Grade::suspicious;
  else
    a.grade = Grade::pass;
  return a;
}

// Units step by 1024: 1536 bits give "1.5 kbit" and 1048576 bits give "1 Mbit". Exact multiples
// are printed as whole numbers, others rounded to four significant digits.
std::string bits_text(uint64_t bits) {
  static constexpr const char* kUnits[] = {"kbit", "Mbit", "Gbit", "Tbit", "Pbit"};
  if (bits < 1024) return strprintf("%llu bit%s", static_cast<unsigned long long>(bits), bits == 1 ? "" : "s");
  int unit = 0;
  // The scale belongs to the current unit and grows with it. The bound of 4 keeps the index within
  // the table and the scale at no more than 2^50, so the product in the loop does not overflow.
  uint64_t scale = 1024;
  while (unit < 4 && bits >= scale * 1024) scale *= 1024, ++unit;
  if (bits % scale == 0) return strprintf("%llu %s", static_cast<unsigned long long>(bits / scale), kUnits[unit]);
  return strprintf("%.4g %s", static_cast<double>(bits) / static_cast<double>(scale), kUnits[unit]);
}

namespace {

std::string graded_headline(const Assessment& a, const RunFacts& facts, bool colour) {
  const std::string fail = short_number(a.thresholds.fail);
  const std::string suspicious = short_number(a.thresholds.suspicious);
  const std::string over = "over " + sequences_text(facts);
  const std::string tests = strprintf("(%d test%s)", facts.tests, facts.tests == 1 ? "" : "s");
  std::string panel;
  if (!a.panel_outside.empty()) {
    // panel_outside holds failed and suspicious values together. With 3 entries of which 1 failed,
    // the text names 1 value below the fail threshold and 2 below the suspicious one.
    const int panel_suspicious = static_cast<int>(a.panel_outside.size()) - a.panel_failed;
    if (a.panel_failed > 0) panel += strprintf("%d panel value%s below %s", a.panel_failed,
                                               a.panel_failed == 1 ? "" : "s", fail.c_str());
    if (panel_suspicious > 0)
      panel += strprintf("%s%d panel value%s below %s", panel.empty() ? "" : ", ", panel_suspicious,
                         panel_suspicious == 1 ? "" : "s", suspicious.c_str());
  }
  switch (a.grade) {
    case Grade::none:
      return painted("NONE", kYellow, colour) + ": no sub-test gave a p-value to judge, " + over;
    case Grade::pass:
      return painted("PASS", kGreen, colour) + ": all " + subtests_text(a.judged) + " " + tests +
             " uniform at " + suspicious + " " + over;
    // In this grade no sub-test failed, which is what lets the text say "none below". If no
    // sub-test is suspicious either, the panel alone caused the grade, and the sub-tests are
    // reported as uniform.
    case Grade::suspicious: {
      std::string text = painted("SUSPICIOUS", kYellow, colour) + ": ";
      if (a.suspicious > 0)
        text += strprintf("%d of %s %s below %s, none below %s", a.suspicious,
                          subtests_text(a.judged).c_str(), tests.c_str(), suspicious.c_str(), fail.c_str());
      else
        text += "all " + subtests_text(a.judged) + " " + tests + " uniform at " + suspicious;
      if (!panel.empty()) text += "; " + panel;
      return text + ", " + over + " (test again on new data)";
    }
    // A fail may come from the panel alone, so the sub-tests are described by what they show
    // themselves: failed, merely suspicious, or all uniform.
    case Grade::fail: {
      std::string text = painted("FAIL", kRed, colour) + ": ";
      if (a.failed > 0) {
        text += strprintf("%d of %s %s below %s", a.failed, subtests_text(a.judged).c_str(), tests.c_str(),
                          fail.c_str());
        // "More" holds because the failed sub-tests are not part of a.suspicious.
        if (a.suspicious > 0) text += strprintf(", %d more below %s", a.suspicious, suspicious.c_str());
      } else if (a.suspicious > 0) {
        text += strprintf("%d of %s %s below %s", a.suspicious, subtests_text(a.judged).c_str(),
                          tests.c_str(), suspicious.c_str());
      } else {
        text += "all " + subtests_text(a.judged) + " " + tests + " uniform at " + suspicious;
      }
      if (!panel.empty()) text += "; " + panel;
      return text + ", " + over;
    }
  }
  // Reached only by a value that is none of the enumerators.
  return {};
}

}  // namespace

std::string headline(const Assessment& a, const RunFacts& facts, bool colour) {
  std::string text = graded_headline(a, facts, colour);
  // A missing panel is added after any grade and does not change it, so a PASS can also be
  // INCOMPLETE.
  if (!a.panel_missing.empty())
    text += "; " + painted("INCOMPLETE", kYellow, colour) +
            ": the seven-statistic panel is left out (" + a.panel_missing + ")";
  return text;
}

std::string verdict_text(const Assessment& a, const RunFacts& facts, const std::string& report, bool colour,
                         int max_listed) {
  std::string text = headline(a, facts, colour) + "\n";
  if (!a.outside.empty()) {
    // Starts at the length of the heading "sub-test" and grows to the longest label among the rows
    // that are printed; labels beyond max_listed do not widen the table.
    std::size_t width = 8;
    const int listed = std::min<int>(max_listed, static_cast<int>(a.outside.size()));
    for (int i = 0; i < listed; ++i) width = std::max(width, a.outside[i].subtest->label.size());
    const int w = static_cast<int>(width);
    text += strprintf("  %-*s  %-9s  %-9s  %-9s  pv max\n", w, "sub-test", "KS", "AD", "pv min");
    for (int i = 0; i < listed; ++i) {
      const OutsideSubtest& o = a.outside[i];
      const FinalValues::Subtest& s = *o.subtest;
      // With fewer than 2 valid values there is no KS or AD; the report shows "fail" there when
      // the values were the fail marker, and so does this list.
      const bool uniformity = s.valid >= 2 || s.fail_marker;
      // Without two valid values both figures are set to -1, which figure prints as "fail" if the
      // marker is set and as "-" otherwise.
      const double ks = s.valid >= 2 ? s.ks : -1, ad = s.valid >= 2 ? s.ad : -1;
      std::string line = strprintf("  %-*s  %-9s  %-9s  %-9s  %-9s", w, s.label.c_str(),
                                   figure(ks, uniformity).c_str(), figure(ad, uniformity).c_str(),
                                   figure(s.pv_min, s.valid > 0).c_str(), figure(s.pv_max, s.valid > 0).c_str());
      // The column before is padded so that this word lines up between rows; where it is absent,
      // the trailing spaces are stripped next.
      if (s.fail_marker) line += "  fail";
      while (!line.empty() && line.back() == ' ') line.pop_back();
      // Coloured only after padding and trimming, because the escape codes would otherwise count
      // towards the column widths.
      text += painted(line, o.failed ? kRed : kYellow, colour) + "\n";
    }
    if (static_cast<int>(a.outside.size()) > listed)
      text += strprintf("  ... and %d more (see %s)\n", static_cast<int>(a.outside.size()) - listed,
                        report.c_str());
  }
  // One line per column of the panel: "panel, KS column: CM 7.63e-6, SW 0".
  for (const char* column : {"KS", "AD"}) {
    // Built afresh for each column and printed only if it has an entry. Panel values are all
    // shown, since max_listed applies to sub-tests only.
    std::string line;
    for (const OutsidePanelValue& p : a.panel_outside)
      if (p.column == column)
        line += (line.empty() ? "" : ", ") + p.statistic + " " + short_number(p.value);
    if (!line.empty()) text += strprintf("  panel, %s column: ", column) + line + "\n";
  }
  return text;
}

}  // namespace zorvalin::outputs
