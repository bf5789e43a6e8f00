// The runner's verdict. Every run and merge ends with a short assessment on standard output: one
// line that says PASS, SUSPICIOUS or FAIL, the sub-tests below the thresholds worst first, and
// the seven-statistic panel's values below them.
//
// What is judged: a sub-test's final KS and AD p-values (with 2 or more valid p-values), its
// single p-value (a run of one sequence), and the "fail" marker (a p-value or KS/AD whose tail
// underflowed, lower than any p-value); the panel's values over the KS and the AD column ("err"
// is not a property of the data and is not judged). A sub-test's value is the lowest of these.
//
// Thresholds are fixed, not adjusted for the number of sub-tests: a value below 1e-6 fails, one
// below 1e-4 is suspicious ("test again on new data"). A fixed rule lets runs with different
// selections be compared, and the false-alarm rate stays small at battery size: each of the
// ~2m values of m sub-tests falls below 1e-6 with probability 1e-6, so a good source fails a
// battery of 500 sub-tests about once in 1000 runs and is suspicious in about one run in ten.
// --fail-below P sets the failure threshold to P (suspicious stays below max(P, 1e-4)) and
// makes a failure the exit status 3.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/result_tables.h"

namespace zorvalin::outputs {

inline constexpr double kDefaultFailBelow = 1e-6;
inline constexpr double kDefaultSuspiciousBelow = 1e-4;

struct Thresholds {
  double fail = kDefaultFailBelow;
  double suspicious = kDefaultSuspiciousBelow;
};

// The defaults, or --fail-below P's failure threshold with the suspicious band below
// max(P, 1e-4).
Thresholds thresholds_for(std::optional<double> fail_below);

// The lowest value of a run and what holds it (the --fail-below line).
struct Verdict {
  bool judged = false;    // some value could be judged
  bool failed = false;
  std::string subject;    // what holds the lowest value: a sub-test's label or a panel row
  std::string measure;    // which value: "KS p-value", "AD p-value", "fail marker"
  double pvalue = 0;      // that value; -1 for a "fail" marker
};

Verdict judge(const FinalValues& finals, double threshold);

// A sub-test's value: the lowest of what can be judged (-1 for the fail marker), or none.
std::optional<double> subtest_value(const FinalValues::Subtest& subtest);

// A p-value in a few characters: three significant digits, and below 0.001 the exponent form
// without padding ("1e-4", "2.5e-7"), which reads more easily than "0.0001" or "1e-06".
std::string short_number(double value);

// One line for standard output, e.g.
// "Verdict: FAIL (threshold 0.0001): worst: Serial 16_1, KS p-value 1.2e-07".
std::string verdict_line(const Verdict& verdict, double threshold);

enum class Grade { none, pass, suspicious, fail };
const char* grade_name(Grade grade);   // "none", "pass", "suspicious", "fail"
// A grade's name in capitals, as the verdict's headline shows it: "pass" -> "PASS".
std::string shouted_grade(const std::string& name);

// A sub-test below the suspicious threshold: its figures as the report shows them and its value
// (the lowest of KS, AD, a single p-value; -1 for the fail marker).
struct OutsideSubtest {
  const FinalValues::Subtest* subtest;
  double value;
  bool failed;
};

// A panel value below the suspicious threshold: "AD over the KS column".
struct OutsidePanelValue {
  std::string statistic;
  std::string column;   // "KS" or "AD"
  double value;
  bool failed;
};

struct Assessment {
  Thresholds thresholds;
  Grade grade = Grade::none;
  int judged = 0;                 // sub-tests with a value to judge
  int failed = 0;                 // sub-tests below the failure threshold
  int suspicious = 0;             // sub-tests between the thresholds
  int panel_failed = 0;
  std::vector<OutsideSubtest> outside;            // worst first (ties: smaller pv min first)
  std::vector<OutsidePanelValue> panel_outside;   // in the panel's order
  Verdict worst;                  // the lowest value, judged at the failure threshold
  std::string panel_missing;      // why the panel was left out: the verdict is incomplete
};

// Points into `finals`, which must outlive the result. O(sub-tests log sub-tests).
Assessment assess(const FinalValues& finals, Thresholds thresholds);

// What the headline says about the run besides the counts.
struct RunFacts {
  int tests = 0;
  int sequences = 0;
  uint64_t sequence_length = 0;
  std::string selection;   // the --take selection ("bits 28..31 of each 32-bit word"), or empty
};

// "1 Mbit", "256 kbit", "20 Mbit", "1000 bits": binary prefixes, as -n's k and M.
std::string bits_text(uint64_t bits);

// The verdict line, e.g. "FAIL: 16 of 514 sub-tests below 1e-06, 3 more below 0.0001, over 20
// sequences of 1 Mbit", without a line feed. `colour` paints the grade with ANSI colours.
std::string headline(const Assessment& assessment, const RunFacts& facts, bool colour);

// The headline, then up to `max_listed` outside sub-tests (label, KS, AD, pv min, pv max, the
// fail marker), "... and K more (see REPORT)", and a line per column of the panel's values outside.
std::string verdict_text(const Assessment& assessment, const RunFacts& facts, const std::string& report,
                         bool colour, int max_listed = 15);



}  // namespace zorvalin::outputs
