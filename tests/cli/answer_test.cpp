// What a run answers on standard output: the verdict of every run and merge, testing until
// failure, and bit selection from words (--take), checked end to end on the built runner.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <fstream>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "outputs/verdict.h"
#include "core/message_sink.h"
#include "engine/format.h"
#include "sources/bit_selection.h"
#include "sources/generator_library.h"
#include "tests/cli/cli_fixture.h"

namespace zorvalin::cli {

using namespace outputs;
namespace {

using cli_test::pvalue_rows;
using cli_test::read_text;
using cli_test::run_shell;
using json = nlohmann::json;

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The line of `text` that starts with `start`, or "".
std::string line_starting(const std::string& text, const std::string& start) {
  for (const std::string& line : lines_of(text))
    if (line.rfind(start, 0) == 0) return line;
  return {};
}

constexpr const char* kSelection = " --only Weight,TwoBit,Cusum,Runs --set Runs.lmax=4 --set Runs.smax=4";

TEST_F(CliRun, EveryRunEndsWithAVerdictWorstFirstAsTheSummarySaysIt) {
  const Invocation pass =
      run_cli("-s " + bundled_generator("xoshiro") + " -n 256k -N 20" + kSelection + " -o " + path("p.txt"));
  ASSERT_EQ(pass.status, 0) << pass.out;
  EXPECT_NE(pass.out.find("\nPASS: all "), std::string::npos) << pass.out;
  EXPECT_NE(pass.out.find(" uniform at 1e-4 over 20 sequences of 256 kbit\n"), std::string::npos) << pass.out;

  const Invocation fail = run_cli("-s " + bundled_generator("biased") + " -n 256k -N 20" + kSelection + " -o " +
                                  path("f.txt") + " --summary " + path("f.json"));
  ASSERT_EQ(fail.status, 0) << fail.out;   // without --fail-below the verdict sets no status
  const json summary = json::parse(read_text(path("f.json")));
  const json& verdict = summary.at("verdict");
  EXPECT_EQ(verdict.at("grade"), "fail");
  EXPECT_EQ(verdict.at("threshold"), 1e-6);
  EXPECT_EQ(verdict.at("sets_exit_status"), false);
  const json& outside = verdict.at("outside");
  ASSERT_GT(outside.size(), 0u);
  const std::string headline = line_starting(fail.out, "FAIL: ");
  EXPECT_EQ(headline.rfind(std::to_string(verdict.at("subtests_failed").get<int>()) + " of " +
                               std::to_string(verdict.at("subtests_judged").get<int>()) + " sub-tests",
                           6),
            6u)
      << headline;
  // The listed rows are the summary's outside sub-tests in its order, which is worst first.
  const std::vector<std::string> lines = lines_of(fail.out);
  const auto header = std::find_if(lines.begin(), lines.end(),
                                   [](const std::string& l) { return l.rfind("  sub-test ", 0) == 0; });
  ASSERT_NE(header, lines.end()) << fail.out;
  std::size_t listed = 0;
  for (auto line = header + 1; line != lines.end() && line->rfind("  ", 0) == 0 &&
                               line->rfind("  panel, ", 0) != 0 && line->rfind("  ...", 0) != 0;
       ++line, ++listed) {
    ASSERT_LT(listed, outside.size());
    EXPECT_EQ(line->rfind("  " + outside[listed].at("label").get<std::string>() + " ", 0), 0u) << *line;
  }
  EXPECT_EQ(listed, std::min<std::size_t>(outside.size(), 15));
  for (std::size_t i = 1; i < outside.size(); ++i) {
    const json& a = outside[i - 1].at("pvalue");
    const json& b = outside[i].at("pvalue");
    if (!a.is_null() && !b.is_null()) {
      EXPECT_LE(a.get<double>(), b.get<double>());
    }
    if (a.is_number()) {
      EXPECT_FALSE(b.is_null()) << "a fail marker comes before every p-value";
    }
  }

  // --quiet: the verdict line alone, and the views' line when a view did not pass.
  const Invocation quiet = run_cli("-s " + bundled_generator("biased") + " -n 256k -N 20" + kSelection + " -o " +
                                   path("q.txt") + " --quiet");
  EXPECT_EQ(quiet.status, 0);
  EXPECT_EQ(quiet.out.substr(0, quiet.out.find("Views: ")), headline + "\n");
  EXPECT_EQ(lines_of(quiet.out).size(), 2u) << quiet.out;
  EXPECT_EQ(run_cli("-s " + bundled_generator("biased") + " -n 256k -N 20" + kSelection + " -o " + path("q.txt") +
                    " --quiet --no-views").out,
            headline + "\n");
}

// Colour on a terminal only, and never with NO_COLOR; script(1) gives the runner a terminal.
TEST_F(CliRun, TheVerdictIsColouredOnATerminalUnlessNoColor) {
  const std::string run = cli_test::cli_binary() + " -s " + bundled_generator("biased") + " -n 64k -N 5" +
                          " --only TwoBit --quiet -o " + path("r.txt");
  const Invocation terminal = run_shell("script -qec '" + run + "' /dev/null");
  if (terminal.status != 0 && terminal.out.find("FAIL") == std::string::npos) GTEST_SKIP() << terminal.out;
  EXPECT_NE(terminal.out.find("\033[1;31mFAIL\033[0m: "), std::string::npos) << terminal.out;
  const Invocation no_color = run_shell("NO_COLOR=1 script -qec '" + run + "' /dev/null");
  EXPECT_NE(no_color.out.find("FAIL: "), std::string::npos) << no_color.out;
  EXPECT_EQ(no_color.out.find('\033'), std::string::npos) << no_color.out;
  const Invocation pipe = run_shell(run + " | cat");
  EXPECT_EQ(pipe.out.find('\033'), std::string::npos) << pipe.out;
}

// A merge ends with the same verdict as one run over its sequences, and --fail-below keeps its
// line and status.
TEST_F(CliRun, AMergeGivesTheVerdictOfOneRun) {
  const std::string common = "-s " + bundled_generator("biased") + " -n 64k -N 6" + kSelection;
  const Invocation whole = run_cli(common + " -o " + path("w.txt") + " --fail-below 1e-4");
  ASSERT_EQ(whole.status, 3) << whole.out;
  for (int shard = 0; shard < 2; ++shard) {
    const Invocation part = run_cli(common + " --shard " + std::to_string(shard) + "/2 -o " +
                                    path("s.txt") + " --pvalues " + path("s" + std::to_string(shard) + ".csv"));
    ASSERT_EQ(part.status, 0) << part.out;
  }
  const Invocation merged =
      run_cli("--merge " + path("s0.csv") + " " + path("s1.csv") + " -o " + path("m.txt") + " --fail-below 1e-4");
  EXPECT_EQ(merged.status, 3) << merged.out;
  const std::string headline = line_starting(whole.out, "FAIL: ");
  EXPECT_FALSE(headline.empty()) << whole.out;
  EXPECT_EQ(line_starting(merged.out, "FAIL: "), headline);
  EXPECT_EQ(line_starting(merged.out, "Verdict: FAIL (threshold 0.0001)"),
            line_starting(whole.out, "Verdict: FAIL (threshold 0.0001)"));
}

// The selected stream, bit by bit from the definition, as bytes.
std::string selected_bytes(const std::vector<uint32_t>& units, const BitSelection& s) {
  std::string bytes;
  unsigned char byte = 0;
  int filled = 0;
  const std::size_t per_word = static_cast<std::size_t>(s.word_bits / 32);
  for (std::size_t w = 0; w + per_word <= units.size(); w += per_word) {
    const uint64_t word = per_word == 1 ? units[w] : units[w] | static_cast<uint64_t>(units[w + 1]) << 32;
    for (int j = 0; j < s.keep; ++j) {
      byte |= static_cast<unsigned char>((word >> (s.word_bits - s.drop - s.keep + j) & 1) << filled);
      if (++filled == 8) bytes += static_cast<char>(byte), byte = 0, filled = 0;
    }
  }
  return bytes;
}

void write_file(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

std::string as_bytes(const std::vector<uint32_t>& units) {
  return std::string(reinterpret_cast<const char*>(units.data()), units.size() * 4);
}

struct NoLog : MessageSink {
  void append(std::string_view) override {}
};

// --take on a file of known words, on a generator library and on standard input tests exactly the
// stream the definition gives: the p-values equal those of that stream written out as a file.
TEST_F(CliRun, TakeTestsExactlyTheSelectedBits) {
  std::mt19937 random(5);
  std::vector<uint32_t> words(96 * 1024);
  for (uint32_t& w : words) w = random();
  write_file(path("words.bin"), as_bytes(words));

  GeneratorLibrary library;
  NoLog log;
  ASSERT_TRUE(library.load(bundled_generator("xoshiro"), log).loaded);
  std::vector<uint32_t> generated(words.size());
  library.words(generated.data(), generated.size());
  library.unload();

  struct Case {
    const char* what;
    std::string source;
    const std::vector<uint32_t>* units;
    BitSelection selection;
    const char* pipe;
  };
  const Case cases[] = {
      {"low 4 bits of 32", path("words.bin"), &words, {32, 28, 4}, ""},
      {"a 40-bit field of 64", path("words.bin"), &words, {64, 3, 40}, ""},
      {"standard input", "-", &words, {32, 7, 9}, "cat words.bin | "},
      {"generator, 64-bit words", bundled_generator("xoshiro"), &generated, {64, 20, 11}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    write_file(path("expected.bin"), selected_bytes(*c.units, c.selection));
    const std::string tests = " -n 40000 -N 3" + std::string(kSelection);
    const std::string take = strprintf(" --take %d:%d --word-bits %d", c.selection.drop, c.selection.keep,
                                       c.selection.word_bits);
    const Invocation selected = run_shell("cd " + dir_.string() + " && " + c.pipe + cli_test::cli_binary() +
                                          " -s " + c.source + take + tests + " -o t.txt --pvalues t.csv");
    ASSERT_EQ(selected.status, 0) << selected.out;
    const Invocation plain = run_cli("-s " + path("expected.bin") + tests + " -o " + path("e.txt") +
                                     " --pvalues " + path("e.csv"));
    ASSERT_EQ(plain.status, 0) << plain.out;
    EXPECT_EQ(pvalue_rows(read_text(path("t.csv"))), pvalue_rows(read_text(path("e.csv"))));
    EXPECT_NE(read_text(path("t.txt")).find("Bit selection : " + selection_text(c.selection)), std::string::npos);
  }
}

// Shards of a selected stream start inside a word (n is not a multiple of S) and record the
// selection; a merge refuses files of different selections.
TEST_F(CliRun, ShardsCarryTheSelection) {
  const std::string common = "-s " + bundled_generator("xoshiro") + " --take 5:7 -n 40003 -N 4 --only Weight,TwoBit";
  ASSERT_EQ(run_cli(common + " -o " + path("w.txt") + " --pvalues " + path("w.csv")).status, 0);
  std::string rows;
  for (int shard = 0; shard < 2; ++shard) {
    const std::string csv = path("s" + std::to_string(shard) + ".csv");
    ASSERT_EQ(run_cli(common + " --shard " + std::to_string(shard) + "/2 -o " + path("s.txt") + " --pvalues " + csv)
                  .status,
              0);
    const std::string part = pvalue_rows(read_text(csv));
    rows += shard == 0 ? part : part.substr(part.find('\n') + 1);   // one column line
  }
  EXPECT_EQ(rows, pvalue_rows(read_text(path("w.csv"))));
  const Invocation merged = run_cli("--merge " + path("s0.csv") + " " + path("s1.csv") + " -o " + path("m.txt") +
                                    " --summary " + path("m.json"));
  ASSERT_EQ(merged.status, 0) << merged.out;
  EXPECT_NE(merged.out.find("(--take 5:7 of 32-bit words (bits 26..20 of each word))"), std::string::npos)
      << merged.out;
  EXPECT_EQ(json::parse(read_text(path("m.json"))).at("run").at("selection").at("keep"), 7);

  const Invocation other = run_cli("-s " + bundled_generator("xoshiro") + " -n 40003 -N 2 --only Weight,TwoBit --first 2 -o " +
                                   path("o.txt") + " --pvalues " + path("other.csv"));
  ASSERT_EQ(other.status, 0) << other.out;
  const Invocation refused = run_cli("--merge " + path("s0.csv") + " " + path("other.csv") + " -o " + path("x.txt"));
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.out.find("differ in the bit selection (--take, --word-bits): --take 5:7 of 32-bit words"),
            std::string::npos)
      << refused.out;
}

// The standard checks that bit selection makes possible, against what is known of the generators:
// an LCG with a power-of-two modulus has short periods in its low bits (bit k repeats every
// 2^(k+1) outputs) and good high bits; MT19937's bits each follow a linear recurrence of degree
// 19937, which linear complexity over blocks of 40000 bits sees at once (the whole word mixes 32
// recurrences and passes).
TEST_F(CliRun, SelectedBitsFailWhereTheirGeneratorIsKnownWeak) {
  {
    std::mt19937 mt;   // the standard's default seed
    std::vector<uint32_t> words(1600000);
    for (uint32_t& w : words) w = mt();
    write_file(path("mt.bin"), as_bytes(words));
  }
  const std::string lcg = bundled_generator("lcg32_low");
  const std::string mt = path("mt.bin");
  const std::string battery = " -n 64k -N 20" + std::string(kSelection);
  const std::string lico = " -n 1600000 -N 1 --only LiCo --set LiCo.len=40000";
  struct Case {
    std::string options;
    int status;
    const char* worst;   // the sub-test named by the --fail-below line, or nullptr
  };
  const Case cases[] = {
      {"-s " + lcg + " --take 28:4" + battery, 3, nullptr},    // bits 3..0: periods of 16 outputs at most
      {"-s " + lcg + " --take 0:8" + battery, 0, nullptr},     // bits 31..24
      {"-s " + mt + " --take 0:1" + lico, 3, "LClen_40000_2"},  // bit 31 of each output
      {"-s " + mt + lico + " --no-views", 0, nullptr},   // the whole words (the views catch bit 0)
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    const Invocation r = run_cli(c.options + " --fail-below 1e-6 -o " + path("r.txt"));
    EXPECT_EQ(r.status, c.status) << r.out;
    if (c.worst) {
      EXPECT_NE(r.out.find(std::string("worst: ") + c.worst), std::string::npos) << r.out;
    }
  }
}

TEST_F(CliRun, TakeAndUntilFailUsageErrors) {
  const std::string source = " -s " + bundled_generator("xoshiro");
  const std::pair<const char*, const char*> cases[] = {
      {"--take 28:5", "--take R:S needs S >= 1 and R + S <= 32"},
      {"--take 28:5 --word-bits 64 --word-bits 16", "--word-bits expects 32 or 64"},
      {"--take 4", "--take expects R:S"},
      {"--word-bits 64", "--word-bits goes with --take"},
      {"--take 0:8 --bit-order msb", "--bit-order does not apply"},
      {"--max-bits 1G", "--max-bits goes with --until-fail"},
      {"--until-fail --max-bits 10M -n 1M -N 20", "--max-bits allows 10 sequence(s) of 1 Mbit, fewer than"},
      {"--until-fail --shard 0/2", "--until-fail cannot be sharded"},
  };
  for (const auto& [options, message] : cases) {
    const Invocation r = run_cli(std::string(options) + source);
    EXPECT_EQ(r.status, 2) << options << ": " << r.out;
    EXPECT_NE(r.out.find(message), std::string::npos) << options << ": " << r.out;
  }
}

// The stage lines of a --until-fail run: "Stage k: BITS (S sequences): GRADE, ...".
struct Stage {
  int number;
  std::string bits;
  int sequences;
  std::string grade;
};

std::vector<Stage> stages_of(const std::string& out) {
  std::vector<Stage> stages;
  const std::regex pattern(R"(^Stage (\d+): (.+) \((\d+) sequences?\): ([A-Z]+), )");
  for (const std::string& line : lines_of(out)) {
    std::smatch m;
    if (std::regex_search(line, m, pattern))
      stages.push_back({std::stoi(m[1]), m[2], std::stoi(m[3]), m[4]});
  }
  return stages;
}

// Weak generators fail at a stage, and the bits to failure are that stage's total; each stage
// doubles the sequences of the one before; the report covers the sequences tested. Middle bits
// of the LCGs take a few stages (RANDU's bits 23..16 fail at 512 kbit, lcg32_low's bits 19..12
// at 2 Mbit).
TEST_F(CliRun, UntilFailStopsAtTheFirstFailingStage) {
  // RANDU's bits 23..16 fail at 64 kbit before the climb to 1 Mbit (UntilFailBelowOneMbitClimbsToIt).
  for (const auto& [generator, take] : {std::pair{"randu", "8:8"}}) {
    SCOPED_TRACE(generator);
    const Invocation r = run_cli("-s " + bundled_generator(generator) + " --take " + take +
                                 " -n 64k -N 2 --until-fail --only Weight,TwoBit,Serial -o " + path("r.txt") +
                                 " --summary " + path("s.json"));
    ASSERT_EQ(r.status, 0) << r.out;
    const std::vector<Stage> stages = stages_of(r.out);
    ASSERT_GE(stages.size(), 3u) << r.out;
    for (std::size_t i = 0; i < stages.size(); ++i) {
      EXPECT_EQ(stages[i].number, static_cast<int>(i) + 1);
      EXPECT_EQ(stages[i].sequences, 2 << i);
    }
    const Stage& last = stages.back();
    EXPECT_EQ(last.grade, "FAIL");
    for (std::size_t i = 0; i + 1 < stages.size(); ++i) EXPECT_NE(stages[i].grade, "FAIL");
    EXPECT_EQ(line_starting(r.out, "Bits to failure: "),
              strprintf("Bits to failure: %s (stage %d, %d sequences of 64 kbit)", last.bits.c_str(), last.number,
                        last.sequences));
    EXPECT_EQ(last.bits, bits_text(uint64_t{64 * 1024} * static_cast<uint64_t>(last.sequences)));
    EXPECT_EQ(json::parse(read_text(path("s.json"))).at("run").at("sequences_tested"), last.sequences);
  }
}

// A strong generator reaches the limit: stages of N, 2N, 4N, ... and a last one up to --max-bits.
TEST_F(CliRun, UntilFailReachesTheLimitWithoutAFailure) {
  const Invocation r = run_cli("-s " + bundled_generator("xoshiro") +
                               " -n 1M -N 3 --until-fail --max-bits 32M --only Weight,TwoBit --fail-below 1e-6 -o " +
                               path("r.txt"));
  ASSERT_EQ(r.status, 0) << r.out;
  const std::vector<Stage> stages = stages_of(r.out);
  const std::vector<int> expected = {3, 6, 12, 24, 32};   // 32 Mbit / 1 Mbit = 32
  ASSERT_EQ(stages.size(), expected.size()) << r.out;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(stages[i].sequences, expected[i]);
    EXPECT_NE(stages[i].grade, "FAIL");
  }
  EXPECT_EQ(line_starting(r.out, "No failure up to "),
            "No failure up to 32 Mbit (32 sequences of 1 Mbit; limit: --max-bits)");
}

// Below 1 Mbit the stages at n end at 8N sequences and the same stream is tested again at 1 Mbit:
// the low byte of an LCG with a power-of-two modulus passes 16 sequences of 64 kbit and fails at
// once at 1 Mbit (Serial's 16-bit patterns, which 64 kbit is too short for). A climbing run that
// is stopped in its 1 Mbit part resumes there.
TEST_F(CliRun, UntilFailBelowOneMbitClimbsToIt) {
  const std::string run = "-s " + bundled_generator("lcg32_low") +
                          " --take 12:8 -n 64k -N 2 --until-fail --only Weight,TwoBit,Serial --fail-below 1e-6";
  const Invocation r = run_cli(run + " -o " + path("r.txt") + " --summary " + path("s.json"));
  ASSERT_EQ(r.status, 3) << r.out;
  const std::vector<Stage> stages = stages_of(r.out);
  ASSERT_EQ(stages.size(), 5u) << r.out;
  for (int i = 0; i < 4; ++i) EXPECT_EQ(stages[static_cast<std::size_t>(i)].sequences, 2 << i);
  EXPECT_EQ(stages[4].sequences, 2);
  EXPECT_EQ(stages[4].grade, "FAIL");
  EXPECT_NE(r.out.find("No failure up to 1 Mbit (16 sequences of 64 kbit): the same stream goes on at 1 Mbit"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("Bits to failure: 2 Mbit in all (1 Mbit at 64 kbit, 2 Mbit at 1 Mbit)"), std::string::npos)
      << r.out;
  EXPECT_EQ(json::parse(read_text(path("s_n1M.json"))).at("run").at("sequence_length"), 1 << 20);
  EXPECT_TRUE(fs::exists(path("r_n1M.txt")));

  // Resumed: the stages at 64 kbit have ended; the 1 Mbit run, cut after its first row, goes on.
  const Invocation whole = run_cli(run + " -o " + path("w.txt") + " --pvalues " + path("p.csv"));
  ASSERT_EQ(whole.status, 3) << whole.out;
  const std::string climbed = read_text(path("p_n1M.csv"));
  std::ofstream(path("p_n1M.csv"), std::ios::binary) << climbed.substr(0, climbed.find("\n2,") + 1);
  const Invocation resumed = run_cli(run + " -o " + path("w.txt") + " --pvalues " + path("p.csv") + " --resume");
  EXPECT_EQ(resumed.status, 3) << resumed.out;
  EXPECT_NE(resumed.out.find("nothing to resume"), std::string::npos) << resumed.out;
  EXPECT_NE(resumed.out.find("1 whole sequence(s) kept"), std::string::npos) << resumed.out;
  EXPECT_EQ(pvalue_rows(read_text(path("p_n1M.csv"))), pvalue_rows(climbed));
}

}  // namespace
}  // namespace zorvalin::cli
