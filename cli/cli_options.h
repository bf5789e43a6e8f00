// The headless runner's command line, parsed into the same settings the window edits.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "engine/settings.h"
#include "engine/settings_conversion.h"

namespace zorvalin::cli {

struct CliOptions {
  TestSettings tests = TestSettings::initial();
  RunSettings run;
  std::optional<SlotFlags> only;   // --only: exactly these slots
  std::string pvalues_path;        // --pvalues
  std::string report_path;         // -o, --report
  std::string program_dir;         // --program-dir
  bool help = false;
};

struct ParseResult {
  std::optional<CliOptions> options;
  std::string error;               // set when options is empty
};

ParseResult parse_command_line(const std::vector<std::string>& args, int hardware_threads);

// "1M", "1024k", "1000": bits, saturating like the window's unit choice; none when malformed.
std::optional<RunSettings> parse_length(const std::string& text, RunSettings run);

// The slots that take part: --only when given, else every test whose box is ticked at the
// initial values and whose row is in the display list, restricted to the tests this build has.
SlotFlags selected_slots(const CliOptions& options);

std::string usage_text();

}  // namespace zorvalin::cli
