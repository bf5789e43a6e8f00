#include "cli/verdict.h"

#include <gtest/gtest.h>

namespace zorvalin::cli {
namespace {

FinalValues::Subtest subtest(const char* label, double ks, double ad, int valid, double pv_min = 0.5) {
  FinalValues::Subtest s;
  s.label = label;
  s.ks = ks;
  s.ad = ad;
  s.valid = valid;
  s.pv_min = pv_min;
  return s;
}

TEST(Verdict, TheLowestValueDecidesAndAFailMarkerIsLowest) {
  FinalValues finals;
  finals.subtests = {subtest("Weight 4", 0.5, 0.6, 20),
                     subtest("Serial 8_1", 0.003, 0.00005, 20),
                     subtest("Serial 8_2", -1, -1, 1),   // one value, 0.5: no uniformity to judge
                     subtest("Runs", 0.2, 0.3, 20)};
  finals.panel = {{"KS", 0.4, -1}, {"SL", 0.01, 0.2}};   // "err" is not judged

  Verdict v = judge(finals, 1e-4);
  EXPECT_TRUE(v.failed);
  EXPECT_EQ(v.subject, "Serial 8_1");
  EXPECT_EQ(v.measure, "AD p-value");
  EXPECT_EQ(verdict_line(v, 1e-4),
            "Verdict: FAIL (threshold 0.0001): worst: Serial 8_1, AD p-value 5e-05\n");
  EXPECT_FALSE(judge(finals, 1e-5).failed);

  finals.subtests[0].ad = -1;   // an underflowed tail with 20 values
  v = judge(finals, 1e-9);
  EXPECT_TRUE(v.failed);
  EXPECT_EQ(v.subject, "Weight 4");
  EXPECT_EQ(v.measure, "fail marker");

  finals.subtests[0].ad = 0.6;
  finals.subtests[3].fail_marker = true;
  v = judge(finals, 1e-9);
  EXPECT_TRUE(v.failed);
  EXPECT_EQ(verdict_line(v, 1e-9), "Verdict: FAIL (threshold 1e-09): worst: Runs, fail marker\n");
}

TEST(Verdict, PanelValuesCountAndNothingToJudgeIsNoFailure) {
  FinalValues finals;
  finals.subtests = {subtest("Weight 4", 0.5, 0.6, 20)};
  finals.panel = {{"CM", 0.3, 0.00001}};
  const Verdict v = judge(finals, 1e-4);
  EXPECT_TRUE(v.failed);
  EXPECT_EQ(v.subject, "panel CM over the AD column");

  const FinalValues empty{{subtest("Weight 4", -1, -1, 0)}, {}};
  const Verdict none = judge(empty, 1e-4);
  EXPECT_FALSE(none.judged);
  EXPECT_FALSE(none.failed);
  EXPECT_EQ(verdict_line(none, 1e-4).rfind("Verdict: NONE", 0), 0u);
}

// A run of one sequence: each sub-test's single p-value is judged as it is (a p-value of 0 from a
// failing source fails at any threshold).
TEST(Verdict, ASingleSequenceIsJudgedByItsPvalues) {
  FinalValues finals;
  finals.subtests = {subtest("Weight 4", -1, -1, 1, 0.3), subtest("Cusum 1", -1, -1, 1, 0.0)};
  const Verdict v = judge(finals, 1e-4);
  EXPECT_TRUE(v.failed);
  EXPECT_EQ(verdict_line(v, 1e-4), "Verdict: FAIL (threshold 0.0001): worst: Cusum 1, single p-value 0\n");
  finals.subtests[1].pv_min = 0.02;
  EXPECT_FALSE(judge(finals, 1e-4).failed);
}

}  // namespace
}  // namespace zorvalin::cli
