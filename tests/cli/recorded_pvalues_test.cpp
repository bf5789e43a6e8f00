// The default battery on a fixed input against recorded p-values, on any number of cores: every
// p-value must come out again to the last bit, so that a change made for speed or structure
// cannot move a number, and the FFT-based ones (DFT, Peak) within 1e-9 relative, the most the
// FFT library's choice of plan (its thread count, its vector unit) may move them. The run's
// rows must be the recorded rows, no more and no fewer. A change meant to move numbers (a
// corrected null law, a new sub-test) comes with a new recording
// (zorvalin-cli -s libzorvalin_xoshiro.so -n 1M -N 2 --pvalues FILE).
#include <gtest/gtest.h>
#include <sched.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <utility>
#include <vector>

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

bool fft_based(const std::string& label) {
  return label.starts_with("DFT ") || label.starts_with("Peak ");
}

// The processors this process may run on, in ascending order.
std::vector<int> allowed_cpus() {
  cpu_set_t set;
  CPU_ZERO(&set);
  std::vector<int> cpus;
  if (sched_getaffinity(0, sizeof set, &set) != 0) return cpus;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
    if (CPU_ISSET(cpu, &set)) cpus.push_back(cpu);
  return cpus;
}

// "taskset -c LIST " for the first `count` allowed processors.
std::string pinned_to(const std::vector<int>& cpus, std::size_t count) {
  std::string command = "taskset -c ";
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0) command += ',';
    command += std::to_string(cpus[i]);
  }
  return command + " ";
}

TEST_F(CliRun, DefaultBatteryGivesTheRecordedPvaluesOnAnyNumberOfCores) {
  const auto recorded = read_pvalue_rows(fs::path(ZORVALIN_SOURCE_DIR) /
                                         "tests/cli/data/default_battery_xoshiro_1M.csv");
  ASSERT_GT(recorded.size(), 500u);
  const std::vector<int> cpus = allowed_cpus();
  ASSERT_FALSE(cpus.empty());
  std::vector<std::size_t> core_counts;
  for (const std::size_t count : {std::size_t{1}, std::size_t{2}, std::size_t{4}, cpus.size()})
    if (count <= cpus.size() && (core_counts.empty() || count > core_counts.back()))
      core_counts.push_back(count);
  for (const std::size_t cores : core_counts) {
    SCOPED_TRACE(std::to_string(cores) + " cores");
    const std::string csv = path("pvalues_" + std::to_string(cores) + ".csv");
    const Invocation r = cli_test::run_shell(pinned_to(cpus, cores) + cli_test::cli_binary() + " -s " +
                                   bundled_generator("xoshiro") + " -n 1M -N 2 -o " +
                                   path("report.txt") + " --pvalues " + csv);
    ASSERT_EQ(r.status, 0) << r.out;
    const auto now = read_pvalue_rows(csv);
    for (const auto& [key, pvalue] : recorded) {
      const auto found = now.find(key);
      ASSERT_NE(found, now.end()) << "sequence " << key.first << ", " << key.second;
      if (fft_based(key.second)) {
        const double expected = std::strtod(pvalue.c_str(), nullptr);
        EXPECT_NEAR(std::strtod(found->second.c_str(), nullptr), expected, 1e-9 * expected)
            << "sequence " << key.first << ", " << key.second;
      } else {
        EXPECT_EQ(found->second, pvalue) << "sequence " << key.first << ", " << key.second;
      }
    }
    for (const auto& [key, pvalue] : now)
      EXPECT_TRUE(recorded.contains(key)) << "not recorded: sequence " << key.first << ", "
                                          << key.second;
  }
}

}  // namespace
}  // namespace zorvalin::cli
