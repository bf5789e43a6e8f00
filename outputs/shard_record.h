// What a p-value file records about its run besides the p-values, so that the files of a run's
// shards can be merged into the report that one run would have written. The file is
//   # Zorvalin_MT p-values          (written when the file is opened: a failing output shows at once)
//   # zorvalin-run {JSON: n, digits, source and its fingerprint, tests and their parameters, the
//                   shard's range, the whole run's N and --shard split, log}
//   sequence,label,pvalue
//   1,Serial 2_1,0.42...        (sequences numbered as in the whole run)
//   # zorvalin-end {JSON: sequences tested, stopped, CPU seconds per test, times, source facts}
// The end line is written only when the run finished; a file without it is incomplete.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/run_config.h"
#include "engine/start_run.h"
#include "settings/effective_parameters.h"
#include "settings/settings_conversion.h"
#include "sources/source_fingerprint.h"

namespace zorvalin::outputs {

inline constexpr const char* kFileLine = "# Zorvalin_MT p-values";
inline constexpr const char* kRunLinePrefix = "# zorvalin-run ";
inline constexpr const char* kEndLinePrefix = "# zorvalin-end ";
inline constexpr const char* kColumnLine = "sequence,label,pvalue";
inline constexpr int kRecordFormat = 1;
inline constexpr int kMaxSequences = 9999;                  // N of a run, and so of a merge
inline constexpr long long kMaxFirstSequence = 2000000000;  // --first: numbers stay within an int
inline constexpr int kMaxRecordDepth = 32;                  // nesting of a record's JSON (4 used)

struct TestRecord {
  int slot = 0;
  std::string name;
  NamedParameters parameters;
  bool operator==(const TestRecord&) const = default;
};

// Shard `index` of `count` (from 0) of a run of `sequences`: the sequences before its first, and
// its count (the last shard takes the remainder).
std::pair<uint64_t, int> shard_range(int index, int count, int sequences);

// The tests taking part with their effective parameters, in slot order.
std::vector<TestRecord> test_records(const RunConfig& config, const SlotFlags& enabled);

// The head line: what must agree between shards and where this one starts.
struct RunRecord {
  uint32_t sequence_length = 0;
  int digits = 4;
  std::string source;               // as given to -s
  bool msb_first = false;
  BitSelection selection;           // --take; inactive when the file records none
  std::vector<TestRecord> tests;
  uint64_t first = 0;               // sequences of the source before this shard's first
  int requested = 0;                // this shard's -N
  std::string log;                  // the message log up to the first sequence
  // The whole run's N (-N as given, before --shard splits it); none for --first, whose run is
  // not named, and in files written before it was recorded.
  std::optional<int> run_sequences;
  std::optional<std::pair<int, int>> shard;   // --shard I/S, I from 0
  // What identifies the source whatever its path (none for standard input and in older files).
  std::optional<SourceFingerprint> source_fingerprint;
};

// The end line: what the shard's run measured.
struct EndRecord {
  int tested = 0;
  bool stopped = false;
  std::array<double, kSlotCount> cpu_seconds{};
  double generation_seconds = 0, testing_seconds = 0, running_seconds = 0;
  int threads = 0;                  // hardware threads of the machine (for the CPU load)
  uint64_t total_bytes = 0;         // file mode: the bytes of the matched files
  std::optional<std::string> generator_name, generator_description;
  std::vector<SkippedTest> skipped;   // enabled tests without a sub-test (none in older files)
};

std::string run_line(const RunRecord& record);   // with its prefix and line feed
std::string end_line(const EndRecord& record);

// Parses a line without its line feed; the reason when it is not such a line.
std::optional<std::string> parse_run_line(const std::string& line, RunRecord& record);
std::optional<std::string> parse_end_line(const std::string& line, EndRecord& record);

}  // namespace zorvalin::outputs
