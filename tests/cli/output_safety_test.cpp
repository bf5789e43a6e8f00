// What a run or a merge must never do to files: replace a file of the program directory at a
// generator library's wish, write over a device or another run's output, leave placeholders or
// half rows, or destroy earlier outputs when it tests nothing; and what must not end a run:
// a closed standard output, a library calling exit(), a test that cannot get its memory.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <string>
#include <vector>

#include "tests/cli/cli_fixture.h"

namespace zorvalin::cli {
namespace {

using cli_test::BackgroundCli;
using cli_test::read_text;
using cli_test::run_shell;

void write_text(const fs::path& path, const std::string& text) { std::ofstream(path) << text; }

TEST_F(CliRun, AReportNameChosenByTheGeneratorReplacesOnlyOurReports) {
  const fs::path program = dir_ / "program";
  fs::create_directory(program);
  write_text(program / "DAT_coupon.bin", "a data table");
  write_text(program / "presets.ini", "[Serial]\nsmin=2\n");
  write_text(program / "zorvalin-cli", "\x7f" "ELF an executable");
  write_text(program / "old-report.txt", "Zorvalin_MT v1.9.0\n\nan earlier report\n");
  struct Case {
    const char* chosen;
    const char* written;   // where the report goes
    bool refused;          // the log says why the chosen name was not used
  };
  const Case cases[] = {
      {"DAT_coupon.bin", "_Zorvalin.txt", true},
      {"presets.ini", "_Zorvalin.txt", true},
      {"zorvalin-cli", "_Zorvalin.txt", true},
      {"prefs.bin", "_Zorvalin.txt", true},            // not there yet, and still the program's
      {"FFTWwisdom_f", "_Zorvalin.txt", true},
      {"libzorvalin_new.so", "_Zorvalin.txt", true},
      {"old-report.txt", "old-report.txt", false},
      {"new-report.txt", "new-report.txt", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.chosen);
    fs::remove(program / "_Zorvalin.txt");
    const Invocation r = run_shell("ZORVALIN_TEST_OUT_FILE_NAME='" + std::string(c.chosen) + "' " +
                                   cli_test::cli_binary() + " -s " + environment_generator() +
                                   " -n 8k -N 3 --only TwoBit --program-dir " + program.string());
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("Report written to " + (program / c.written).string()), std::string::npos) << r.out;
    EXPECT_EQ(read_text((program / c.written).string()).rfind("Zorvalin_MT v", 0), 0u);
    EXPECT_EQ(r.out.find("chosen by the generator library is not used") != std::string::npos, c.refused)
        << r.out;
  }
  EXPECT_EQ(read_text((program / "DAT_coupon.bin").string()), "a data table");
  EXPECT_EQ(read_text((program / "presets.ini").string()), "[Serial]\nsmin=2\n");
  EXPECT_EQ(read_text((program / "zorvalin-cli").string()), "\x7f" "ELF an executable");
}

// The program's own files are never an output, whoever names them: a data table, the runner
// itself, a bundled library, the presets file being read (also when the run reads it from
// elsewhere), for every output.
TEST_F(CliRun, TheProgramsOwnFilesAreNeverAnOutput) {
  const fs::path program = dir_ / "program";
  fs::create_directory(program);
  for (const char* table : {"critical_values.bin", "DAT_coupon.bin", "DAT_partition.bin", "DAT_RndWlk.bin",
                            "DAT_collision_limits.txt"})
    fs::copy_file(fs::path(ZORVALIN_PROGRAM_DIR) / table, program / table);
  write_text(dir_ / "mine.ini", "[Serial]\nsmin=2\n");
  const std::string run = "-s " + bundled_generator("xoshiro") + " -n 8k -N 2 --only TwoBit --program-dir " +
                          program.string() + " --presets " + path("mine.ini");
  const std::string named[] = {(program / "DAT_coupon.bin").string(), (program / "prefs.bin").string(),
                               cli_test::cli_binary(), bundled_generator("randu"), path("mine.ini")};
  for (const std::string& file : named) {
    for (const char* option : {"-o", "--pvalues", "--summary", "--html"}) {
      SCOPED_TRACE(file + " as " + option);
      const std::string before = fs::exists(file) ? read_text(file) : "";
      const Invocation r = run_cli(run + " " + option + " " + file +
                                   (std::string(option) == "-o" ? "" : " -o " + path("r.txt")));
      EXPECT_EQ(r.status, 1) << r.out;
      EXPECT_NE(r.out.find("it is the program's own file"), std::string::npos) << r.out;
      EXPECT_EQ(fs::exists(file) ? read_text(file) : "", before);
    }
  }
}

// Shards of 4 sequences for the merge tests.
std::vector<std::string> write_shards(const fs::path& dir) {
  std::vector<std::string> shards;
  for (const char* part : {"0/2", "1/2"}) {
    const std::string csv = (dir / (std::string("shard") + part[0] + ".csv")).string();
    const Invocation r = run_cli("-s " + bundled_generator("xoshiro") + " -n 8k -N 4 --only TwoBit --shard " +
                                 part + " --pvalues " + csv + " -o " + (dir / "shard-report.txt").string());
    EXPECT_EQ(r.status, 0) << r.out;
    shards.push_back(csv);
  }
  return shards;
}

TEST_F(CliRun, MergeOutputsAreCheckedAndLockedLikeARunsOutputs) {
  const std::vector<std::string> shards = write_shards(dir_);
  const std::string merge = "--merge " + shards[0] + " " + shards[1];
  ASSERT_EQ(::mkfifo(path("fifo").c_str(), 0600), 0);
  const Invocation to_fifo = run_cli(merge + " -o " + path("fifo"));
  EXPECT_EQ(to_fifo.status, 1) << to_fifo.out;
  EXPECT_NE(to_fifo.out.find("not a regular file"), std::string::npos) << to_fifo.out;
  struct stat info {};
  ASSERT_EQ(::stat(path("fifo").c_str(), &info), 0);
  EXPECT_TRUE(S_ISFIFO(info.st_mode));

  // The p-value file of a run still in progress is not the merge's to replace.
  const std::string live = path("live.csv");
  BackgroundCli run({"-s", bundled_generator("xoshiro"), "-n", "1M", "-N", "9999", "--no-views", "--only",
                     "Weight", "--pvalues", live, "-o", path("live.txt")},
                    path("log.txt"));
  ASSERT_TRUE(run.wait_for("Sequence 1 done.")) << run.log();
  const Invocation over_live = run_cli(merge + " -o " + live);
  EXPECT_EQ(over_live.status, 1) << over_live.out;
  EXPECT_NE(over_live.out.find("is being written by another run"), std::string::npos) << over_live.out;
  run.signal(SIGTERM);
  const int status = run.wait();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 5) << run.log();   // stopped
  EXPECT_NE(read_text(live).find("# zorvalin-end"), std::string::npos);
}

