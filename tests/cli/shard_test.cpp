// Runs split into shards (--first, --shard) and merged back (--merge): the merge must give what
// one run over all sequences gives, and must refuse shards that do not make one run.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "outputs/shard_record.h"
#include "tests/cli/cli_fixture.h"

namespace zorvalin::cli {

using namespace outputs;
namespace {

using cli_test::pvalue_rows;
using cli_test::read_text;

// A report or summary with what differs between runs masked: times, dates, percentages, the
// generation speed; the CPU-time table's rows are ordered by time, so they are sorted.
std::string masked(const std::string& text) {
  // Times go first, because the date pattern builds on their mask: "YYYY-MM-DD 12:34:56" becomes
  // "YYYY-MM-DD T" here, and the next replacement takes the date, the separator and that T
  // together. The hours may have any number of digits, as in a long CPU time.
  std::string out = std::regex_replace(text, std::regex(R"(\d+:\d\d:\d\d(\.\d+)?)"), "T");
  out = std::regex_replace(out, std::regex(R"(\d{4}-\d\d-\d\d[ T]T?)"), "D ");
  // The spaces before the number go too: padding changes with the width of the number, and "
  // 5.3%" and " 12.3%" must both become " P%".
  out = std::regex_replace(out, std::regex(R"( *[0-9.]+%)"), " P%");
  out = std::regex_replace(out, std::regex(R"(V= .*n/s\))"), "V");
  std::istringstream lines(out);
  std::string line, result;
  std::vector<std::string> cpu_rows;
  bool in_cpu_table = false;
  // Rows between the table's heading and its total line are held back, sorted and put out just
  // before the total. The sort has to follow the masking: with times and percentages still in the
  // rows, two runs would not have equal rows to put in order. The total line must be there, as
  // only it releases the held rows.
  while (std::getline(lines, line)) {
    if (line.find("CPU time taken by each test") != std::string::npos) {
      in_cpu_table = true;
    } else if (in_cpu_table && line.find("Total CPU time") != std::string::npos) {
      std::sort(cpu_rows.begin(), cpu_rows.end());
      for (const std::string& row : cpu_rows) result += row + "\n";
      in_cpu_table = false;
    } else if (in_cpu_table) {
      cpu_rows.push_back(line);
      continue;
    }
    // The heading and the total line pass through here as well. Each line gets a newline, so a
    // missing one at the end of the text makes no difference between two reports.
    result += line + "\n";
  }
  return result;
}

// Without the column line the rows of several shards can be joined end to end and compared with
// those of one run. For text without any newline, npos + 1 wraps to 0 and the whole text comes
// back.
std::string rows_without_column_line(const std::string& csv) {
  const std::string rows = pvalue_rows(csv);
  return rows.substr(rows.find('\n') + 1);
}

// "s<i><ext>", built by appending (GCC 12 warns falsely about literal + std::to_string).
std::string shard_name(int i, const char* ext) {
  std::string name("s");
  name += std::to_string(i);
  name += ext;
  return name;
}

// Begins with a space because it is appended to other options. The four-shard test spells the same
// options out as separate arguments for its background runs; the two must stay alike, or the
// shards and the whole run would test different things.
const std::string kTests = " --only Serial,Weight,TwoBit --set Serial.smax=8";

// A p-value file as it was written before run lines recorded the run's N and its split.
std::string without_run_size(const std::string& text) {
  // The run record is the text from the end of its prefix to the end of that line. The file must
  // contain such a line, since the search result is used unchecked.
  const std::size_t start = text.find(kRunLinePrefix) + std::string(kRunLinePrefix).size();
  const std::size_t end = text.find('\n', start);
  nlohmann::ordered_json record = nlohmann::ordered_json::parse(text.substr(start, end - start));
  // erase returns how many members it removed, 1 or 0 for each key, so 2 shows that the file did
  // record both fields and that the result really differs from a current file.
  EXPECT_EQ(record.erase("run_sequences") + record.erase("shard"), 2u);
  return text.substr(0, start) + record.dump() + text.substr(end);
}

TEST_F(CliRun, FourParallelShardsMergeIntoTheReportOfOneRun) {
  const std::string source = bundled_generator("xoshiro");
  const std::string run = "-s " + source + " -n 64k -N 40 --no-views" + kTests;   // views: views_test.cpp
  const Invocation whole = run_cli(run + " -o " + path("whole.txt") + " --pvalues " +
                                   path("whole.csv") + " --summary " + path("whole.json"));
  ASSERT_EQ(whole.status, 0) << whole.out;

  std::vector<std::unique_ptr<cli_test::BackgroundCli>> shards;
  std::string merge_inputs;
  for (int i = 0; i < 4; ++i) {
    const std::string csv = path(shard_name(i, ".csv"));
    shards.push_back(std::make_unique<cli_test::BackgroundCli>(
        std::vector<std::string>{"-s", source, "-n", "64k", "-N", "40", "--shard",
                                 std::to_string(i).append("/4"), "--only", "Serial,Weight,TwoBit",
                                 "--set", "Serial.smax=8", "-o", path(shard_name(i, ".txt")),
                                 "--pvalues", csv},
        path(shard_name(i, ".log"))));
    merge_inputs += " " + csv;
  }
  for (auto& shard : shards) {
    ASSERT_TRUE(shard->started());
    shard->wait();
  }
  // Given out of order: the merge orders the shards by their first sequence.
  const Invocation merge = run_cli("--merge " + path("s2.csv") + " " + path("s0.csv") + " " +
                                   path("s3.csv") + " " + path("s1.csv") + " -o " +
                                   path("merged.txt") + " --summary " + path("merged.json"));
  ASSERT_EQ(merge.status, 0) << merge.out;

  std::string shard_rows;
  for (int i = 0; i < 4; ++i) shard_rows += rows_without_column_line(read_text(path(shard_name(i, ".csv"))));
  EXPECT_EQ(shard_rows, rows_without_column_line(read_text(path("whole.csv"))));
  EXPECT_EQ(masked(read_text(path("merged.txt"))), masked(read_text(path("whole.txt"))));
  EXPECT_EQ(masked(read_text(path("merged.json"))), masked(read_text(path("whole.json"))));
  // The panel and the Pearson table are there: the comparison covers them.
  EXPECT_NE(read_text(path("merged.txt")).find("== Statistical tests =="), std::string::npos);
  EXPECT_NE(read_text(path("merged.txt")).find("== Pearson's test =="), std::string::npos);
}

// The verdict a run or a merge printed: its lines from the grade on.
std::string verdict_lines(const std::string& out) {
  for (const char* grade : {"PASS", "SUSPICIOUS", "FAIL"}) {
    const std::size_t at = out.find(std::string("\n") + grade);
    if (at != std::string::npos) return out.substr(at + 1);
    if (out.starts_with(grade)) return out;
  }
  return "no verdict in: " + out;
}

// Every split of a run, even or not, merges into exactly the one run: the same p-value rows to
// the byte, report, summary and verdict, also where a test's rules depend on N: Peak's length
// rule (a shard of 10 sequences or fewer would run it at 64 kbit where 11 need 128 kbit), Block
// gap distance's (101 sequences need 20 kbit) and its short markers above 1000 sequences, and
// Collision's designed limits (the default battery).
TEST_F(CliRun, EverySplitOfARunMergesIntoTheOneRun) {
  const std::string source = bundled_generator("xoshiro");
  const struct {
    std::string run;
    std::vector<int> splits;
  } cases[] = {
      {"-n 64k -N 11 --only Peak,Serial --set Serial.smax=4", {2, 3, 8}},
      {"-n 4k -N 101 --only BGdst,Serial --set Serial.smax=4", {2, 16}},
      {"-n 2M -N 1001 --only BGdst", {3}},
      {"-n 1M -N 64", {4, 3}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.run);
    const std::string run = "-s " + source + " --no-views " + c.run;
    const Invocation whole = run_cli(run + " -o " + path("whole.txt") + " --pvalues " +
                                     path("whole.csv") + " --summary " + path("whole.json"));
    ASSERT_EQ(whole.status, 0) << whole.out;
    const std::string whole_rows = rows_without_column_line(read_text(path("whole.csv")));
    for (const int split : c.splits) {
      SCOPED_TRACE(std::to_string(split) + " shards");
      std::string inputs, rows;
      for (int i = 0; i < split; ++i) {
        const std::string csv = path(shard_name(i, ".csv"));
        std::remove(csv.c_str());
        const Invocation shard = run_cli(run + " --shard " + std::to_string(i) + "/" +
                                         std::to_string(split) + " -o " + path("shard.txt") +
                                         " --pvalues " + csv);
        ASSERT_EQ(shard.status, 0) << shard.out;
        inputs += " " + csv;
        rows += rows_without_column_line(read_text(csv));
      }
      const Invocation merge = run_cli("--merge" + inputs + " -o " + path("merged.txt") +
                                       " --summary " + path("merged.json"));
      ASSERT_EQ(merge.status, 0) << merge.out;
      EXPECT_EQ(rows, whole_rows);
      EXPECT_EQ(masked(read_text(path("merged.txt"))), masked(read_text(path("whole.txt"))));
      EXPECT_EQ(masked(read_text(path("merged.json"))), masked(read_text(path("whole.json"))));
      EXPECT_EQ(verdict_lines(merge.out), verdict_lines(whole.out));
    }
  }
}

// A shard of a file series is entered by seeking, at any bit, in any file of the series.
TEST_F(CliRun, FileSeriesShardsStartAnywhereAcrossFileBoundaries) {
  // 8192 bytes are 65536 bits, enough for the 16 sequences of 4003 bits (64048) used below. The
  // name all.bin does not match part*.bin, so this file stays out of the series.
  const std::string all = read_text(write_random("all.bin", 8 * 1024));
  const std::size_t cuts[] = {0, 1001, 1002, 3000, 3007, 8192};   // one file of a single byte
  for (std::size_t i = 0; i + 1 < std::size(cuts); ++i)
    std::ofstream(path("part" + std::to_string(i) + ".bin"), std::ios::binary)
        << all.substr(cuts[i], cuts[i + 1] - cuts[i]);
  // Most sequences start inside a byte, where the bit order decides which of its bits belong to
  // which sequence; seeking has to get this right for both orders.
  for (const char* order : {"lsb", "msb"}) {
    SCOPED_TRACE(order);
    const std::string series = "-s '" + path("part*.bin") + "' -n 4003 --bit-order " + order +
                               " --only Weight,TwoBit,Runs";
    ASSERT_EQ(run_cli(series + " -N 16 -o " + path("w.txt") + " --pvalues " + path("w.csv")).status, 0);
    const std::string whole = rows_without_column_line(read_text(path("w.csv")));
    // A shard with --first F starts at bit F * 4003. For 1 that is byte 500, bit 3. For 2 it is
    // bit 8006, byte 1000, bit 6: the last byte of the first file, so the sequence runs on through
    // the one-byte file into the third. For 5 and 13 it is bit 7 of bytes 2501 and 6504, in the
    // third and the last file.
    for (const int first : {1, 2, 5, 13}) {
      SCOPED_TRACE(first);
      const Invocation shard = run_cli(series + " --first " + std::to_string(first) + " -N " +
                                       std::to_string(16 - first).append(" -o ") + path("s.txt") +
                                       " --pvalues " + path("s.csv"));
      ASSERT_EQ(shard.status, 0) << shard.out;
      const std::string rows = rows_without_column_line(read_text(path("s.csv")));
      // The newline ties the number to the start of a row; a search for "3," alone could hit "13,"
      // or the end of a p-value. It also means that F must be at least 1, because the row of
      // sequence 1 opens the text with no newline before it.
      std::string prefix("\n");
      prefix += std::to_string(first + 1);
      prefix += ',';
      ASSERT_NE(whole.find(prefix), std::string::npos);
      // The shard runs to sequence 16, so its rows must be the whole rest of the reference; + 1
      // steps over the newline that was searched for.
      EXPECT_EQ(rows, whole.substr(whole.find(prefix) + 1));
    }
  }
}

TEST_F(CliRun, MergeRefusesShardsThatDoNotMakeOneRun) {
  const std::string run = "-s " + bundled_generator("xoshiro") + " -N 8" + kTests;
  auto shard = [&](const std::string& name, const std::string& options) {
    const Invocation r = run_cli(run + " " + options + " -o " + path(name + ".txt") + " --pvalues " + path(name));
    EXPECT_EQ(r.status, 0) << r.out;
    return path(name);
  };
  const std::string a = shard("a.csv", "-n 16k --shard 0/2");       // sequences 1..4
  const std::string b = shard("b.csv", "-n 16k --shard 1/2");       // 5..8
  const std::string other_n = shard("n.csv", "-n 8k --shard 1/2");
  const std::string other_p = shard("p.csv", "-n 16k --shard 1/2 --set Serial.smin=4");
  const std::string other_count = shard("count.csv", "-n 16k -N 10 --shard 1/2");
  const std::string late = shard("late.csv", "-n 16k --first 2 -N 6");   // 3..8
  const std::string after_gap = shard("gap.csv", "-n 16k --first 5 -N 3");   // 6..8
  const auto shard_of = [&](const std::string& name, const std::string& source, const std::string& options) {
    const Invocation r = run_cli("-s " + source + " -N 8" + kTests + " -n 16k " + options + " -o " +
                                 path(name + ".txt") + " --pvalues " + path(name));
    EXPECT_EQ(r.status, 0) << r.out;
    return path(name);
  };
  const std::string other_generator = shard_of("randu.csv", bundled_generator("randu"), "--shard 1/2");
  // A file, the same name and size elsewhere with the same bytes, and with one bit changed.
  fs::create_directories(dir_ / "copy");
  fs::create_directories(dir_ / "changed");
  const std::string data = read_text(write_random("data.bin", 16 * 1024));
  std::ofstream(dir_ / "copy" / "data.bin", std::ios::binary) << data;
  std::string changed = data;
  changed[10] = static_cast<char>(changed[10] ^ 1);
  std::ofstream(dir_ / "changed" / "data.bin", std::ios::binary) << changed;
  const std::string file_first = shard_of("f0.csv", path("data.bin"), "--shard 0/2");
  const std::string file_copy = shard_of("f1.csv", path("copy/data.bin"), "--shard 1/2");
  const std::string file_changed = shard_of("f2.csv", path("changed/data.bin"), "--shard 1/2");
  const std::string file_generator = shard_of("f3.csv", bundled_generator("xoshiro"), "--shard 1/2");
  ASSERT_EQ(run_cli("--merge " + file_first + " " + file_copy + " -o " + path("ok.txt")).status, 0);

  const std::string text = read_text(b);
  std::ofstream(path("cut.csv"), std::ios::binary) << text.substr(0, text.size() - 7);
  std::ofstream(path("unended.csv"), std::ios::binary)
      << text.substr(0, text.rfind("# zorvalin-end"));
  ASSERT_EQ(run_cli("--merge " + a + " " + b + " -o " + path("ok.txt")).status, 0);

  const struct {
    const char* what;
    std::string files;
    std::string message;
  } cases[] = {
      {"another generator", a + " " + other_generator,
       "differ in the generator library: \"libzorvalin_xoshiro.so\" and \"libzorvalin_randu.so\""},
      {"a file and a generator", file_first + " " + file_generator,
       "differ in the source: the file \"data.bin\" and the generator library \"libzorvalin_xoshiro.so\""},
      {"other bytes", file_first + " " + file_changed,
       "differ in the source's first 16384 bytes (hashes "},
      {"another n", a + " " + other_n, "differ in the sequence length n: 16384 and 8192 bits"},
      {"other parameters", a + " " + other_p, "differ in the parameters of Serial: smin=2"},
      {"overlap", a + " " + late, "overlap in sequences 3..4"},
      {"another N", a + " " + other_count, "differ in the run's number of sequences (-N): 8 and 10"},
      {"gap", a + " " + after_gap,
       "sequence 5 of the run's 8 is missing: no file holds it (between \"" + a + "\" and \"" +
           after_gap + "\"; --shard 1/2 tests it)"},
      {"no start", b, "sequences 1..4 of the run's 8 are missing: no file holds them (before"},
      {"no end", a, "sequences 5..8 of the run's 8 are missing: no file holds them (after \"" + a +
                        "\"; --shard 1/2 tests them); --partial merges"},
      {"twice", a + " " + a + " " + b, "overlap in sequences 1..4"},
      {"last line cut", a + " " + path("cut.csv"), "is truncated: its last line is cut"},
      {"no end line", a + " " + path("unended.csv"), "is incomplete"},
      {"not a shard", a + " " + path("a.csv.txt"), "is not a shard's p-value file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Invocation r = run_cli("--merge " + c.files + " -o " + path("m.txt"));
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_NE(r.out.find(c.message), std::string::npos) << r.out;
  }
  const Invocation over_shard = run_cli("--merge " + a + " " + b + " -o " + b);
  EXPECT_EQ(over_shard.status, 2) << over_shard.out;
  EXPECT_NE(over_shard.out.find("is the shard file"), std::string::npos) << over_shard.out;
  EXPECT_EQ(read_text(b), text);
  const Invocation empty = run_cli("--merge -o " + path("m.txt"));
  EXPECT_EQ(empty.status, 2) << empty.out;
  EXPECT_NE(empty.out.find("--merge needs the shards' p-value files"), std::string::npos) << empty.out;
}

// A lost or short shard makes the merge refuse; --partial merges the sequences the files hold,
// exactly as a run of those sequences alone would judge them, and says which are missing.
TEST_F(CliRun, APartialMergeTakesTheSequencesThereAndNamesTheMissingOnes) {
  // 7.5 sequences of 16 kbit: the last shard of -N 9 tests sequence 7, then its source ends.
  const std::string source = write_random("short.bin", 15 * 1024);
  // 16 kbit are 2048 bytes, and 15360 / 2048 = 7.5. With -N 9 in three shards the sequences are
  // 1..3, 4..6 and 7..9, so the third shard finds one whole sequence and half of the next.
  const std::string run = "-s " + source + " -n 16k" + kTests;
  std::string csv[3];
  for (int i = 0; i < 3; ++i) {
    csv[i] = path(shard_name(i, ".csv"));
    const Invocation r = run_cli(run + " -N 9 --shard " + std::to_string(i) + "/3 -o " +
                                 path(shard_name(i, ".txt")) + " --pvalues " + csv[i]);
    ASSERT_EQ(r.status, i == 2 ? 4 : 0) << r.out;   // the last shard's source runs short
  }
  const Invocation six = run_cli(run + " -N 6 -o " + path("six.txt") + " --summary " + path("six.json"));
  ASSERT_EQ(six.status, 0) << six.out;

  // Here a file is absent, and the message names the shard to run. In the next merge all three
  // files are given, and the gap shows only because the last one tested fewer sequences than it
  // was asked for.
  const Invocation refused = run_cli("--merge " + csv[0] + " " + csv[1] + " -o " + path("m.txt"));
  EXPECT_EQ(refused.status, 1) << refused.out;
  EXPECT_NE(refused.out.find("sequences 7..9 of the run's 9 are missing: no file holds them (after \"" +
                             csv[1] + "\"; --shard 2/3 tests them)"),
            std::string::npos)
      << refused.out;
  const Invocation short_shard = run_cli("--merge " + csv[0] + " " + csv[1] + " " + csv[2] + " -o " + path("m.txt"));
  EXPECT_EQ(short_shard.status, 1) << short_shard.out;
  EXPECT_NE(short_shard.out.find("tested sequence 7 of sequences 7..9 (its source ran short): "
                                 "sequences 8..9 are missing"),
            std::string::npos)
      << short_shard.out;

  // The number held is the sum over the files given: 3 + 3 = 6, and 3 + 1 = 4 for the middle case,
  // whose files are also given out of order. Ranges in missing include both ends, and separate
  // gaps stay separate entries.
  const struct {
    const char* what;
    std::string files;
    int held;
    nlohmann::json missing;
    std::string note;
  } cases[] = {
      {"last shard lost", csv[0] + " " + csv[1], 6, nlohmann::json::parse(R"([{"first": 7, "last": 9}])"),
       "sequences 7..9 of the run's 9 are missing: no file holds them"},
      {"middle shard lost, last one short", csv[2] + " " + csv[0], 4,
       nlohmann::json::parse(R"([{"first": 4, "last": 6}, {"first": 8, "last": 9}])"),
       "sequences 4..6 of the run's 9 are missing: no file holds them (between \"" + csv[0] +
           "\" and \"" + csv[2] + "\"; --shard 1/3 tests them); sequences 8..9 of the run's 9 are "
           "missing: no file holds them (after \"" + csv[2] + "\"; --shard 2/3 tests them)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Invocation merge = run_cli("--merge " + c.files + " --partial -o " + path("p.txt") +
                                     " --summary " + path("p.json"));
    // With --partial the gaps are no error, so the note is what tells the reader; it has to appear
    // on the terminal, in the report and in the summary.
    ASSERT_EQ(merge.status, 0) << merge.out;
    EXPECT_NE(merge.out.find("Merged " + std::to_string(c.held) + " sequences"), std::string::npos) << merge.out;
    EXPECT_NE(merge.out.find("Partial merge: " + c.note), std::string::npos) << merge.out;
    EXPECT_NE(read_text(path("p.txt")).find("Partial merge: " + c.note), std::string::npos);
    const nlohmann::json summary = nlohmann::json::parse(read_text(path("p.json")));
    // The number requested stays the 9 of the full run and does not shrink to what the files hold.
    EXPECT_EQ(summary["run"]["sequences_requested"], 9);
    EXPECT_EQ(summary["run"]["sequences_tested"], c.held);
    EXPECT_EQ(summary["run"]["partial"]["missing"], c.missing);
    EXPECT_NE(summary["run"]["partial"]["note"].get<std::string>().find(c.note), std::string::npos);
  }
  // The first six sequences merged judge as a run of six does.
  ASSERT_EQ(run_cli("--merge " + csv[0] + " " + csv[1] + " --partial -o " + path("p.txt") +
                    " --summary " + path("p.json")).status, 0);
  // Only the subtests are compared: the run part differs by nature, with 9 sequences requested in
  // one summary and 6 in the other.
  EXPECT_EQ(nlohmann::json::parse(read_text(path("p.json")))["subtests"],
            nlohmann::json::parse(read_text(path("six.json")))["subtests"]);

  // Files written before the run's N was recorded still merge; a lost last shard cannot show.
  for (int i = 0; i < 2; ++i)
    std::ofstream(path(shard_name(i, ".old.csv")), std::ios::binary) << without_run_size(read_text(csv[i]));
  // The same rows were refused above without --partial. With the run's size removed, 1..3 and 4..6
  // join without a gap and nothing in the files says that 9 were asked for, so the merge succeeds.
  const Invocation old = run_cli("--merge " + path("s0.old.csv") + " " + path("s1.old.csv") + " -o " + path("o.txt"));
  EXPECT_EQ(old.status, 0) << old.out;
  EXPECT_NE(old.out.find("Merged 6 sequences"), std::string::npos) << old.out;
}

// A shard that was killed (no end line; here its last row also cut short) is refused by a plain
// merge, and under --partial gives its whole sequences, which the merge names; the merged run
// judges them as a run of the same sequences does.
TEST_F(CliRun, APartialMergeTakesTheWholeSequencesOfAShardThatDidNotFinish) {
  const std::string run = "-s " + bundled_generator("xoshiro") + " -n 16k" + kTests;
  std::string csv[2];
  for (int i = 0; i < 2; ++i) {
    csv[i] = path(shard_name(i, ".csv"));
    ASSERT_EQ(run_cli(run + " -N 20 --shard " + std::to_string(i) + "/2 -o " + path("s.txt") +
                      " --pvalues " + csv[i]).status, 0);
  }
  // Shard 1 as a kill would have left it after 4 whole sequences and half a row of the fifth.
  const std::string text = read_text(csv[1]);
  const std::size_t fifth = text.find("\n15,");
  ASSERT_NE(fifth, std::string::npos);
  const std::string killed = path("killed.csv");
  std::ofstream(killed, std::ios::binary) << text.substr(0, fifth + 1) << "15,Serial 2_1,0.12";
  const Invocation plain = run_cli("--merge " + csv[0] + " " + killed + " -o " + path("m.txt"));
  EXPECT_EQ(plain.status, 1) << plain.out;
  EXPECT_NE(plain.out.find("--partial merges its whole sequences"), std::string::npos) << plain.out;
  const Invocation merge = run_cli("--merge " + csv[0] + " " + killed + " --partial -o " + path("m.txt") +
                                   " --summary " + path("m.json"));
  ASSERT_EQ(merge.status, 0) << merge.out;
  EXPECT_NE(merge.out.find("Merged 14 sequences"), std::string::npos) << merge.out;
  EXPECT_NE(merge.out.find("\"" + killed + "\" has no end line (the shard did not finish): its 4 whole "
                           "sequences are taken"),
            std::string::npos)
      << merge.out;
  EXPECT_NE(merge.out.find("sequences 15..20 of the run's 20 are missing"), std::string::npos) << merge.out;
  const Invocation fourteen = run_cli(run + " -N 14 -o " + path("14.txt") + " --summary " + path("14.json"));
  ASSERT_EQ(fourteen.status, 0) << fourteen.out;
  EXPECT_EQ(nlohmann::json::parse(read_text(path("m.json")))["subtests"],
            nlohmann::json::parse(read_text(path("14.json")))["subtests"]);
  // Ending at a line's end: the last sequence there is whole.
  std::ofstream(killed, std::ios::binary) << text.substr(0, fifth + 1);
  const Invocation whole = run_cli("--merge " + csv[0] + " " + killed + " --partial -o " + path("m.txt"));
  ASSERT_EQ(whole.status, 0) << whole.out;
  EXPECT_NE(whole.out.find("Merged 14 sequences"), std::string::npos) << whole.out;
}

// A shard killed part-way, or stopped, is continued into its own file with the same command and
// --resume: the file then holds the shard's rows as one uninterrupted run writes them, ends with
// its end line, and merges without --partial into the one run. A file of another run is refused.
TEST_F(CliRun, AShardThatDidNotFinishIsResumedIntoItsOwnFile) {
  const std::string run = "-s " + bundled_generator("xoshiro") + " -n 16k -N 20" + kTests;
  const std::string whole = path("whole.csv");
  ASSERT_EQ(run_cli(run + " --shard 1/2 -o " + path("w.txt") + " --pvalues " + whole).status, 0);
  const std::string text = read_text(whole);
  const std::string rows = rows_without_column_line(text);
  const std::string shard = path("s1.csv");
  // Killed after four whole sequences and half a row of the fifth.
  std::ofstream(shard, std::ios::binary) << text.substr(0, text.find("\n15,") + 1) << "15,Serial 2_1,0.1";
  const Invocation resumed = run_cli(run + " --shard 1/2 -o " + path("r.txt") + " --pvalues " + shard + " --resume");
  ASSERT_EQ(resumed.status, 0) << resumed.out;
  EXPECT_NE(resumed.out.find("4 whole sequence(s) kept, 6 to test"), std::string::npos) << resumed.out;
  EXPECT_EQ(rows_without_column_line(read_text(shard)), rows);
  EXPECT_NE(read_text(shard).find("# zorvalin-end {\"format\":1,\"tested\":10,"), std::string::npos);
  ASSERT_EQ(run_cli(run + " --shard 0/2 -o " + path("s0.txt") + " --pvalues " + path("s0.csv")).status, 0);
  const Invocation merge = run_cli("--merge " + path("s0.csv") + " " + shard + " -o " + path("m.txt"));
  EXPECT_EQ(merge.status, 0) << merge.out;
  EXPECT_NE(merge.out.find("Merged 20 sequences"), std::string::npos) << merge.out;
  // Nothing left to run: said, and the file untouched.
  const Invocation again = run_cli(run + " --shard 1/2 -o " + path("r.txt") + " --pvalues " + shard + " --resume");
  EXPECT_EQ(again.status, 0) << again.out;
  EXPECT_NE(again.out.find("holds the whole run (10 sequences): nothing to resume"), std::string::npos) << again.out;
  // Another run's file: another n, another shard, other parameters.
  std::ofstream(shard, std::ios::binary) << text.substr(0, text.find("\n15,") + 1);
  const std::string before = read_text(shard);
  for (const std::string& other : {"-s " + bundled_generator("xoshiro") + " -n 8k -N 20" + kTests + " --shard 1/2",
                                   run + " --shard 0/2", run + " --shard 1/2 --set Serial.smin=4"}) {
    SCOPED_TRACE(other);
    const Invocation r = run_cli(other + " -o " + path("r.txt") + " --pvalues " + shard + " --resume");
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_EQ(read_text(shard), before);
  }
}

// Testing until failure resumed from a killed run's file goes on with the next stages, judged
// over all the sequences: its stages, rows and summary are those of the run that was not
// killed. A run that ended is not resumed.
TEST_F(CliRun, TestingUntilFailureIsResumedWithItsStages) {
  const std::string run = "-s " + bundled_generator("xoshiro") + " -n 16k -N 2 --until-fail --max-bits 256k" + kTests;
  const std::string whole = path("whole.csv");
  const Invocation first = run_cli(run + " -o " + path("w.txt") + " --pvalues " + whole + " --summary " + path("w.json"));
  ASSERT_EQ(first.status, 0) << first.out;
  const std::string text = read_text(whole);
  const std::string file = path("killed.csv");
  // Killed during sequence 7, after the stages of 2 and 4 sequences.
  std::ofstream(file, std::ios::binary) << text.substr(0, text.find("\n7,") + 1) << "7,Serial 2_1,0.1";
  const Invocation resumed =
      run_cli(run + " -o " + path("r.txt") + " --pvalues " + file + " --summary " + path("r.json") + " --resume");
  ASSERT_EQ(resumed.status, 0) << resumed.out;
  EXPECT_NE(resumed.out.find("6 whole sequence(s) kept, at most 10 to test"), std::string::npos) << resumed.out;
  for (const char* stage : {"Stage 3: 128 kbit (8 sequences)", "Stage 4: 256 kbit (16 sequences)",
                            "No failure up to 256 kbit (16 sequences of 16 kbit; limit: --max-bits)"}) {
    EXPECT_NE(resumed.out.find(stage), std::string::npos) << stage << "\n" << resumed.out;
    EXPECT_NE(first.out.find(stage), std::string::npos) << stage << "\n" << first.out;
  }
  EXPECT_EQ(resumed.out.find("Stage 2:"), std::string::npos) << resumed.out;
  EXPECT_EQ(rows_without_column_line(read_text(file)), rows_without_column_line(text));
  const auto judged = [](const std::string& summary) {
    const nlohmann::json d = nlohmann::json::parse(summary);
    return d.at("subtests").dump() + d.at("panel").dump() + d.at("verdict").dump() + d.at("run").at("sequences_tested").dump();
  };
  EXPECT_EQ(judged(read_text(path("r.json"))), judged(read_text(path("w.json"))));

  const Invocation ended = run_cli(run + " -o " + path("r.txt") + " --pvalues " + file + " --resume");
  EXPECT_EQ(ended.status, 0) << ended.out;
  EXPECT_NE(ended.out.find("holds a run that ended (16 sequences): nothing to resume"), std::string::npos) << ended.out;
}

// A shard stopped by a signal (status 5, its end line says so) is resumed the same way, and its
// CPU times add up.
TEST_F(CliRun, AStoppedShardIsResumed) {
  const std::vector<std::string> args = {"-s", bundled_generator("xoshiro"), "-n", "16M", "-N", "8",
                                         "--only", "LiCo", "--shard", "1/2", "-o", path("r.txt"),
                                         "--pvalues", path("s.csv")};
  cli_test::BackgroundCli stopped(args, path("log.txt"));
  ASSERT_TRUE(stopped.wait_for("Sequence 5 done.")) << stopped.log();
  stopped.signal(SIGTERM);
  const int status = stopped.wait();
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 5) << stopped.log();
  std::string command;
  for (const std::string& arg : args) command += " " + arg;
  const Invocation resumed = run_cli(command + " --resume");
  ASSERT_EQ(resumed.status, 0) << resumed.out;
  const std::string text = read_text(path("s.csv"));
  EXPECT_NE(text.find("\"tested\":4,"), std::string::npos) << text.substr(text.rfind('#'));
  EXPECT_EQ(text.find("# zorvalin-end"), text.rfind("# zorvalin-end"));   // one end line
  for (int sequence = 5; sequence <= 8; ++sequence) {
    std::string row("\n");
    row += std::to_string(sequence);
    row += ",LClen";
    EXPECT_NE(text.find(row), std::string::npos) << sequence;
  }
}

// A stopped run's missing sequences, tested afterwards into another file (--first K), complete
// it: the two merge without --partial; alone, the stopped file names what it lacks.
TEST_F(CliRun, AStoppedRunAndARunOfItsMissingSequencesMergeWhole) {
  const std::string run = "-s " + bundled_generator("xoshiro") + " -n 16M --only LiCo";
  cli_test::BackgroundCli stopped({"-s", bundled_generator("xoshiro"), "-n", "16M", "-N", "8", "--no-views", "--only", "LiCo",
                                   "-o", path("r1.txt"), "--pvalues", path("s1.csv")},
                                  path("log.txt"));
  ASSERT_TRUE(stopped.wait_for("Sequence 2 done.")) << stopped.log();
  stopped.signal(SIGTERM);
  stopped.wait();
  const std::string first = read_text(path("s1.csv"));
  const std::size_t at = first.find("\"tested\":");
  ASSERT_NE(at, std::string::npos) << first;
  const int tested = std::atoi(first.c_str() + at + 9);
  ASSERT_LT(tested, 8);

  const Invocation alone = run_cli("--merge " + path("s1.csv") + " -o " + path("m.txt"));
  EXPECT_EQ(alone.status, 1) << alone.out;
  EXPECT_NE(alone.out.find("(it was stopped)"), std::string::npos) << alone.out;
  const Invocation rest = run_cli(run + " --first " + std::to_string(tested) + " -N " + std::to_string(8 - tested) +
                                  " -o " + path("r2.txt") + " --pvalues " + path("s2.csv"));
  ASSERT_EQ(rest.status, 0) << rest.out;
  const Invocation merged = run_cli("--merge " + path("s1.csv") + " " + path("s2.csv") + " -o " + path("m.txt"));
  EXPECT_EQ(merged.status, 0) << merged.out;
  EXPECT_NE(merged.out.find("Merged 8 sequences from 2 files"), std::string::npos) << merged.out;
}

// Each of these is a usage error, status 2. The limits are exact: 3 sequences cannot fill 4
// shards, and since shards count from 0, index 2 of 2 is already one too far.
TEST_F(CliRun, ShardOptionsRefuseWhatCannotBeSharded) {
  const std::string source = write_random("rnd.bin", 4096);
  const struct {
    std::string args;
    const char* message;
  } cases[] = {
      {"-s - -n 1k --first 2", "cannot be sharded"},
      {"-s " + source + " -n 1k --first 2 --shard 0/2", "cannot be used together"},
      {"-s " + source + " -n 1k -N 3 --shard 0/4", "-N 3 sequences cannot make 4 parts"},
      {"-s " + source + " -n 1k --shard 2/2", "0 <= I < S"},
      {"-s " + source + " -n 0 --shard 0/2", "needs the sequence length"},
      {"-s " + source + " -n 1k --partial", "--partial goes with --merge"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    // Standard input is empty, so that the case reading from "-" would end at once and not wait
    // for input if it were not refused.
    const Invocation r = run_cli(c.args + " -o " + path("r.txt") + " < /dev/null");
    EXPECT_EQ(r.status, 2) << r.out;
    EXPECT_NE(r.out.find(c.message), std::string::npos) << r.out;
  }
}

}  // namespace
}  // namespace zorvalin::cli
