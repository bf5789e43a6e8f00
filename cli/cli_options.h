// The headless runner's command line, parsed into the same settings the window edits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "settings/settings.h"
#include "settings/settings_conversion.h"

namespace zorvalin::cli {

// One --set, checked against its control: `value` for a number, `text` for a text control.
struct SettingAssignment {
  std::size_t panel = 0;     // index in panel_table()
  std::size_t control = 0;   // index in that panel's controls
  int value = 0;
  std::string text;
};

struct CliOptions {
  TestSettings tests = TestSettings::initial();   // with every --set applied
  RunSettings run;
  std::optional<SlotFlags> only;   // --only, or --battery's tests: exactly these slots
  std::optional<std::string> battery;   // --battery NAME
  std::string pvalues_path;        // --pvalues
  std::string report_path;         // -o, --report
  std::string summary_path;        // --summary
  std::string html_path;           // --html
  std::string program_dir;         // --program-dir
  std::string presets_path;        // --presets; empty: presets.ini in the program directory
  std::optional<std::string> preset;            // -p, --preset
  std::vector<SettingAssignment> assignments;   // every --set, in order
  std::optional<double> fail_below;             // --fail-below
  uint64_t first = 0;                           // --first, or the shard's first sequence
  std::optional<std::pair<int, int>> shard;     // --shard I/S (I 0-based), before narrowing -N
  std::optional<int> run_sequences;             // the whole run's -N, before --shard narrows it;
                                                // none with --first
  std::vector<std::string> merge_inputs;        // --merge FILE...: merge these shards' CSVs
  bool merge = false;
  bool partial = false;                         // --partial: merge with sequences missing
  bool quiet = false;                           // -q, --quiet: the verdict line only
  bool until_fail = false;                      // --until-fail: doubling stages until one fails
  bool resume = false;                          // --resume: continue the run of the --pvalues file
  bool resolve = false;                         // --resolve: judge suspicious values again on fresh data
  bool views = false;                           // the views of the words' low bits are tested too
  bool views_asked = false;                     // --views: they must be (an error where they cannot)
  bool no_views = false;                        // --no-views: they are not
  std::string views_off;                        // why they are not tested by default here; empty: they
                                                // are, or --no-views
  std::optional<uint64_t> max_bits;             // --max-bits: the bits --until-fail may test
  bool help = false;
  bool version = false;
  bool list_tests = false;
};

struct ParseResult {
  std::optional<CliOptions> options;
  std::string error;               // set when options is empty
};

ParseResult parse_command_line(const std::vector<std::string>& args, int hardware_threads);

// The presets file to read: --presets, else presets.ini in the program directory.
std::filesystem::path presets_file(const CliOptions& options, const std::filesystem::path& program_dir);

// With -p/--preset: replaces options.tests by the preset's enables and parameters, then applies
// the --set assignments again, so that they win. Returns an error text when the preset does not
// exist (a usage error; the text lists the presets the file has); empty otherwise.
std::string apply_preset(CliOptions& options, const std::filesystem::path& program_dir);

// "1T", "64G", "1M", "1000": a number of bits with an optional binary suffix (k, M, G, T); none
// when malformed, 0 or above 2^63.
std::optional<uint64_t> parse_bit_count(const std::string& text);

// "1M", "1024k", "1000": bits; none when malformed or above 4294967295 bits in all.
std::optional<RunSettings> parse_length(const std::string& text, RunSettings run);

// The slots that take part: --only when given, else every test whose box is ticked (at the
// initial values or in the preset) and whose row is in the display list, restricted to the tests
// this build has; AQL only through --only.
SlotFlags selected_slots(const CliOptions& options);

// --help: the synopsis, one entry per option from the runner's option table, then the notes.
std::string usage_text();

// Every option's names as the command line takes them ("-s", "--source", ...), in --help's order.
std::vector<std::string> option_names();

// "zorvalin-cli (Zorvalin_MT) 2.0.0" and a line feed.
std::string version_text();

}  // namespace zorvalin::cli
