// The runner's verdict for scripts (--fail-below P): a run fails when any sub-test's final KS or
// AD p-value, or any of the seven-statistic panel's, lies below P, or when a sub-test met the
// "fail" marker (a p-value whose tail probability underflowed).
#pragma once

#include <string>

#include "engine/result_tables.h"

namespace zorvalin::cli {

struct Verdict {
  bool judged = false;    // some value could be judged
  bool failed = false;
  std::string subject;    // what holds the lowest value: a sub-test's label or a panel row
  std::string measure;    // which value: "KS p-value", "AD p-value", "fail marker"
  double pvalue = 0;      // that value; -1 for a "fail" marker
};

Verdict judge(const FinalValues& finals, double threshold);

// One line for standard output, e.g.
// "Verdict: FAIL (threshold 0.0001): worst: Serial 16_1, KS p-value 1.2e-07".
std::string verdict_line(const Verdict& verdict, double threshold);

}  // namespace zorvalin::cli