TEST_F(CliRun, OutputPathsThatCannotWorkTogetherAreUsageErrors) {
  const std::vector<std::string> shards = write_shards(dir_);
  const std::string source = write_random("rnd.bin", 4 * 1024);
  const std::string run = "-s " + source + " -n 8k -N 2 --only TwoBit ";
  struct Case {
    const char* what;
    std::string command;
    const char* message;
  };
  const Case cases[] = {
      {"empty report", cli_test::cli_binary() + " " + run + "-o ''", "-o needs a file name"},
      {"empty p-value file", cli_test::cli_binary() + " " + run + "--pvalues ''", "--pvalues needs a file name"},
      {"empty summary", cli_test::cli_binary() + " " + run + "--summary ''", "--summary needs a file name"},
      {"one new file spelled twice",
       "cd " + dir_.string() + " && " + cli_test::cli_binary() + " " + run + "-o new.txt --pvalues " + path("new.txt"),
       "the report and the p-value file are the same file"},
      {"merge report and summary in one file",
       cli_test::cli_binary() + " --merge " + shards[0] + " " + shards[1] + " -o " + path("x") + " --summary " + path("x"),
       "the report and the summary are the same file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Invocation r = run_shell(c.command);
    EXPECT_EQ(r.status, 2) << r.out;
    EXPECT_NE(r.out.find(c.message), std::string::npos) << r.out;
  }
  EXPECT_FALSE(fs::exists(dir_ / "new.txt"));
  EXPECT_FALSE(fs::exists(dir_ / "x"));
}

TEST_F(CliRun, ARunThatTestsNothingLeavesEarlierOutputsAlone) {
  const std::string small = write_random("small.bin", 96);
  const std::string outputs = " -o " + path("r.txt") + " --pvalues " + path("p.csv") + " --summary " + path("s.json");
  struct Case {
    const char* what;
    std::string args;
  };
  const Case cases[] = {
      {"source shorter than one sequence", "-s " + small + " -n 8k -N 3 --only TwoBit"},
      {"every test refused by validation", "-s " + small + " -n 8k -N 3 --only Serial --set Serial.smin=99"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const char* name : {"r.txt", "p.csv", "s.json"}) write_text(dir_ / name, std::string("earlier ") + name);
    const Invocation r = run_cli(c.args + outputs);
    EXPECT_EQ(r.status, 1) << r.out;
    for (const char* name : {"r.txt", "p.csv", "s.json"})
      EXPECT_EQ(read_text(path(name)), std::string("earlier ") + name) << name;
  }
}

TEST_F(CliRun, AClosedStandardOutputDoesNotEndTheRun) {
  const Invocation r = run_shell("{ " + cli_test::cli_binary() + " -s " + bundled_generator("xoshiro") +
                                 " -n 64k -N 30 --only TwoBit,Weight,Serial -o " + path("r.txt") +
                                 " --pvalues " + path("p.csv") + "; echo $? > " + path("status") +
                                 "; } | head -c1");
  EXPECT_EQ(read_text(path("status")), "0\n") << r.out;
  EXPECT_NE(read_text(path("r.txt")).find("Number of sequences: 30"), std::string::npos);
  EXPECT_NE(read_text(path("p.csv")).find("# zorvalin-end"), std::string::npos);
}

TEST_F(CliRun, AKilledRunLeavesNoPlaceholderFiles) {
  BackgroundCli cli({"-s", bundled_generator("xoshiro"), "-n", "1M", "-N", "9999", "--no-views", "--only", "Weight",
                     "--pvalues", path("p.csv"), "-o", path("r.txt"), "--summary", path("s.json")},
                    path("log.txt"));
  ASSERT_TRUE(cli.wait_for("Sequence 1 done.")) << cli.log();
  EXPECT_FALSE(fs::exists(dir_ / "r.txt"));   // written at the end, never held empty
  EXPECT_FALSE(fs::exists(dir_ / "s.json"));
  cli.signal(SIGKILL);
  cli.wait();
  EXPECT_FALSE(fs::exists(dir_ / "r.txt"));
  EXPECT_FALSE(fs::exists(dir_ / "s.json"));
  EXPECT_NE(read_text(path("p.csv")).find("\n1,Weight"), std::string::npos);
}

// A symbolic link at an output's path is written through only when it is the user's own: in a
// shared directory another user could plant one to make the run write where they choose. As
// root the test gives a link to another uid (lchown); otherwise only the own link is tried.
TEST_F(CliRun, AnOutputIsWrittenThroughOnlyTheUsersOwnSymbolicLinks) {
  const std::string run = "-s " + bundled_generator("xoshiro") + " -n 8k -N 2 --only TwoBit";
  write_text(dir_ / "mine.txt", "kept\n");
  fs::create_symlink(dir_ / "mine.txt", dir_ / "own.csv");
  const Invocation own = run_cli(run + " --pvalues " + path("own.csv") + " -o " + path("r1.txt"));
  ASSERT_EQ(own.status, 0) << own.out;
  EXPECT_NE(read_text(path("mine.txt")).find("sequence,label,pvalue"), std::string::npos);
  if (::geteuid() != 0) GTEST_SKIP() << "a link of another user's needs root to make";
  for (const char* target : {"victim.txt", "created-by-the-run.txt"}) {
    SCOPED_TRACE(target);
    if (std::string(target) == "victim.txt") write_text(dir_ / target, "someone else's\n");
    const fs::path link = dir_ / (std::string("planted-") + target);
    fs::create_symlink(dir_ / target, link);
    ASSERT_EQ(::lchown(link.c_str(), 54321, 54321), 0);
    for (const std::string& output : {"--pvalues " + link.string() + " -o " + path("r2.txt"),
                                      "-o " + link.string()}) {
      const Invocation r = run_cli(run + " " + output);
      EXPECT_EQ(r.status, 1) << r.out;
      EXPECT_NE(r.out.find("symbolic link of another user's (uid 54321)"), std::string::npos) << r.out;
    }
    if (std::string(target) == "victim.txt") {
      EXPECT_EQ(read_text(path(target)), "someone else's\n");
    } else {
      EXPECT_FALSE(fs::exists(dir_ / target));
    }
  }
}

// Two names of one file (a hard link) are one output: a second run on the other name is refused
// before it empties anything, and the first run's file stays whole.
TEST_F(CliRun, AHardLinkOfAnotherRunsPvalueFileIsRefused) {
  const std::string csv = path("same.csv");
  BackgroundCli first({"-s", bundled_generator("xoshiro"), "-n", "1M", "-N", "9999", "--no-views", "--only", "Weight",
                       "--pvalues", csv, "-o", path("r1.txt")},
                      path("log.txt"));
  ASSERT_TRUE(first.wait_for("\n1,", csv)) << first.log();
  fs::create_hard_link(csv, dir_ / "other.csv");
  const Invocation second = run_cli("-s " + bundled_generator("xoshiro") + " -n 8k -N 2 --only Weight --pvalues " +
                                    path("other.csv") + " -o " + path("r2.txt"));
  EXPECT_EQ(second.status, 1) << second.out;
  EXPECT_NE(second.out.find("under another name (a hard link of the same file)"), std::string::npos)
      << second.out;
  first.signal(SIGTERM);
  first.wait();
  const std::string text = read_text(csv);
  EXPECT_EQ(text.find('\0'), std::string::npos);
  EXPECT_EQ(text.find("-n 8k"), std::string::npos);
  EXPECT_NE(text.find("\n1,Weight"), std::string::npos);
}

// A lock directory someone else holds (world-writable, or not ours) moves the locks to the next
// private place, here the cache directory, instead of refusing the run; and the lock files go
// when their claims end.
TEST_F(CliRun, ALockDirectoryThatIsNotOursMovesTheLocksOn) {
  const fs::path shared = dir_ / "tmp";
  const fs::path hostile = shared / ("zorvalin-locks-" + std::to_string(::geteuid()));
  fs::create_directories(hostile);
  fs::permissions(hostile, fs::perms::all);
  const fs::path home = dir_ / "home";
  fs::create_directories(home);
  const Invocation r = run_shell("env -u XDG_RUNTIME_DIR -u XDG_CACHE_HOME TMPDIR=" + shared.string() + " HOME=" +
                                 home.string() + " " + cli_test::cli_binary() + " -s " +
                                 bundled_generator("xoshiro") + " -n 8k -N 2 --only TwoBit --pvalues " +
                                 path("p.csv") + " -o " + path("r.txt"));
  ASSERT_EQ(r.status, 0) << r.out;
  const fs::path locks = home / ".cache" / "zorvalin" / "locks";
  ASSERT_TRUE(fs::is_directory(locks));
  EXPECT_TRUE(fs::is_empty(locks));   // removed when free
  EXPECT_TRUE(fs::is_empty(hostile));
}

// A library that ends the program during the run, through exit() (the exit handlers run) or
// _exit() (they do not: the runner's own _exit is the one the library reaches), fails the run.
TEST_F(CliRun, AGeneratorThatEndsTheProgramIsAFailure) {
  for (const auto& [variable, call] : {std::pair{"ZORVALIN_TEST_EXIT_AFTER", "exit"},
                                       std::pair{"ZORVALIN_TEST_QUICK_EXIT_AFTER", "_exit"}}) {
    SCOPED_TRACE(call);
    const Invocation r = run_shell(std::string(variable) + "=100000 " + cli_test::cli_binary() + " -s " +
                                   environment_generator() + " -n 1M -N 10 --only Weight --fail-below 1e-4 -o " +
                                   path("r.txt"));
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_NE(r.out.find(std::string("the generator library called ") + call + ")"), std::string::npos) << r.out;
    EXPECT_FALSE(fs::exists(dir_ / "r.txt"));
  }
}

TEST_F(CliRun, AGeneratorsNameAndDescriptionAreCutAndEscapedInTheReport) {
  const Invocation r = run_shell("ZORVALIN_TEST_NAME=\"$(printf 'a\\033[2Jb')\" ZORVALIN_TEST_DESC=\"$(head -c 10000 /dev/zero | tr '\\0' x)\" " +
                                 cli_test::cli_binary() + " -s " + environment_generator() +
                                 " -n 8k -N 2 --only TwoBit -o " + path("r.txt"));
  ASSERT_EQ(r.status, 0) << r.out;
  const std::string report = read_text(path("r.txt"));
  EXPECT_EQ(report.find('\x1b'), std::string::npos);
  EXPECT_NE(report.find("a\\x1B[2Jb"), std::string::npos);
  EXPECT_NE(report.find(std::string(4096, 'x') + "..."), std::string::npos);
  EXPECT_EQ(report.find(std::string(4097, 'x')), std::string::npos);
}

TEST_F(CliRun, ATestThatCannotGetItsMemoryIsLeftOutWithAMessage) {
  // Serial's counters for 2^25 patterns (128 MiB) do not fit under a 100 MB address-space limit.
  const Invocation r = run_shell("ulimit -v 100000; exec " + cli_test::cli_binary() + " -s " +
                                 bundled_generator("xoshiro") + " -n 128M -N 1 --no-views --only Serial,TwoBit --set Serial.smin=25 --set Serial.smax=25 -o " +
                                 path("r.txt"));
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("Serial: not enough memory"), std::string::npos) << r.out;
}

}  // namespace
}  // namespace zorvalin::cli
