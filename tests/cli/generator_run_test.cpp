// Whole runs on the bundled generator libraries: the generator lines of the report, the
// generation speed line, and weak generators caught by the implemented tests.
#include <gtest/gtest.h>

#include "tests/cli/cli_runner.h"
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

namespace fs = std::filesystem;

using zorvalin::cli_test::Invocation;
using zorvalin::cli_test::run_cli;

std::string read_file(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string library(const char* name) {
  return std::string(ZORVALIN_PROGRAM_DIR) + "/libzorvalin_" + name + ".so";
}

TEST(GeneratorRun, StrongGeneratorReportNamesTheLibraryAndItsSpeed) {
  const fs::path report = fs::path(ZORVALIN_TEST_TMP) / "generator-run-xoshiro.txt";
  const Invocation r = run_cli("-s " + library("xoshiro") + " -n 100000 -N 3 --only TwoBit,Serial -o " +
                               report.string());
  ASSERT_EQ(r.status, 0) << r.out;
  const std::string text = read_file(report);
  EXPECT_EQ(text.find("Input file:"), std::string::npos);
  EXPECT_NE(text.find("DLL used      : " + library("xoshiro") + "\n"), std::string::npos) << text;
  EXPECT_NE(text.find("Generator name: "), std::string::npos);
  EXPECT_NE(text.find("Description   : "), std::string::npos);
  EXPECT_NE(text.find("Bits generation: "), std::string::npos);
  EXPECT_EQ(text.find("WARNING!"), std::string::npos);
}

TEST(GeneratorRun, LengthZeroIsRefusedInGeneratorMode) {
  const Invocation r = run_cli("-s " + library("xoshiro") + " -n 0 -N 3");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("Sequence length = 0 is only allowed when an input file is specified."),
            std::string::npos) << r.out;
}

TEST(GeneratorRun, MissingLibraryIsALoadError) {
  const Invocation r = run_cli("-s /nonexistent/gen.so -n 1k -N 1");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("ERROR while loading the DLL."), std::string::npos) << r.out;
}

// RANDU's low bits are fixed and the 32-bit LCG's have short periods: both fail at once.
TEST(GeneratorRun, WeakGeneratorsAreCaught) {
  for (const char* name : {"randu", "lcg32_low", "biased"}) {
    SCOPED_TRACE(name);
    const fs::path report = fs::path(ZORVALIN_TEST_TMP) / (std::string("generator-run-") + name + ".txt");
    const Invocation r = run_cli("-s " + library(name) + " -n 1M -N 5 --only TwoBit,Serial,Weight -o " +
                                 report.string());
    ASSERT_EQ(r.status, 0) << r.out;
    std::istringstream lines(read_file(report));
    std::string line;
    int flagged = 0;
    while (std::getline(lines, line)) {
      std::istringstream fields(line);
      std::string first, second;
      fields >> first >> second;
      if (first == "Serial" || first == "Two-bit" || first == "Weight") {
        std::string count, ks;
        if (first != "Two-bit") fields >> count;
        fields >> ks;
        if (ks == "fail" || (ks.find('e') != std::string::npos) || ks == "0") ++flagged;
      }
      if (line.find("Pearson") != std::string::npos) break;
    }
    EXPECT_GT(flagged, 0) << read_file(report);
  }
}

// xorshift32 is linear over GF(2): it passes the counting tests but not Rank (32 consecutive
// outputs always have rank 32), while a strong generator passes the same three tests.
TEST(GeneratorRun, LinearGeneratorFailsTheGf2Tests) {
  const struct {
    const char* name;
    int status;
    const char* verdict;
  } cases[] = {{"xorshift32", 3, "Verdict: FAIL (threshold 0.0001): worst: Rank 32x32, fail marker"},
               {"xoshiro", 0, "Verdict: PASS (threshold 0.0001)"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path report = fs::path(ZORVALIN_TEST_TMP) / (std::string("generator-gf2-") + c.name + ".txt");
    const Invocation r = run_cli("-s " + library(c.name) +
                                 " -n 1M -N 10 --only Rank,LiCo,Maurer --fail-below 1e-4 -o " +
                                 report.string());
    EXPECT_EQ(r.status, c.status) << r.out;
    EXPECT_NE(r.out.find(c.verdict), std::string::npos) << r.out;
    const std::string text = read_file(report);
    for (const char* label : {"Rank 32x32", "LClen_1024_6", "LCjmp_1024_1024", "Maurer 8"})
      EXPECT_NE(text.find(label), std::string::npos) << label;
  }
}

}  // namespace
