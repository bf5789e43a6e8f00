// The default battery on a fixed input against recorded p-values: every recorded p-value must
// come out again to the last bit, so that a change made for speed or structure cannot move a
// number. A change meant to move numbers (a corrected null law) comes with a new recording
// (zorvalin-cli -s libzorvalin_xoshiro.so -n 1M -N 2 --pvalues FILE). Tests added after the
// recording appear as extra rows and are not compared.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <utility>

#include "tests/cli/cli_fixture.h"

namespace zorvalin::cli {
namespace {

// (sequence, label) -> p-value as written (17 significant digits).
std::map<std::pair<std::string, std::string>, std::string> read_pvalue_rows(const fs::path& csv) {
  std::map<std::pair<std::string, std::string>, std::string> rows;
  std::ifstream in(csv);
  std::string line;
  while (std::getline(in, line)) {
    if (line.starts_with("#")) continue;   // the run and end records
    const std::size_t first = line.find(',');
    const std::size_t last = line.rfind(',');
    if (first == std::string::npos || first == last) continue;
    rows[{line.substr(0, first), line.substr(first + 1, last - first - 1)}] = line.substr(last + 1);
  }
  return rows;
}

TEST_F(CliRun, DefaultBatteryGivesTheRecordedPvaluesBitForBit) {
  const Invocation r = run_cli("-s " + bundled_generator("xoshiro") + " -n 1M -N 2 -o " +
                               path("report.txt") + " --pvalues " + path("pvalues.csv"));
  ASSERT_EQ(r.status, 0) << r.out;
  const auto recorded = read_pvalue_rows(fs::path(ZORVALIN_SOURCE_DIR) /
                                         "tests/cli/data/default_battery_xoshiro_1M.csv");
  const auto now = read_pvalue_rows(path("pvalues.csv"));
  ASSERT_GT(recorded.size(), 500u);
  for (const auto& [key, pvalue] : recorded) {
    const auto found = now.find(key);
    ASSERT_NE(found, now.end()) << "sequence " << key.first << ", " << key.second;
    EXPECT_EQ(found->second, pvalue) << "sequence " << key.first << ", " << key.second;
  }
}

}  // namespace
}  // namespace zorvalin::cli
