// The run and end records of a p-value file: written and read back alike, and a record whose
// fields have the wrong type or range refused by name instead of cast into nonsense.
#include "outputs/shard_record.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>

namespace zorvalin::outputs {
namespace {

using json = nlohmann::ordered_json;

RunRecord sample_run() {
  RunRecord run;
  run.sequence_length = 4003;
  run.digits = 6;
  run.source = "/data/part*.bin";
  run.msb_first = true;
  run.tests = {{2, "Serial", {{"smin", 2}, {"smax", 8}}}, {20, "Weight", {}}};
  run.first = 40;
  run.requested = 20;
  run.log = "line 1\nline \"2\"\n";
  run.run_sequences = 80;
  run.shard = std::pair(2, 4);   // sequences 41..60
  run.source_fingerprint = SourceFingerprint{SourceFingerprint::Kind::files, {"part1.bin", "part2.bin"},
                                             {1u << 20, 17}, 1u << 20, 0xfedcba9876543210u};
  return run;
}

EndRecord sample_end() {
  EndRecord end;
  end.tested = 20;
  end.cpu_seconds[2] = 1.5;
  end.generation_seconds = 0.25;
  end.testing_seconds = 2;
  end.running_seconds = 3;
  end.threads = 8;
  end.total_bytes = 1u << 30;
  end.generator_description = "desc";
  end.skipped = {{16, "Peak", "Peak: needs at least 131,072 bits per sequence; skipped", 131072},
                 {27, "BDAY", "BDAY: gave no sub-test (the log says why); skipped", std::nullopt}};
  return end;
}

// The record of `line` with `field` (a JSON pointer) set to the JSON `value`, as a line again.
std::string with_field(const std::string& line, const char* prefix, const char* field,
                       const char* value) {
  const std::size_t head = std::string(prefix).size();
  json document = json::parse(line.substr(head, line.size() - head - 1));
  document[json::json_pointer(field)] = json::parse(value);
  return prefix + document.dump();
}

std::string without_newline(const std::string& line) { return line.substr(0, line.size() - 1); }

TEST(ShardRecord, RecordsReadBackAsWritten) {
  RunRecord run;
  ASSERT_EQ(parse_run_line(without_newline(run_line(sample_run())), run), std::nullopt);
  const RunRecord expected = sample_run();
  EXPECT_EQ(run.sequence_length, expected.sequence_length);
  EXPECT_EQ(run.digits, expected.digits);
  EXPECT_EQ(run.source, expected.source);
  EXPECT_EQ(run.msb_first, expected.msb_first);
  EXPECT_EQ(run.tests, expected.tests);
  EXPECT_EQ(run.first, expected.first);
  EXPECT_EQ(run.requested, expected.requested);
  EXPECT_EQ(run.log, expected.log);
  EXPECT_EQ(run.run_sequences, expected.run_sequences);
  EXPECT_EQ(run.shard, expected.shard);
  EXPECT_EQ(run.source_fingerprint, expected.source_fingerprint);
  EndRecord end;
  ASSERT_EQ(parse_end_line(without_newline(end_line(sample_end())), end), std::nullopt);
  EXPECT_EQ(end.tested, 20);
  EXPECT_EQ(end.cpu_seconds, sample_end().cpu_seconds);
  EXPECT_EQ(end.threads, 8);
  EXPECT_EQ(end.total_bytes, 1u << 30);
  EXPECT_EQ(end.generator_name, std::nullopt);
  EXPECT_EQ(end.generator_description, "desc");
  EXPECT_EQ(end.skipped, sample_end().skipped);
}

TEST(ShardRecord, FieldsOfTheWrongTypeOrRangeAreRefused) {
  const struct {
    bool run;   // a field of the run line, else of the end line
    const char* field;
    const char* value;
    const char* message;
  } cases[] = {
      {true, "/digits", "1e30", "digits is not a whole number"},
      {true, "/digits", "9", "digits is not in 3..7"},
      {true, "/sequence_length", "0", "sequence_length is not in 1..4294967295"},
      {true, "/sequence_length", "4294967296", "sequence_length is not in"},
      {true, "/first", "-1", "first is not in"},
      {true, "/first", "18446744073709551615", "first is not in"},
      {true, "/requested", "10000", "requested is not in 0..9999"},
      {true, "/tests", "{\"a\": 1}", "tests is not an array"},
      {true, "/tests/0/slot", "99", "slot is not in"},
      {true, "/tests/0/parameters", "[1, 2]", "parameters is not an object"},
      {true, "/tests/0/parameters/smin", "2.5", "smin is not a whole number"},
      {true, "/format", "2", "its record format is not 1"},
      {true, "/run_sequences", "50", "first and requested go beyond run_sequences"},
      {true, "/run_sequences", "null", "shard without run_sequences"},
      {true, "/shard/index", "1", "first and requested are not those of the shard"},
      {true, "/shard/index", "4", "index is not in 0..3"},
      {true, "/shard", "[2, 4]", "shard is not an object"},
      {true, "/source_fingerprint/kind", "\"pipe\"", "unknown source kind"},
      {true, "/source_fingerprint/files", "[]", "files is not a list"},
      {true, "/source_fingerprint/files/0", "[\"a\"]", "a file is not [name, size]"},
      {true, "/source_fingerprint/hash", "\"12\"", "hash is not 16 hexadecimal digits"},
      {false, "/skipped/0/slot", "30", "slot is not in"},
      {false, "/tested", "5.5", "tested is not a whole number"},
      {false, "/tested", "-3", "tested is not in"},
      {false, "/cpu_seconds/2", "-1", "cpu_seconds is not a duration"},
      {false, "/cpu_seconds/1x", "1", "cpu_seconds names no test slot \"1x\""},
      {false, "/cpu_seconds/30", "1", "cpu_seconds names no test slot"},
      {false, "/running_seconds", "1e300", "running_seconds is not a duration"},
      {false, "/threads", "\"8\"", "threads is not a whole number"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.field) + " = " + c.value);
    std::optional<std::string> problem;
    if (c.run) {
      RunRecord run;
      problem = parse_run_line(with_field(run_line(sample_run()), kRunLinePrefix, c.field, c.value), run);
    } else {
      EndRecord end;
      problem = parse_end_line(with_field(end_line(sample_end()), kEndLinePrefix, c.field, c.value), end);
    }
    ASSERT_TRUE(problem.has_value());
    EXPECT_NE(problem->find(c.message), std::string::npos) << *problem;
  }
}

TEST(ShardRecord, NestingIsBoundedBeforeParsing) {
  RunRecord run;
  const std::string deep = std::string(kRunLinePrefix) + std::string(33, '[') + std::string(33, ']');
  ASSERT_TRUE(parse_run_line(deep, run).has_value());
  EXPECT_NE(parse_run_line(deep, run)->find("nested deeper than 32"), std::string::npos);
  // Brackets inside strings are text, not nesting.
  RunRecord bracketed = sample_run();
  bracketed.log = std::string(100, '[');
  EXPECT_EQ(parse_run_line(without_newline(run_line(bracketed)), run), std::nullopt);
  EXPECT_EQ(run.log, bracketed.log);
}

}  // namespace
}  // namespace zorvalin::outputs
