// The runner's outputs: never written over its input, checked before the first sequence,
// written atomically (the report) or sequence by sequence (the p-value file), locked against a
// second runner; stop signals; exit statuses and the --fail-below verdict.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <csignal>
#include <map>
#include <sstream>

#include "tests/cli/cli_fixture.h"

namespace zorvalin::cli {
namespace {

using cli_test::BackgroundCli;
using cli_test::read_text;
using cli_test::run_shell;

TEST_F(CliRun, OutputsNamingAnInputFileAreUsageErrorsAndTouchNothing) {
  const std::string source = write_random("rnd.bin", 4 * 1024);
  write_random("part1.bin", 2048);
  write_random("part2.bin", 2048);
  const std::string before = read_text(source);
  fs::create_hard_link(source, dir_ / "link.bin");
  struct Case {
    const char* what;
    std::string args;
    const char* message;
  };
  const Case cases[] = {
      {"p-values over the source", "-s " + source + " --pvalues " + source, "is the input file"},
      {"report over the source", "-s " + source + " -o " + source, "is the input file"},
      {"another spelling", "-s " + source + " -o " + (dir_ / "." / "rnd.bin").string(), "is the input file"},
      {"a hard link", "-s " + source + " -o " + path("link.bin"), "is the input file"},
      {"a file of the series", "-s '" + path("part*.bin") + "' -o " + path("part2.bin"),
       "is the input file"},
      {"a new report joining the series", "-s '" + path("part*.bin") + "' -o " + path("part3.bin"),
       "would be created among the input files"},
      {"new p-values joining the series", "-s '" + path("part*.bin") + "' --pvalues " +
                                              (dir_ / "." / "part.bin").string(),
       "would be created among the input files"},
      {"p-values and report alike", "-s " + source + " -o " + path("out.txt") + " --pvalues " +
                                        path("out.txt"),
       "are the same file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Invocation r = run_cli(c.args + " -n 8k -N 1 --only TwoBit");
    EXPECT_EQ(r.status, 2) << r.out;
    EXPECT_NE(r.out.find(c.message), std::string::npos) << r.out;
  }
  EXPECT_EQ(read_text(source), before);
  EXPECT_FALSE(fs::exists(dir_ / "out.txt"));
  EXPECT_FALSE(fs::exists(dir_ / "part3.bin"));
  EXPECT_FALSE(fs::exists(dir_ / "part.bin"));
}

TEST_F(CliRun, UnwritableOutputsAreRefusedBeforeTheFirstSequence) {
  const std::string source = write_random("rnd.bin", 4 * 1024);
  fs::create_directory(dir_ / "a-directory");
  struct Case {
    const char* what;
    std::string outputs;
    const char* message;
  };
  const Case cases[] = {
      {"missing directory", "-o " + path("missing/r.txt"), "does not exist"},
      {"a directory", "-o " + path("a-directory"), "it is a directory"},
      {"a device", "-o /dev/full", "not a regular file"},
      {"missing program directory", "--program-dir " + path("missing"), "does not exist"},
      {"p-values on a device", "-o " + path("r.txt") + " --pvalues /dev/full", "not a regular file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Invocation r = run_cli("-s " + source + " -n 8k -N 4 --only TwoBit " + c.outputs);
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_NE(r.out.find(c.message), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("Started:"), std::string::npos) << r.out;   // no sequence was begun
  }
  EXPECT_FALSE(fs::exists(dir_ / "r.txt"));
}

// A write that fails part-way (here the file-size limit, as a full disk would) leaves the
// previous report whole, says so, and leaves no temporary file behind.
TEST_F(CliRun, AReportThatFailsPartWayLeavesThePreviousOne) {
  const std::string source = write_random("rnd.bin", 4 * 1024);
  const std::string report = path("report.txt");
  std::ofstream(report) << "the previous report\n";
  const Invocation r = run_shell("trap '' XFSZ; ulimit -f 1; exec " + cli_test::cli_binary() +
                                 " -s " + source + " -n 8k -N 4 --no-views --only TwoBit,Weight -o " + report);
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_NE(r.out.find("could not be written"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("The previous report is left as it was."), std::string::npos) << r.out;
  EXPECT_EQ(read_text(report), "the previous report\n");
  int files = 0;
  for (const auto& entry : fs::directory_iterator(dir_)) files += entry.is_regular_file();
  EXPECT_EQ(files, 2);   // the source and the report
}

// Rows "sequence,label,pvalue": per sequence, its labels; fails on a partial line.
std::map<int, std::vector<std::string>> csv_rows(const std::string& text) {
  std::map<int, std::vector<std::string>> rows;
  std::istringstream lines(cli_test::pvalue_rows(text));
  std::string line;
  std::getline(lines, line);
  EXPECT_EQ(line, "sequence,label,pvalue");
  while (std::getline(lines, line)) {
    const std::size_t a = line.find(','), b = line.rfind(',');
    EXPECT_TRUE(a != std::string::npos && b > a) << line;
    if (a == std::string::npos || b <= a) continue;
    std::size_t used = 0;
    std::stod(line.substr(b + 1), &used);
    EXPECT_EQ(used, line.size() - b - 1) << line;
    rows[std::stoi(line.substr(0, a))].push_back(line.substr(a + 1, b - a - 1));
  }
  return rows;
}

TEST_F(CliRun, AKilledRunLeavesWholeSequencesInThePvalueFile) {
  const std::string csv = path("p.csv");
  BackgroundCli cli({"-s", bundled_generator("xoshiro"), "-n", "1M", "-N", "9999", "--no-views", "--only",
                     "Serial,Weight", "--pvalues", csv, "-o", path("r.txt")},
                    path("log.txt"));
  ASSERT_TRUE(cli.started());
  ASSERT_TRUE(cli.wait_for("\n3,", csv)) << cli.log();
  cli.signal(SIGKILL);
  cli.wait();
  const std::string text = read_text(csv);
  ASSERT_EQ(text.back(), '\n');
  const auto rows = csv_rows(text);
  ASSERT_GE(rows.size(), 3u);
  for (const auto& [sequence, labels] : rows) EXPECT_EQ(labels, rows.begin()->second) << sequence;
}

// A write that fails part-way (here the file-size limit, as a full disk would) is cut back to
// the last whole sequence: no partial row that a reader would take for a p-value, status 1.
TEST_F(CliRun, AFullDiskCutsThePvalueFileBackToAWholeSequence) {
  const std::string csv = path("p.csv");
  // The runner ignores SIGXFSZ itself: the limit fails the write instead of killing it.
  const Invocation r = run_shell("ulimit -f 16; exec " + cli_test::cli_binary() + " -s " +
                                 bundled_generator("xoshiro") + " -n 8k -N 2000 --no-views --only TwoBit,Weight " +
                                 "--pvalues " + csv + " -o " + path("r.txt"));
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_NE(r.out.find("the run stops after this sequence"), std::string::npos) << r.out;
  const std::string text = read_text(csv);
  ASSERT_FALSE(text.empty());
  ASSERT_EQ(text.back(), '\n');
  const auto rows = csv_rows(text);
  ASSERT_GE(rows.size(), 2u);
  for (const auto& [sequence, labels] : rows) EXPECT_EQ(labels, rows.begin()->second) << sequence;
}

// SIGINT, SIGTERM and SIGHUP stop the run after the sequence under test; the report says so, and
// the status (5) says that the run did not finish.
// One long sequence is never silent: its fill and its tests show their progress in the log
// (standard error here is not a terminal), and the sequence ends with every test done.
TEST_F(CliRun, ALongSequenceShowsItsOwnProgress) {
  const Invocation r = run_shell("ZORVALIN_TEST_SLOW_EVERY=4096 " + cli_test::cli_binary() + " -s " +
                                 environment_generator() + " -n 512M -N 1 --no-views --only TwoBit -o " +
                                 path("r.txt"));
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("Sequence 1 of 1: filling "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Sequence 1 done. Sequence 1 of 1: 1 of 1 tests done"), std::string::npos) << r.out;
}

TEST_F(CliRun, StopSignalsEndTheRunWithItsReportAndStatusFive) {
  for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(signal_number);
    std::string name = "report-";
    name += std::to_string(signal_number);
    const std::string report = path(name + ".txt");
    BackgroundCli cli({"-s", bundled_generator("xoshiro"), "-n", "1M", "-N", "9999", "--no-views", "--only",
                       "Weight", "-o", report},
                      path("log.txt"));
    ASSERT_TRUE(cli.wait_for("Sequence 1 done.")) << cli.log();
    cli.signal(signal_number);
    const int status = cli.wait();
    ASSERT_TRUE(WIFEXITED(status)) << cli.log();
    EXPECT_EQ(WEXITSTATUS(status), 5);
    const std::string text = read_text(report);
    EXPECT_NE(text.find("Run stopped on request after "), std::string::npos) << text;
    EXPECT_NE(text.find("!! WARNING !!   Only "), std::string::npos);
    EXPECT_NE(cli.log().find("Report written to"), std::string::npos);
  }
}

TEST_F(CliRun, ASecondStopSignalEndsTheProgramAtOnce) {
  // Sequences of a quarter of a second each: the stop asked by the first signal waits for the
  // current one, so it cannot end the run before the second signal is taken (with millisecond
  // sequences, on a loaded machine, it sometimes did, and the program ended normally).
  BackgroundCli cli({"-s", bundled_generator("xoshiro"), "-n", "16M", "-N", "9999", "--no-views", "--only",
                     "LiCo", "-o", path("r.txt")},
                    path("log.txt"));
  ASSERT_TRUE(cli.wait_for("Sequence 1 done.")) << cli.log();
  // Two different signals: a second signal of the same kind may merge with a pending first.
  // Both are pending at once, and the threads of the process may take them in either order, so
  // the one that ends it is either.
  cli.signal(SIGINT);
  cli.signal(SIGTERM);
  const int status = cli.wait();
  ASSERT_TRUE(WIFSIGNALED(status)) << cli.log();
  EXPECT_TRUE(WTERMSIG(status) == SIGTERM || WTERMSIG(status) == SIGINT) << WTERMSIG(status);
}

TEST_F(CliRun, ASecondRunnerOnTheSameOutputIsRefused) {
  const std::string csv = path("p.csv"), report = path("r.txt");
  BackgroundCli first({"-s", bundled_generator("xoshiro"), "-n", "1M", "-N", "9999", "--no-views", "--only",
                       "Weight", "--pvalues", csv, "-o", report},
                      path("log.txt"));
  ASSERT_TRUE(first.wait_for("Sequence 1 done.")) << first.log();
  for (const std::string& outputs :
       {"--pvalues " + csv + " -o " + path("other.txt"), "-o " + report}) {
    const Invocation second =
        run_cli("-s " + bundled_generator("xoshiro") + " -n 1k -N 2 --only Weight " + outputs);
    EXPECT_EQ(second.status, 1) << second.out;
    EXPECT_NE(second.out.find("is being written by another run"), std::string::npos) << second.out;
  }
  first.signal(SIGTERM);
  first.wait();
  EXPECT_EQ(csv_rows(read_text(csv)).begin()->first, 1);   // the first run's file, untouched
  EXPECT_FALSE(fs::exists(dir_ / "other.txt"));
}

TEST_F(CliRun, ARunThatTestedNoSequenceFails) {
  std::ofstream(path("empty.bin")).flush();
  const std::string small = write_random("small.bin", 96);
  struct Case {
    const char* what;
    std::string source;
    const char* reason;
  };
  const Case cases[] = {
      {"empty file", path("empty.bin"), "the source ended after 0 of the 8192 bits of sequence 1"},
      {"n larger than the data", small, "the source ended after 768 of the 8192 bits"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Invocation r = run_cli("-s " + c.source + " -n 8k -N 3 --only TwoBit -o " + path("r.txt"));
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_NE(r.out.find("zorvalin-cli: no sequence was tested: "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(c.reason), std::string::npos) << r.out;
  }
}

TEST_F(CliRun, FailBelowGivesAVerdictLineAndExitStatus) {
  struct Case {
    const char* generator;
    const char* options;
    int status;
    const char* line;   // nullptr: no verdict line
  };
  const Case cases[] = {
      {"xoshiro", "-n 256k -N 20 --fail-below 1e-4", 0, "Verdict: PASS (threshold 0.0001): worst: "},
      {"biased", "-n 1M -N 20 --fail-below 1e-4", 3, "Verdict: FAIL (threshold 0.0001): worst: "},
      // Without the option a failing generator is still a completed run.
      {"biased", "-n 1M -N 5", 0, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.generator) + " " + c.options);
    const Invocation r = run_cli("-s " + bundled_generator(c.generator) + " " + c.options +
                                 " --only Weight,TwoBit -o " + path("report.txt"));
    EXPECT_EQ(r.status, c.status) << r.out;
    if (c.line)
      EXPECT_NE(r.out.find(c.line), std::string::npos) << r.out;
    else
      EXPECT_EQ(r.out.find("Verdict:"), std::string::npos) << r.out;
  }
}

}  // namespace
}  // namespace zorvalin::cli
