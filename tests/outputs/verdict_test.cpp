#include "outputs/verdict.h"


#include <gtest/gtest.h>

#include "engine/format.h"

namespace zorvalin::outputs {
namespace {

FinalValues::Subtest subtest(const char* label, double ks, double ad, int valid, double pv_min = 0.5) {
  FinalValues::Subtest s;
  s.label = label;
  s.ks = ks;
  s.ad = ad;
  s.valid = valid;
  s.pv_min = pv_min;
  s.pv_max = 0.9;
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

// Every grade's headline, and the thresholds --fail-below gives.
TEST(Verdict, HeadlinesSayWhatFailedAndOverWhat) {
  const RunFacts facts{3, 20, 1 << 20, {}};
  struct Case {
    const char* what;
    std::vector<FinalValues::Subtest> subtests;
    std::vector<FinalValues::PanelRow> panel;
    std::optional<double> fail_below;
    const char* headline;
  };
  const Case cases[] = {
      {"pass", {subtest("A", 0.5, 0.2, 20), subtest("B", 0.3, 0.0002, 20)}, {}, std::nullopt,
       "PASS: all 2 sub-tests (3 tests) uniform at 1e-4 over 20 sequences of 1 Mbit"},
      {"suspicious", {subtest("A", 0.5, 0.2, 20), subtest("B", 0.3, 2e-5, 20)}, {}, std::nullopt,
       "SUSPICIOUS: 1 of 2 sub-tests (3 tests) below 1e-4, none below 1e-6, over 20 sequences of 1 Mbit "
       "(test again on new data)"},
      {"fail", {subtest("A", 1e-7, 0.2, 20), subtest("B", 0.3, 2e-5, 20), subtest("C", 0.5, 0.5, 20)}, {},
       std::nullopt,
       "FAIL: 1 of 3 sub-tests (3 tests) below 1e-6, 1 more below 1e-4, over 20 sequences of 1 Mbit"},
      {"the panel alone fails", {subtest("A", 0.5, 0.2, 20)}, {{"CM", 0.3, 1e-8}, {"SW", 3e-5, 0.5}},
       std::nullopt,
       "FAIL: all 1 sub-test (3 tests) uniform at 1e-4; 1 panel value below 1e-6, 1 panel value below "
       "1e-4, over 20 sequences of 1 Mbit"},
      {"--fail-below moves the failure threshold", {subtest("A", 1e-7, 0.2, 20)}, {}, 1e-9,
       "SUSPICIOUS: 1 of 1 sub-test (3 tests) below 1e-4, none below 1e-9, over 20 sequences of 1 Mbit "
       "(test again on new data)"},
      {"a loose --fail-below has no suspicious band", {subtest("A", 0.005, 0.2, 20)}, {}, 0.01,
       "FAIL: 1 of 1 sub-test (3 tests) below 0.01, over 20 sequences of 1 Mbit"},
      {"nothing to judge", {subtest("A", -1, -1, 0)}, {}, std::nullopt,
       "NONE: no sub-test gave a p-value to judge, over 20 sequences of 1 Mbit"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const FinalValues finals{c.subtests, c.panel};
    const Assessment a = assess(finals, thresholds_for(c.fail_below));
    EXPECT_EQ(headline(a, facts, false), c.headline);
    // The grade agrees with the --fail-below line at the same threshold.
    EXPECT_EQ(a.grade == Grade::fail, a.worst.failed);
  }
}

// The list: worst first (the fail marker before any p-value, ties in report order), at most
// max_listed rows, then how many more and where they are; the panel's values outside on one line.
TEST(Verdict, TheListIsWorstFirstAndCut) {
  FinalValues finals;
  for (int i = 0; i < 20; ++i)
    finals.subtests.push_back(subtest(strprintf("T%02d", i).c_str(), 0.5, (i % 5 + 1) * 1e-5, 20));
  finals.subtests.push_back(subtest("Fine", 0.5, 0.5, 20));
  finals.subtests.push_back(subtest("Marked", 0.5, 0.5, 20));
  finals.subtests.back().fail_marker = true;
  finals.panel = {{"KS", 0.5, 0.5}, {"AD", 5e-7, 0.3}};
  const Assessment a = assess(finals, {});
  EXPECT_EQ(a.judged, 22);
  EXPECT_EQ(a.failed, 1);
  EXPECT_EQ(a.suspicious, 20);
  ASSERT_EQ(a.outside.size(), 21u);
  EXPECT_EQ(a.outside[0].subtest->label, "Marked");
  EXPECT_EQ(a.outside[1].subtest->label, "T00");
  EXPECT_EQ(a.outside[2].subtest->label, "T05");
  // Equal values: the smaller pv min is worse.
  finals.subtests[15].pv_min = 1e-9;
  EXPECT_EQ(assess(finals, {}).outside[1].subtest->label, "T15");
  finals.subtests[15].pv_min = 0.5;
  for (std::size_t i = 1; i < a.outside.size(); ++i) EXPECT_LE(a.outside[i - 1].value, a.outside[i].value);

  const std::string text = verdict_text(a, {5, 20, 1 << 18, {}}, "r.txt", false, 15);
  std::vector<std::string> lines;
  for (std::size_t at = 0, end; at < text.size(); at = end + 1) {
    end = text.find('\n', at);
    lines.push_back(text.substr(at, end - at));
  }
  ASSERT_EQ(lines.size(), 1u + 1 + 15 + 1 + 1);
  EXPECT_EQ(lines[0].rfind("FAIL: 1 of 22 sub-tests (5 tests) below 1e-6, 20 more below 1e-4; 1 panel value "
                           "below 1e-6, over 20 sequences of 256 kbit", 0), 0u);
  EXPECT_EQ(lines[1], "  sub-test  KS         AD         pv min     pv max");
  EXPECT_EQ(lines[2], "  Marked    0.5        0.5        0.5        0.9        fail");
  EXPECT_EQ(lines[3], "  T00       0.5        1e-5       0.5        0.9");
  EXPECT_EQ(lines[17], "  ... and 6 more (see r.txt)");
  EXPECT_EQ(lines[18], "  panel, KS column: AD 5e-7");
}

TEST(Verdict, BitsAreCountedWithBinaryPrefixes) {
  const std::pair<uint64_t, const char*> cases[] = {
      {1, "1 bit"}, {1000, "1000 bits"}, {1024, "1 kbit"}, {256 << 10, "256 kbit"}, {1 << 20, "1 Mbit"},
      {20ull << 20, "20 Mbit"}, {3ull << 39, "1.5 Tbit"}, {1ull << 40, "1 Tbit"}, {1500000, "1.431 Mbit"}};
  for (const auto& [bits, text] : cases) EXPECT_EQ(bits_text(bits), text) << bits;
}

// Colours go to a terminal only, and never when NO_COLOR is set to something.
TEST(Verdict, APaintedHeadlineColoursItsGrade) {
  const FinalValues finals{{subtest("A", 1e-9, 0.2, 20)}, {}};
  const std::string painted = headline(assess(finals, {}), {1, 20, 1 << 20, {}}, true);
  EXPECT_EQ(painted.rfind("\033[1;31mFAIL\033[0m: ", 0), 0u) << painted;
}

}  // namespace
}  // namespace zorvalin::outputs
