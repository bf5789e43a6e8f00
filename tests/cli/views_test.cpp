// The views: their own runs (their options, counts and files), whole runs in which a generator
// whose low bits are linear fails its bit-0 view while its words pass, and the views of a
// sharded run, merged.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <csignal>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli/views.h"
#include "tests/cli/cli_fixture.h"

namespace zorvalin::cli {
namespace {

const View& view_named(const std::string& name) {
  for (const View& view : default_views())
    if (view.name == name) return view;
  throw std::runtime_error("no view " + name);
}

TEST(Views, AViewRunsOnTheRunsBytesWithItsOwnTakeTestsAndFiles) {
  const View& bit0 = view_named("bit 0");
  const View& byte = view_named("low byte");
  const View& linear = view_named("bit 0 linear");
  // 50 sequences of 1 Mbit hold 50/32 Mbit of bit 0 and 12.5 Mbit of the low byte.
  EXPECT_EQ(view_count(bit0, 1 << 20, 50), 1);
  EXPECT_EQ(view_count(byte, 1 << 20, 50), 12);
  // Bit 0 runs at 1 Mbit at least; at least one sequence. The linear view is one sequence of
  // 1 Mbit whatever the run, none when a file holds less.
  EXPECT_EQ(view_length(bit0, 1 << 16), 1u << 20);
  EXPECT_EQ(view_count(bit0, 1 << 16, 1000), 1);
  EXPECT_EQ(view_count(bit0, 1 << 20, 3200), 100);
  EXPECT_EQ(view_count(linear, 1 << 20, 3200), 1);
  EXPECT_EQ(view_length(linear, 1 << 24), 1u << 20);
  EXPECT_EQ(view_count(linear, 1 << 20, 3200, uint64_t{16} << 20), 0);
  EXPECT_EQ(view_length(byte, 1 << 16), 1u << 16);
  EXPECT_EQ(view_path("out/r.txt", bit0), "out/r_bit0.txt");
  // The cheap views come first.
  EXPECT_TRUE(default_views().back().linear_complexity);

  ViewOutputs outputs{"out/r_bit0linear.txt", "/tmp/s.json", "p_bit0linear.csv", ""};
  const std::vector<std::string> args =
      view_arguments({"-s", "g.so", "--views", "--battery", "quick", "-N", "50", "--until-fail", "--max-bits", "1G",
                      "--shard", "1/2"},
                     linear, 1 << 20, 1, outputs);
  const std::string joined = [&] {
    std::string text;
    for (const std::string& a : args) text += a + " ";
    return text;
  }();
  EXPECT_EQ(joined.find("--views"), std::string::npos) << joined;
  EXPECT_EQ(joined.find("--battery"), std::string::npos) << joined;
  // Under --until-fail a view is judged once.
  EXPECT_EQ(joined.find("--until-fail"), std::string::npos) << joined;
  EXPECT_EQ(joined.find("--max-bits"), std::string::npos) << joined;
  EXPECT_EQ(joined.find("--shard"), std::string::npos) << joined;   // shard 0 tests it whole
  for (const char* part : {"-s g.so ", "--take 31:1 -n 1048576 -N 1 --only LiCo ",
                           "-o out/r_bit0linear.txt --summary /tmp/s.json --set LiCo.len=140000 --pvalues "
                           "p_bit0linear.csv"})
    EXPECT_NE(joined.find(part), std::string::npos) << part << " in " << joined;
  // The other views keep the shard, and test the quick battery.
  std::string quick;
  for (const std::string& a : view_arguments({"-s", "g.so", "--shard", "1/2"}, bit0, 1 << 20, 4, outputs))
    quick += a + " ";
  EXPECT_NE(quick.find("--shard 1/2"), std::string::npos) << quick;
  EXPECT_EQ(quick.find("LiCo"), std::string::npos) << quick;
}

// Bit 0 of MT19937's words has linear complexity 19,937, of xorshift128+'s at most 128: both fail
// the bit-0 view in its one sequence while their words pass; PCG32 passes every view.
TEST_F(CliRun, ViewsCatchGeneratorsWhoseLowBitsAreLinear) {
  struct Case {
    const char* generator;
    int status;
    const char* views;
  };
  const Case cases[] = {
      {"mt19937", 3, "bit 0 linear FAIL"},
      {"xorshift128plus", 3, "bit 0 linear FAIL"},
      {"pcg32", 0, "Views: bit 0 PASS"},
  };
  for (const Case& c : cases) {
    const Invocation r = run_cli("-s " + bundled_generator(c.generator) +
                                 " -n 1M -N 32 --only Serial --fail-below 1e-6 -o " + path("r.txt") +
                                 " --summary " + path("s.json"));
    EXPECT_EQ(r.status, c.status) << c.generator << ": " << r.out;
    EXPECT_NE(r.out.find(c.views), std::string::npos) << c.generator << ": " << r.out;
    EXPECT_NE(r.out.find("== The stream as it comes =="), std::string::npos) << r.out;
    for (const char* file : {"r.txt", "r_bit0.txt", "r_lowbyte.txt", "r_bit0linear.txt", "s_bit0.json",
                             "s_lowbyte.json", "s_bit0linear.json"})
      EXPECT_TRUE(fs::exists(path(file))) << c.generator << ": " << file;
    // The run's summary lists the views with their grades and summaries.
    const nlohmann::json views = nlohmann::json::parse(cli_test::read_text(path("s.json"))).at("views");
    ASSERT_EQ(views.size(), 3u);
    EXPECT_EQ(views[2].at("view"), "bit 0 linear");
    EXPECT_EQ(views[2].at("take"), "31:1");
    EXPECT_EQ(views[2].at("grade"), c.status == 3 ? "fail" : "pass") << c.generator;
    EXPECT_EQ(views[1].at("summary"), path("s_lowbyte.json"));
  }
  // Testing until failure ends at the failing view: the stream itself is not tested.
  const Invocation r = run_cli("-s " + bundled_generator("mt19937") +
                               " --until-fail -n 1M -N 2 --fail-below 1e-6 -o " + path("u.txt"));
  EXPECT_EQ(r.status, 3) << r.out;
  EXPECT_NE(r.out.find("The run ends at the failing view"), std::string::npos) << r.out;
  EXPECT_FALSE(fs::exists(path("u.txt"))) << r.out;

  // A report that cannot be written is refused before a view runs and writes beside it.
  const std::string own_program = std::string(ZORVALIN_PROGRAM_DIR) + "/zorvalin-cli";
  const Invocation own = run_cli("-s " + bundled_generator("pcg32") + " -o " + own_program);
  EXPECT_EQ(own.status, 1) << own.out;
  EXPECT_EQ(own.out.find("View "), std::string::npos) << own.out;
  EXPECT_FALSE(fs::exists(own_program + "_bit0.summary.json"));
}

// Where the views cannot be taken they are left out, with a line that says why; asked for there
// (--views), they are a usage error. A file too short for a view leaves that view out.
TEST_F(CliRun, ViewsAreLeftOutWhereTheyCannotBeTaken) {
  const std::string pcg = "-s " + bundled_generator("pcg32") + " -N 2 --only Serial -o " + path("r.txt");
  const std::pair<const char*, const char*> left_out[] = {
      {" -n 64k --take 31:1", "Views: not tested: the run tests a --take of its words already"},
      {" -n 64k --first 3", "Views: not tested: a run from --first"},
      {" -n 1M --shard 1/2", "Views: not tested: the bit 0 view's 1 sequence cannot be split into 2 shards"},
  };
  for (const auto& [options, line] : left_out) {
    const Invocation r = run_cli(pcg + options);
    EXPECT_EQ(r.status, 0) << options << ": " << r.out;
    EXPECT_NE(r.out.find(line), std::string::npos) << options << ": " << r.out;
    EXPECT_EQ(r.out.find("View bit 0"), std::string::npos) << options << ": " << r.out;
    EXPECT_EQ(run_cli(pcg + options + " --no-views").out.find("Views:"), std::string::npos) << options;
  }
  for (const char* refused : {"--views --take 31:1", "--views --first 2", "--views -n 0", "--views --bit-order msb"}) {
    const Invocation u = run_cli("-s " + bundled_generator("pcg32") + " " + refused);
    EXPECT_EQ(u.status, 2) << refused << ": " << u.out;
    EXPECT_NE(u.out.find("--views takes its views"), std::string::npos) << refused << ": " << u.out;
  }
  EXPECT_EQ(run_cli("-s " + bundled_generator("pcg32") + " --views --no-views").status, 2);

  // 2 Mbit of a file: bit 0 has 64 kbit of it, less than its one 1 Mbit sequence; the low byte
  // has 512 kbit, 8 sequences of 64 kbit.
  const std::string file = write_random("two.bin", 256 * 1024);
  const Invocation r = run_cli("-s " + file + " -n 64k -N 32 --only Serial -o " + path("f.txt") + " --summary " +
                               path("f.json"));
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("Views: bit 0 not tested (the source holds less than one 1 Mbit sequence of it), low byte PASS"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("View low byte of each 32-bit word (--take 24:8), 8 sequences of 64 kbit:"), std::string::npos)
      << r.out;
  const nlohmann::json views = nlohmann::json::parse(cli_test::read_text(path("f.json"))).at("views");
  EXPECT_TRUE(views[0].at("grade").is_null());
  EXPECT_TRUE(views[0].at("summary").is_null());
  EXPECT_EQ(views[0].at("not_tested"), "the source holds less than one 1 Mbit sequence of it");
}

// The shards of a run test the same shards of its views; the merge of the shards merges their
// views' p-value files too, into the views of the one run.
TEST_F(CliRun, AShardedRunsViewsMergeIntoTheViewsOfTheOneRun) {
  const std::string run = "-s " + bundled_generator("xoshiro") + " -n 1M -N 64 --only Serial --set Serial.smax=4";
  ASSERT_EQ(run_cli(run + " -o " + path("w.txt") + " --summary " + path("w.json")).status, 0);
  for (const char* shard : {"0", "1"}) {
    const Invocation part = run_cli(run + " --shard " + shard + "/2 -o " + path("s.txt") + " --pvalues " +
                                    path(std::string("s") + shard + ".csv"));
    ASSERT_EQ(part.status, 0) << part.out;
    EXPECT_NE(part.out.find("View bit 0 of each 32-bit word (--take 31:1), 2 sequences of 1 Mbit:"),
              std::string::npos)
        << part.out;
    EXPECT_TRUE(fs::exists(path(std::string("s") + shard + "_bit0.csv")));
    // The linear view's one sequence is tested whole, by shard 0.
    EXPECT_EQ(fs::exists(path(std::string("s") + shard + "_bit0linear.csv")), shard == std::string("0"));
  }
  const Invocation merged = run_cli("--merge " + path("s0.csv") + " " + path("s1.csv") + " -o " + path("m.txt") +
                                    " --summary " + path("m.json") + " --html " + path("m.html"));
  ASSERT_EQ(merged.status, 0) << merged.out;
  EXPECT_NE(merged.out.find("Views: bit 0 PASS (" + path("m_bit0.txt") + "), low byte PASS"), std::string::npos)
      << merged.out;
  const auto judged = [this](const std::string& summary) {
    const nlohmann::json d = nlohmann::json::parse(cli_test::read_text(path(summary)));
    return d.at("subtests").dump() + d.at("verdict").at("grade").dump();
  };
  EXPECT_EQ(judged("m_bit0.json"), judged("w_bit0.json"));
  EXPECT_EQ(judged("m_lowbyte.json"), judged("w_lowbyte.json"));
  EXPECT_EQ(judged("m_bit0linear.json"), judged("w_bit0linear.json"));
  const nlohmann::json views = nlohmann::json::parse(cli_test::read_text(path("m.json"))).at("views");
  ASSERT_EQ(views.size(), 3u);
  EXPECT_EQ(views[1].at("summary"), path("m_lowbyte.json"));
  const std::string html = cli_test::read_text(path("m.html"));
  EXPECT_NE(html.find("low byte (--take 24:8) PASS</span> (its page: m_lowbyte.html)"), std::string::npos);

  // A merge of some of the shards' views only is not a merge of the run's views.
  fs::remove(path("s1_bit0.csv"));
  const Invocation part =
      run_cli("--merge " + path("s0.csv") + " " + path("s1.csv") + " -o " + path("m.txt") + " --quiet");
  EXPECT_NE(part.out.find("bit 0 not tested (1 of the 2 shards have its p-value file; --partial merges those)"),
            std::string::npos)
      << part.out;
}

// A stop signal sent to the runner alone (as a batch system sends SIGTERM) reaches the view's
// run too: both stop after their sequence, the view's run with its report, and the runner tests
// nothing more; no run of it is left behind.
TEST_F(CliRun, AStopSignalToTheRunnerStopsTheViewsRunToo) {
  cli_test::BackgroundCli cli({"-s", bundled_generator("xoshiro"), "-n", "4M", "-N", "9999",
                               "-o", path("r.txt")},
                              path("log.txt"));
  ASSERT_TRUE(cli.wait_for("Sequence 1 done.")) << cli.log();
  cli.signal(SIGTERM);
  const int status = cli.wait();
  ASSERT_TRUE(WIFEXITED(status)) << cli.log();
  EXPECT_EQ(WEXITSTATUS(status), 5) << cli.log();
  EXPECT_NE(cli_test::read_text(path("r_bit0.txt")).find("Run stopped on request after "), std::string::npos);
  EXPECT_EQ(cli.log().find("View low byte"), std::string::npos) << cli.log();
  EXPECT_FALSE(fs::exists(path("r.txt")));
}

}  // namespace
}  // namespace zorvalin::cli
