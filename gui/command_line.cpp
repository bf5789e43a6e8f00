/*
 * Turns the argument list into a WindowOptions. The parser walks the list once and hands the
 * length, count and test-key texts to small readers, which store a value only after checking the
 * whole text and return an error text, empty on success. The first error ends the walk. Options
 * that were not given stay unset, so a caller can tell them from typed values.
 */
#include "gui/command_line.h"

#include <charconv>

#include "battery/battery_table.h"
#include "core/long_option.h"
#include "core/version.h"
#include "settings/settings.h"

namespace zorvalin::gui {
namespace {

// The number must fill the whole text: "12x" stops before the end and is refused, as are an empty
// text, a leading space or "+", and a value too large for long long. A minus sign is accepted
// here, so callers check the range.
std::optional<long long> whole_number(std::string_view text) {
  long long value = 0;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  if (text.empty() || ec != std::errc() || ptr != end) return std::nullopt;
  return value;
}

// "1048576", "1024k", "1M": the count and unit the control panel would hold.
std::string read_length(std::string_view text, WindowOptions& options) {
  // The count is not multiplied out: "1M" gives count 1 and unit 2, while "1048576" keeps unit 0.
  // A lone "k" leaves no digits and is refused.
  int unit = 0;
  if (!text.empty() && (text.back() == 'k' || text.back() == 'K')) unit = 1;
  if (!text.empty() && (text.back() == 'M' || text.back() == 'm')) unit = 2;
  const auto count = whole_number(unit ? text.substr(0, text.size() - 1) : text);
  // The upper bound also makes the cast to int below lossless.
  if (!count || *count < 0 || *count > 999999999)
    return "--length expects a count from 0 to 999999999 with an optional k or M, got \"" +
           std::string(text) + "\"";
  options.length = static_cast<int>(*count);
  options.length_unit = unit;
  return {};
}

std::string read_count(std::string_view text, WindowOptions& options) {
  const auto count = whole_number(text);
  if (!count || *count < 1 || *count > 9999)
    return "--count expects a number from 1 to 9999, got \"" + std::string(text) + "\"";
  options.count = static_cast<int>(*count);
  return {};
}

// Tests named by enable key or name; only those with a row on the parameter page.
std::string read_only(std::string_view keys, WindowOptions& options) {
  // Collected locally, so a bad key later in the list leaves options.only as it was. A test named
  // twice appears twice.
  std::vector<int> slots;
  while (true) {
    // Without a comma, find gives npos and substr takes all the rest, which is then the last key.
    const std::size_t comma = keys.find(',');
    const std::string key(keys.substr(0, comma));
    const int slot = match_slot(key).slot;
    if (slot < 0 || !find_panel_by_slot(slot))
      return "--only: \"" + key + "\" is not a test of the parameter page";
    slots.push_back(slot);
    if (comma == std::string_view::npos) break;
    keys.remove_prefix(comma + 1);
  }
  options.only = std::move(slots);
  return {};
}

}  // namespace

WindowOptionsResult parse_window_options(const std::vector<std::string>& args) {
  WindowOptionsResult result;
  WindowOptions& options = result.options;
  for (std::size_t i = 0; i < args.size() && result.error.empty(); ++i) {
    // "--name=value" is "--name value".
    auto [arg, attached] = split_long_option(args[i]);
    const bool flag = arg == "--start" || arg == "--quit-when-done" || arg == "--version" ||
                      arg == "--help" || arg == "-h";
    // "--start=1" is refused rather than read as a plain "--start".
    if (flag && attached) {
      result.error = arg + " takes no value";
      break;
    }
    if (arg == "--start") {
      options.start = true;
      continue;
    }
    if (arg == "--quit-when-done") {
      options.quit_when_done = true;
      continue;
    }
    if (arg == "--version") {
      options.version = true;
      continue;
    }
    if (arg == "--help" || arg == "-h") {
      options.help = true;
      continue;
    }
    const bool takes_value = arg == "--program-dir" || arg == "-s" || arg == "--source" ||
                             arg == "-n" || arg == "--length" || arg == "-N" || arg == "--count" ||
                             arg == "--only";
    if (!takes_value) {
      result.error = "unknown option \"" + arg + "\"";
      break;
    }
    // The following argument is taken whatever it looks like: "-n -5" reaches read_length, which
    // refuses it by range.
    if (!attached && i + 1 >= args.size()) {
      result.error = arg + " needs a value";
      break;
    }
    // Advancing i here keeps the loop from reading the value as an option of its own.
    const std::string value = attached ? *attached : args[++i];
    if (arg == "--program-dir")
      options.program_dir = value;
    else if (arg == "-s" || arg == "--source")
      options.source = value;
    else if (arg == "-n" || arg == "--length")
      result.error = read_length(value, options);
    else if (arg == "-N" || arg == "--count")
      result.error = read_count(value, options);
    else
      result.error = read_only(value, options);
  }
  // Checked after the loop, so the two options may come in either order.
  if (result.error.empty() && options.quit_when_done && !options.start)
    result.error = "--quit-when-done needs --start";
  return result;
}

std::string window_usage() {
  return "usage: zorvalin [--program-dir DIR] [-s|--source PATH] [-n|--length LEN] "
         "[-N|--count N] [--only KEYS] [--start [--quit-when-done]] [--version]\n"
         "  LEN: a count with an optional k (x1024) or M (x1048576); KEYS: tests by enable key, "
         "name or report label, comma-separated; --name=value is --name value\n";
}

std::string window_version() {
  return std::string("zorvalin (") + kProgramName + ") " + kProgramVersion + "\n";
}

}  // namespace zorvalin::gui
