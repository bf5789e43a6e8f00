#include "cli/verdict.h"

#include "engine/format.h"

namespace zorvalin::cli {
namespace {

// Keeps the lowest value seen; a fail marker (-1) is lower than any p-value.
void consider(Verdict& verdict, const std::string& subject, const char* measure, double pvalue) {
  if (verdict.judged && pvalue >= verdict.pvalue) return;
  verdict.judged = true;
  verdict.subject = subject;
  verdict.measure = pvalue < 0 ? "fail marker" : measure;
  verdict.pvalue = pvalue;
}

}  // namespace

Verdict judge(const FinalValues& finals, double threshold) {
  Verdict verdict;
  for (const FinalValues::Subtest& subtest : finals.subtests) {
    if (subtest.fail_marker) consider(verdict, subtest.label, "fail marker", -1);
    // One value (a run of one sequence) has no uniformity to judge, but the value itself is
    // evidence: a p-value of 0 fails at any threshold.
    if (subtest.valid == 1) consider(verdict, subtest.label, "single p-value", subtest.pv_min);
    if (subtest.valid < 2) continue;
    // With 2 or more values a KS or AD of -1 is an underflowed tail: the fail marker.
    consider(verdict, subtest.label, "KS p-value", subtest.ks);
    consider(verdict, subtest.label, "AD p-value", subtest.ad);
  }
  for (const FinalValues::PanelRow& row : finals.panel) {
    // "err" (-1) is a statistic the panel could not compute, not a property of the data.
    if (row.ks >= 0) consider(verdict, "panel " + row.name + " over the KS column", "p-value", row.ks);
    if (row.ad >= 0) consider(verdict, "panel " + row.name + " over the AD column", "p-value", row.ad);
  }
  verdict.failed = verdict.judged && verdict.pvalue < threshold;
  return verdict;
}

std::string verdict_line(const Verdict& verdict, double threshold) {
  if (!verdict.judged)
    return "Verdict: NONE: no sub-test gave a p-value to judge\n";
  const std::string value = verdict.pvalue < 0 ? std::string() : strprintf(" %.4g", verdict.pvalue);
  return strprintf("Verdict: %s (threshold %g): worst: %s, %s%s\n", verdict.failed ? "FAIL" : "PASS",
                   threshold, verdict.subject.c_str(), verdict.measure.c_str(), value.c_str());
}

}  // namespace zorvalin::cli
