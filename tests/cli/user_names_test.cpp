// What a user types and reads: --opt=value, one-line usage errors, --version, tests named by
// their report labels, and the warnings about tests that cannot run and sources that are short.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <nlohmann/json.hpp>

#include "battery/battery_table.h"
#include "cli/cli_options.h"
#include "cli/test_list.h"
#include "core/version.h"
#include "tests/cli/cli_fixture.h"

namespace zorvalin::cli {
namespace {

ParseResult parse(std::vector<std::string> args) { return parse_command_line(args, 2); }

TEST(CliOptions, AValueMayFollowItsOptionAfterAnEqualsSign) {
  const ParseResult joined = parse({"--source=x.bin", "--length=3k", "--count=10", "--only=Serial,TwoBit",
                                    "--set=Serial.smin=4", "--threads=3", "--digits=6", "--report=r.txt",
                                    "--pvalues=p.csv", "--summary=s.json", "--fail-below=1e-4",
                                    "--bit-order=msb", "--shard=1/2"});
  const ParseResult apart = parse({"--source", "x.bin", "--length", "3k", "--count", "10", "--only",
                                   "Serial,TwoBit", "--set", "Serial.smin=4", "--threads", "3", "--digits",
                                   "6", "--report", "r.txt", "--pvalues", "p.csv", "--summary", "s.json",
                                   "--fail-below", "1e-4", "--bit-order", "msb", "--shard", "1/2"});
  ASSERT_TRUE(joined.options) << joined.error;
  ASSERT_TRUE(apart.options) << apart.error;
  const CliOptions& a = *joined.options;
  const CliOptions& b = *apart.options;
  EXPECT_EQ(a.run.input_path, "x.bin");
  EXPECT_EQ(a.run.length, b.run.length);
  EXPECT_EQ(a.run.count, 5);   // the second half of 10
  EXPECT_EQ(a.first, b.first);
  EXPECT_EQ(a.tests.value("Serial", "smin"), 4);
  EXPECT_EQ(selected_slots(a), selected_slots(b));
  EXPECT_EQ(a.run.max_concurrent, 3);
  EXPECT_EQ(a.run.pvalue_digits, 6);
  EXPECT_EQ(a.report_path, "r.txt");
  EXPECT_EQ(a.pvalues_path, "p.csv");
  EXPECT_EQ(a.summary_path, "s.json");
  EXPECT_EQ(a.fail_below, 1e-4);
  EXPECT_TRUE(a.run.msb_first);

  const ParseResult merge = parse({"--merge=a.csv", "b.csv", "--output-does-not-exist"});
  EXPECT_FALSE(merge.options);
  const ParseResult merged = parse({"--merge=a.csv", "b.csv"});
  ASSERT_TRUE(merged.options) << merged.error;
  EXPECT_EQ(merged.options->merge_inputs, (std::vector<std::string>{"a.csv", "b.csv"}));

  // An empty value after "=" is a value (and an empty output path is refused as before); a flag
  // takes none; "=" belongs to long options only.
  struct Case {
    std::vector<std::string> args;
    const char* error_part;
  };
  const Case cases[] = {
      {{"-s", "x", "--report="}, "needs a file name"},
      {{"-s", "x", "--idle=1"}, "--idle takes no value"},
      {{"-s", "x", "--version=2"}, "--version takes no value"},
      {{"-s", "x", "--count=0"}, "1 to 9999"},
      {{"-s", "x", "--nothing=3"}, "unknown option \"--nothing\""},
      {{"-s=x"}, "unknown option \"-s=x\""},
      // Echoed text stays on one line and cannot steer a terminal.
      {{"-s", "x", "--merge\na\x1b[2J"}, "unknown option \"--merge\\x0Aa\\x1B[2J\""},
      {{"-s", "x", "--only", "Weight\n"}, "unknown test \"Weight\\x0A\""},
      {{"-s", "x", "-N", "1\r2"}, "got \"1\\x0D2\""},
  };
  for (const Case& c : cases) {
    const ParseResult r = parse(c.args);
    EXPECT_FALSE(r.options) << c.error_part;
    EXPECT_NE(r.error.find(c.error_part), std::string::npos) << r.error;
  }
}

TEST(CliOptions, TestsAreNamedByTheirReportLabelsAndUnambiguousBeginnings) {
  struct Case {
    const char* name;
    const char* test;   // nullptr: no test
  };
  const Case cases[] = {
      {"BGdst", "Block gap distance"},       {"bgdst 5", "Block gap distance"},
      {"RW_sign", "Random walk 1-D"},        {"rw_smax 64", "Random walk 1-D"},
      {"Two-bit", "Serial two-bit"},         {"Long blk", "Long blocks"},
      {"Long blk 128", "Long blocks"},       {"Serial 4_1", "Serial"},
      {"Partition_2_2", "Partition"},        {"RW2D_fix 6", "Random walk 2-D"},
      {"RW_dst 14", "Random walk distance"}, {"Runs dn 4_2", "Runs"},
      {"LClen_500_6", "Linear complexity"},  {"Bday", "BDAY"},
      {"GCD stp", "GCD"},                    {"Short blk 2_1", "Short blocks"},
      {"AutoW 1_16", "Windowed autocorrelation"},
      {"Serial", "Serial"},                  {"twobit", "Serial two-bit"},
      {"coup", "Coupon collector"},          {"Windowed", "Windowed autocorrelation"},
      {"Serialx", nullptr},                  {"Nonsense", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const SlotMatch match = match_slot(c.name);
    if (!c.test) {
      EXPECT_EQ(match.slot, -1);
      continue;
    }
    ASSERT_GE(match.slot, 0);
    EXPECT_STREQ(battery_table()[match.slot].name, c.test);
  }
  // A beginning shared by several tests names them instead of choosing one.
  const SlotMatch walks = match_slot("RW");
  EXPECT_EQ(walks.slot, -1);
  EXPECT_EQ(walks.candidates,
            (std::vector<std::string>{"Random walk 1-D", "Random walk distance", "Random walk 2-D"}));
  const ParseResult ambiguous = parse({"-s", "x", "--only", "Ser"});
  ASSERT_FALSE(ambiguous.options);
  EXPECT_NE(ambiguous.error.find("could be any of: Serial, Serial two-bit"), std::string::npos)
      << ambiguous.error;
}

// --list-tests names what each test detects and every test's shortest length, its own rule
// included, and never reads the binary tables: here they are absent.
TEST_F(CliRun, TheTestListShowsMinimumLengthsWithoutTheTables) {
  fs::copy_file(fs::path(ZORVALIN_PROGRAM_DIR) / "DAT_collision_limits.txt", dir_ / "DAT_collision_limits.txt");
  const std::string text = test_list_text(dir_);
  for (const char* part : {"\nBDAY\n    detects: birthday spacings", "at least 65,536,000 bits",
                           "at least 640,000,000 bits", "at least 67,108,889 bits",
                           "report labels: BGdst", "report labels: RW_Sk|RW_sign"})
    EXPECT_NE(text.find(part), std::string::npos) << part;
  // Coupon collector, Partition and Random walk 2-D read tables that are not there; they still
  // have a length.
  for (const char* name : {"Coupon collector", "Partition", "Random walk 2-D"}) {
    const std::size_t at = text.find(std::string("\n") + name + "\n");
    ASSERT_NE(at, std::string::npos) << name;
    const std::string entry = text.substr(at, text.find("\n\n", at + 1) - at);
    EXPECT_EQ(entry.find("no sequence length"), std::string::npos) << entry;
  }
}

TEST_F(CliRun, VersionAndUsageErrorsAreOneLine) {
  const Invocation version = run_cli("--version");
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, std::string("zorvalin-cli (Zorvalin_MT) ") + kProgramVersion + "\n");
  for (const char* args : {"--bogus", "-s x.bin --count=0", "-s x.bin --only BGdst,Nothing"}) {
    SCOPED_TRACE(args);
    const Invocation usage = run_cli(args);
    EXPECT_EQ(usage.status, 2);
    EXPECT_EQ(std::count(usage.out.begin(), usage.out.end(), '\n'), 1) << usage.out;
    EXPECT_NE(usage.out.find("(see zorvalin-cli --help)\n"), std::string::npos) << usage.out;
  }
}

// Standard error of a run, kept apart from its standard output.
Invocation run_with_stderr(const std::string& args, const std::string& errors) {
  std::string command = "(";
  command += cli_test::cli_binary();
  command += " " + args + " 2>" + errors + ")";
  return cli_test::run_shell(command);
}

// BDAY at 64 kbit gives no sub-test: the warning names the length its own rule needs, on
// standard error, in the report and in the summary; a test named by its label runs.
TEST_F(CliRun, AnEnabledTestWithoutASubTestIsNamedWithTheLengthItNeeds) {
  const std::string errors = path("err.txt");
  const Invocation r = run_with_stderr("-s " + bundled_generator("xoshiro") +
                                           " -n 64k -N 3 --only=BGdst,Bday -o " + path("r.txt") +
                                           " --summary " + path("s.json"),
                                       errors);
  ASSERT_EQ(r.status, 0) << r.out << cli_test::read_text(errors);
  const std::string warning = "BDAY: needs at least 65,536,000 bits per sequence; skipped";
  EXPECT_NE(cli_test::read_text(errors).find("zorvalin-cli: warning: " + warning + "\n"), std::string::npos)
      << cli_test::read_text(errors);
  const std::string report = cli_test::read_text(path("r.txt"));
  EXPECT_NE(report.find("Tests without a sub-test at n = 65536 bits and N = 3:\n  " + warning + "\n"),
            std::string::npos)
      << report;
  EXPECT_NE(report.find("BGdst "), std::string::npos);
  EXPECT_NE(report.find(std::string("Zorvalin_MT v") + kProgramVersion + "\n"), std::string::npos);
  const auto summary = nlohmann::json::parse(cli_test::read_text(path("s.json")));
  EXPECT_EQ(summary["version"], kProgramVersion);
  ASSERT_EQ(summary["run"]["skipped"].size(), 1u);
  EXPECT_EQ(summary["run"]["skipped"][0]["name"], "BDAY");
  EXPECT_EQ(summary["run"]["skipped"][0]["minimum_bits"], 65536000);
  EXPECT_EQ(summary["run"]["skipped"][0]["note"], warning);

  // A test its checks leave out at this N (Peak needs 4096 kbit from N = 1001) is named too.
  const Invocation peak = run_with_stderr("-s " + bundled_generator("xoshiro") +
                                              " -n 64k -N 1001 --only Peak,TwoBit -o " + path("p.txt"),
                                          errors);
  ASSERT_EQ(peak.status, 0) << peak.out;
  EXPECT_NE(cli_test::read_text(errors).find("Peak: needs at least 4,194,304 bits per sequence; skipped"),
            std::string::npos)
      << cli_test::read_text(errors);
}

// 4.5 sequences of 8 kbit where 10 were asked: said before the first sequence, and the run's
// status is 4, also under --fail-below with a passing verdict.
TEST_F(CliRun, AShortSourceIsAnnouncedAndEndsWithItsOwnStatus) {
  const std::string source = write_random("rnd.bin", 4 * 1024 + 512);
  const std::string errors = path("err.txt");
  const Invocation r = run_with_stderr("-s " + source + " -n 8k -N 10 --only TwoBit -o " + path("r.txt") +
                                           " --fail-below 1e-9",
                                       errors);
  EXPECT_EQ(r.status, 4) << r.out;
  const std::string err = cli_test::read_text(errors);
  EXPECT_NE(err.find("zorvalin-cli: warning: the file holds 4 sequences of 8 kbit; 10 were asked\n"),
            std::string::npos)
      << err;
  EXPECT_NE(err.find("zorvalin-cli: only 4 of the 10 sequences asked were tested"), std::string::npos) << err;
  EXPECT_NE(r.out.find("Verdict: PASS"), std::string::npos) << r.out;
  EXPECT_NE(cli_test::read_text(path("r.txt")).find("Short source: the file holds 4 sequences"),
            std::string::npos);

  const Invocation later = run_with_stderr("-s " + source + " -n 8k -N 3 --first 2 --only TwoBit -o " +
                                               path("r.txt"),
                                           errors);
  EXPECT_EQ(later.status, 4) << later.out;
  EXPECT_NE(cli_test::read_text(errors).find("the file holds 2 sequences of 8 kbit after the first 2; 3 were asked"),
            std::string::npos)
      << cli_test::read_text(errors);
}

}  // namespace
}  // namespace zorvalin::cli
