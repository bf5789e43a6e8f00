// The runner in pipelines: standard input as a source, the bit order, the JSON summary.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <nlohmann/json.hpp>
#include <random>
#include <set>
#include <sstream>

#include "tests/cli/cli_fixture.h"

namespace zorvalin::cli {
namespace {

using cli_test::read_text;
using cli_test::run_shell;
using nlohmann::json;

std::string cli() { return cli_test::cli_binary(); }

TEST_F(CliRun, APipeGivesTheSamePvaluesAsTheFile) {
  const std::string source = write_random("rnd.bin", 64 * 1024);
  for (const char* n : {"65536", "65541"}) {   // a multiple of 8, and not
    SCOPED_TRACE(n);
    const std::string options = std::string(" -n ") + n + " -N 6 --only Weight,TwoBit,Runs";
    const Invocation file =
        run_cli("-s " + source + options + " -o " + path("f.txt") + " --pvalues " + path("f.csv"));
    const Invocation pipe = run_shell("cat " + source + " | " + cli() + " -s -" + options + " -o " +
                                      path("p.txt") + " --pvalues " + path("p.csv"));
    ASSERT_EQ(file.status, 0) << file.out;
    ASSERT_EQ(pipe.status, 0) << pipe.out;
    EXPECT_EQ(cli_test::pvalue_rows(read_text(path("p.csv"))), cli_test::pvalue_rows(read_text(path("f.csv"))));
    EXPECT_NE(read_text(path("p.txt")).find("Input: standard input\n"), std::string::npos);
  }
}

TEST_F(CliRun, APipeThatEndsEarlyOrGoesOnIsHandled) {
  const std::string source = write_random("rnd.bin", 4 * 1024 + 512);   // 4.5 sequences of 8 kbit
  const Invocation early =
      run_shell("cat " + source + " | " + cli() + " -s - -n 8k -N 10 --only TwoBit -o " + path("r.txt"));
  EXPECT_EQ(early.status, 4) << early.out;   // fewer sequences than asked
  EXPECT_NE(early.out.find("File \"standard input\""), std::string::npos) << early.out;
  EXPECT_NE(early.out.find("Only 4 sequence(s) have been tested."), std::string::npos);

  const Invocation empty =
      run_shell("true | " + cli() + " -s - -n 8k -N 3 --only TwoBit -o " + path("r.txt"));
  EXPECT_EQ(empty.status, 1) << empty.out;
  EXPECT_NE(empty.out.find("no sequence was tested"), std::string::npos);

  // The writer still has most of its data when N sequences are done: the run ends normally.
  const std::string big = write_random("big.bin", 1 << 20);
  const Invocation more = run_shell("cat " + big + " " + big + " " + big + " | " + cli() +
                                    " -s - -n 8k -N 3 --only TwoBit -o " + path("r.txt"));
  EXPECT_EQ(more.status, 0) << more.out;
  EXPECT_EQ(more.out.find("WARNING"), std::string::npos) << more.out;
}

TEST_F(CliRun, MsbFirstEqualsLsbFirstOnBitReversedBytes) {
  const std::string source = write_random("rnd.bin", 16 * 1024);
  std::string bytes = read_text(source);
  for (char& c : bytes) {
    unsigned b = static_cast<unsigned char>(c), r = 0;
    for (int i = 0; i < 8; ++i) r |= ((b >> i) & 1u) << (7 - i);
    c = static_cast<char>(r);
  }
  std::ofstream(path("reversed.bin"), std::ios::binary) << bytes;
  const std::string options = " -n 16389 -N 7 --only Weight,TwoBit,Serial --set Serial.smax=8";
  ASSERT_EQ(run_cli("-s " + source + options + " --bit-order msb -o " + path("m.txt") +
                    " --pvalues " + path("m.csv")).status, 0);
  ASSERT_EQ(run_cli("-s " + path("reversed.bin") + options + " -o " + path("l.txt") +
                    " --pvalues " + path("l.csv")).status, 0);
  EXPECT_EQ(cli_test::pvalue_rows(read_text(path("m.csv"))), cli_test::pvalue_rows(read_text(path("l.csv"))));
  EXPECT_NE(read_text(path("m.txt")).find("Bit order: most significant bit of each byte first"),
            std::string::npos);
  // Without the option the order differs: the test above is not vacuous.
  ASSERT_EQ(run_cli("-s " + source + options + " -o " + path("d.txt") + " --pvalues " +
                    path("d.csv")).status, 0);
  EXPECT_NE(cli_test::pvalue_rows(read_text(path("d.csv"))), cli_test::pvalue_rows(read_text(path("l.csv"))));
}

TEST_F(CliRun, BadStandardInputUsesAreUsageErrors) {
  const Invocation terminal =
      run_shell("script -qec '" + cli() + " -s - -n 1k -N 1 -o " + path("r.txt") + "' /dev/null");
  EXPECT_EQ(terminal.status, 2) << terminal.out;
  EXPECT_NE(terminal.out.find("which is a terminal here"), std::string::npos) << terminal.out;
  const Invocation zero = run_shell("true | " + cli() + " -s - -n 0 -N 1");
  EXPECT_EQ(zero.status, 2);
  EXPECT_NE(zero.out.find("needs a sequence length"), std::string::npos) << zero.out;
  const Invocation order = run_cli("-s x.bin --bit-order big");
  EXPECT_EQ(order.status, 2);
  EXPECT_NE(order.out.find("--bit-order expects lsb or msb"), std::string::npos) << order.out;
}

// Every key path of a document, with array elements folded into "[]".
void collect_keys(const json& value, const std::string& prefix, std::set<std::string>& keys) {
  if (value.is_object()) {
    for (const auto& [key, child] : value.items()) {
      keys.insert(prefix + "." + key);
      collect_keys(child, prefix + "." + key, keys);
    }
  } else if (value.is_array()) {
    for (const json& child : value) collect_keys(child, prefix + "[]", keys);
  }
}

// The JSON example of the user guide (doc/runner.md), between ```json and ```.
json readme_example() {
  const std::string readme = read_text(std::string(ZORVALIN_SOURCE_DIR) + "/doc/runner.md");
  const std::size_t start = readme.find("```json\n");
  const std::size_t end = readme.find("```", start + 8);
  EXPECT_NE(start, std::string::npos);
  return json::parse(readme.substr(start + 8, end - start - 8));
}

TEST_F(CliRun, TheJsonSummaryHoldsTheReportsFiguresInTheDocumentedLayout) {
  const Invocation r = run_cli("-s " + bundled_generator("biased") +
                               " -n 64k -N 12 --only Weight,TwoBit,Cusum --set Weight.smax=4 -o " +
                               path("r.txt") + " --summary " + path("s.json") + " --fail-below 1e-4");
  ASSERT_EQ(r.status, 3) << r.out;
  const json summary = json::parse(read_text(path("s.json")));
  EXPECT_EQ(summary["format"], 1);
  EXPECT_EQ(summary["run"]["sequences_tested"], 12);
  EXPECT_EQ(summary["run"]["source_kind"], "generator library");
  EXPECT_EQ(summary["verdict"]["result"], "fail");
  const json& tests = summary.at("run").at("tests");
  const auto weight = std::find_if(tests.begin(), tests.end(),
                                   [](const json& t) { return t.at("name") == "Weight"; });
  ASSERT_NE(weight, tests.end());
  EXPECT_EQ(weight->at("parameters").at("smax"), 4);

  // Every row of the report's table is a sub-test of the summary, with the same count and KS.
  std::istringstream report(read_text(path("r.txt")));
  std::string line;
  std::size_t rows = 0;
  while (std::getline(report, line)) {
    for (const json& s : summary["subtests"]) {
      const std::string label = s["label"];
      const std::size_t at = line.find(label + " ");
      if (at == std::string::npos || at != line.find_first_not_of(' ')) continue;
      std::istringstream fields(line.substr(at + label.size()));
      std::string count, ks;
      fields >> count >> ks;
      EXPECT_EQ(std::stoi(count), s["count"].get<int>()) << line;
      if (s["ks"].is_number() && s["ks"].get<double>() >= 0.001) {
        char text[32];
        std::snprintf(text, sizeof text, "%.4f", s["ks"].get<double>());
        EXPECT_EQ(ks, text) << line;
      }
      ++rows;
      break;
    }
    if (line.find("Pearson") != std::string::npos) break;
  }
  EXPECT_EQ(rows, summary["subtests"].size());

  // The guide's example has the same layout ("markers" appear only where a figure is missing).
  std::set<std::string> documented, written;
  collect_keys(readme_example(), "", documented);
  collect_keys(summary, "", written);
  const auto is_marker = [](const std::string& key) { return key.find(".markers") != std::string::npos; };
  std::erase_if(documented, is_marker);
  std::erase_if(written, is_marker);
  EXPECT_EQ(documented, written);
}

// A source name that is not UTF-8 (a file name in Latin-1) goes into the p-value file's records
// and the summary with the bad byte replaced by U+FFFD: the run ends normally, its JSON is valid,
// and its p-value file merges.
TEST_F(CliRun, ANameThatIsNotUtf8IsWrittenReplacedAndTheFilesMerge) {
  const std::string source = path("caf\xE9-\xFF.bin");
  std::ofstream(source, std::ios::binary) << read_text(write_random("rnd.bin", 16 * 1024));
  const Invocation run = run_cli("-s '" + source + "' -n 16k -N 6 --only Weight,TwoBit -o " +
                                 path("r.txt") + " --pvalues " + path("p.csv") + " --summary " +
                                 path("s.json"));
  ASSERT_EQ(run.status, 0) << run.out;
  const std::string replaced = path("caf\xEF\xBF\xBD-\xEF\xBF\xBD.bin");
  EXPECT_EQ(json::parse(read_text(path("s.json")))["run"]["source"], replaced);
  EXPECT_NE(read_text(path("p.csv")).find("# zorvalin-end "), std::string::npos);

  const Invocation merge = run_cli("--merge " + path("p.csv") + " -o " + path("m.txt") +
                                   " --summary " + path("m.json"));
  ASSERT_EQ(merge.status, 0) << merge.out;
  EXPECT_EQ(json::parse(read_text(path("m.json")))["run"]["source"], replaced);
  EXPECT_NE(read_text(path("m.txt")).find("Input file: " + replaced), std::string::npos);
}

}  // namespace
}  // namespace zorvalin::cli
