#include "cli/cli_options.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cstdint>

#include "battery/battery_table.h"
#include "outputs/shard_record.h"
#include "core/long_option.h"
#include "core/version.h"
#include "engine/format.h"
#include "settings/presets.h"
#include "sources/bit_selection.h"

namespace zorvalin::cli {

using namespace outputs;
namespace {

std::optional<long long> parse_integer(const std::string& text) {
  long long value = 0;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  if (ec != std::errc() || ptr != end || text.empty()) return std::nullopt;
  return value;
}

std::vector<std::string> split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = text.find(separator, start);
    parts.push_back(text.substr(start, end - start));
    if (end == std::string::npos) return parts;
    start = end + 1;
  }
}

// Slots the runner can run: those whose test class is part of this build.
bool available(int slot) { return battery_table()[slot].factory != nullptr; }

std::string parse_only(const std::string& keys, CliOptions& options) {
  SlotFlags flags{};
  for (const std::string& key : split(keys, ',')) {
    const SlotMatch match = match_slot(key);
    const int slot = match.slot;
    if (!match.candidates.empty()) {
      std::string names;
      for (const std::string& name : match.candidates) names += (names.empty() ? "" : ", ") + name;
      return "\"" + key + "\" in --only could be any of: " + names + " (name one further)";
    }
    if (slot < 0) return "unknown test \"" + key + "\" in --only (zorvalin-cli --list-tests lists them)";
    if (!available(slot))
      return "test \"" + key + "\" (" + battery_table()[slot].name +
             ") is not available in this version";
    flags[slot] = true;
  }
  options.only = flags;
  return {};
}

// The value of a unit choice: its index or its letter.
std::optional<long long> parse_unit(const std::string& text) {
  if (text == "b") return 0;
  if (text == "k") return 1;
  if (text == "M") return 2;
  return parse_integer(text);
}

void apply(const SettingAssignment& assignment, TestSettings& tests) {
  TestSettings::Panel& values = tests.panels[assignment.panel];
  if (panel_table()[assignment.panel].controls[assignment.control].kind == ControlKind::text)
    values.text = assignment.text;
  else
    values.values[assignment.control] = assignment.value;
}

// A name as it may be shown on a terminal: quoted, with control characters, quotes and
// backslashes escaped, so that a name in a presets file cannot move the cursor or clear the
// screen.
std::string terminal_quoted(std::string_view name) {
  std::string text = "\"";
  for (const char c : name) {
    const auto u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      text += '\\';
      text += c;
    } else if (u < 0x20 || u == 0x7F) {
      text += strprintf("\\x%02X", u);
    } else {
      text += c;
    }
  }
  return text + "\"";
}

std::string quoted_list(const std::vector<std::string>& names) {
  std::string list;
  for (const std::string& name : names) list += (list.empty() ? "" : ", ") + terminal_quoted(name);
  return list;
}

std::string parse_set(const std::string& assignment, CliOptions& options) {
  const std::size_t dot = assignment.find('.');
  const std::size_t equals = assignment.find('=');
  if (dot == std::string::npos || equals == std::string::npos || equals < dot)
    return "--set expects SECTION.KEY=VALUE, got \"" + assignment + "\"";
  const std::string section = assignment.substr(0, dot);
  const std::string key = assignment.substr(dot + 1, equals - dot - 1);
  const std::string text = assignment.substr(equals + 1);

  const PanelSpec* panel = find_panel_by_section(section);
  const ControlSpec* control = nullptr;
  std::size_t index = 0;
  if (panel)
    for (; index < panel->controls.size(); ++index)
      if (key == panel->controls[index].key) {
        control = &panel->controls[index];
        break;
      }
  if (!control)
    return "unknown setting \"" + section + "." + key +
           "\" in --set (zorvalin-cli --list-tests lists every test's settings)";

  SettingAssignment setting;
  setting.panel = static_cast<std::size_t>(panel - panel_table().data());
  setting.control = index;
  if (control->kind == ControlKind::text) {
    setting.text = text;
  } else {
    const std::optional<long long> value =
        control->kind == ControlKind::unit ? parse_unit(text) : parse_integer(text);
    if (!value) return "--set " + section + "." + key + ": \"" + text + "\" is not a whole number";
    if (*value < control->min || *value > control->max)
      return strprintf("--set %s.%s: %lld is outside %d..%d", section.c_str(), key.c_str(), *value,
                       control->min, control->max);
    setting.value = static_cast<int>(*value);
  }
  apply(setting, options.tests);
  options.assignments.push_back(std::move(setting));
  return {};
}

// Reads an integer option within [min, max] into `target`.
std::string parse_bounded(const std::string& name, const std::string& text, long long min,
                          long long max, int& target) {
  const std::optional<long long> value = parse_integer(text);
  if (!value || *value < min || *value > max)
    return strprintf("%s expects a whole number from %lld to %lld, got \"%s\"", name.c_str(), min,
                     max, text.c_str());
  target = static_cast<int>(*value);
  return {};
}

}  // namespace

std::optional<uint64_t> parse_bit_count(const std::string& text) {
  if (text.empty()) return std::nullopt;
  std::string digits = text;
  int shift = 0;
  switch (digits.back()) {
    case 'k': case 'K': shift = 10; break;
    case 'M': case 'm': shift = 20; break;
    case 'G': case 'g': shift = 30; break;
    case 'T': case 't': shift = 40; break;
    default: break;
  }
  if (shift != 0) digits.pop_back();
  const std::optional<long long> count = parse_integer(digits);
  if (!count || *count < 1 || static_cast<uint64_t>(*count) > (uint64_t{1} << (63 - shift))) return std::nullopt;
  return static_cast<uint64_t>(*count) << shift;
}

std::optional<RunSettings> parse_length(const std::string& text, RunSettings run) {
  if (text.empty()) return std::nullopt;
  std::string digits = text;
  int unit = 0;
  if (digits.back() == 'k' || digits.back() == 'K') unit = 1;
  if (digits.back() == 'M' || digits.back() == 'm') unit = 2;
  if (unit != 0) digits.pop_back();
  const std::optional<long long> count = parse_integer(digits);
  if (!count || *count < 0 || *count > 999999999) return std::nullopt;
  // Refused rather than clamped: a length the run would silently change is not what was asked.
  const long long multiplier = unit == 0 ? 1 : unit == 1 ? 1024 : 1024 * 1024;
  if (*count * multiplier > 4294967295LL) return std::nullopt;
  run.length = static_cast<int>(*count);
  run.length_unit = unit;
  return run;
}

ParseResult parse_command_line(const std::vector<std::string>& args, int hardware_threads) {
  CliOptions options;
  options.run.max_concurrent = std::max(1, std::min(hardware_threads, 30));
  bool have_source = false;
  bool first_given = false;
  std::optional<int> word_bits;
  for (std::size_t i = 0; i < args.size(); ++i) {
    // "--name=value" is "--name value": the value is the text after the first "=".
    auto [arg, attached] = split_long_option(args[i]);
    bool value_taken = false;
    auto value = [&](std::string& out) -> std::string {
      value_taken = true;
      if (attached) {
        out = *attached;
        return {};
      }
      if (i + 1 >= args.size()) return arg + " needs a value";
      out = args[++i];
      return {};
    };
    // An output's path: an empty one would silently mean "no output" or "the default".
    auto output_path = [&](std::string& out) -> std::string {
      std::string problem = value(out);
      if (problem.empty() && out.empty()) problem = arg + " needs a file name, got an empty one";
      return problem;
    };
    std::string text;
    std::string error;
    if (attached && (arg == "--help" || arg == "--version" || arg == "--list-tests")) {
      error = arg + " takes no value";
    } else if (arg == "-h" || arg == "--help") {
      options.help = true;
      return {options, {}};
    } else if (arg == "--version") {
      options.version = true;
      return {options, {}};
    } else if (arg == "--list-tests") {
      options.list_tests = true;
      return {options, {}};
    } else if (arg == "-s" || arg == "--source") {
      error = value(options.run.input_path);
      have_source = error.empty();
    } else if (arg == "-n" || arg == "--length") {
      if ((error = value(text)).empty()) {
        const auto run = parse_length(text, options.run);
        if (run)
          options.run = *run;
        else
          error = "--length expects a number of bits from 0 to 4294967295: a count up to "
                  "999999999 with an optional k (x1024) or M (x1048576) suffix, got \"" + text + "\"";
      }
    } else if (arg == "-N" || arg == "--count") {
      if ((error = value(text)).empty()) error = parse_bounded(arg, text, 1, 9999, options.run.count);
    } else if (arg == "--only") {
      if ((error = value(text)).empty()) error = parse_only(text, options);
    } else if (arg == "--set") {
      if ((error = value(text)).empty()) error = parse_set(text, options);
    } else if (arg == "--threads") {
      if ((error = value(text)).empty())
        error = parse_bounded(arg, text, 1, 30, options.run.max_concurrent);
    } else if (arg == "--digits") {
      if ((error = value(text)).empty())
        error = parse_bounded(arg, text, 3, 7, options.run.pvalue_digits);
    } else if (arg == "--idle") {
      options.run.low_priority = 1;
    } else if (arg == "-o" || arg == "--report") {
      error = output_path(options.report_path);
    } else if (arg == "--fail-below") {
      if ((error = value(text)).empty()) {
        char* end = nullptr;
        const double threshold = std::strtod(text.c_str(), &end);
        if (text.empty() || *end != '\0' || !(threshold > 0 && threshold <= 1))
          error = "--fail-below expects a p-value above 0 and at most 1 (e.g. 1e-4), got \"" + text + "\"";
        else
          options.fail_below = threshold;
      }
    } else if (arg == "--bit-order") {
      if ((error = value(text)).empty()) {
        if (text == "lsb" || text == "msb")
          options.run.msb_first = text == "msb";
        else
          error = "--bit-order expects lsb or msb, got \"" + text + "\"";
      }
    } else if (arg == "--until-fail") {
      options.until_fail = true;
    } else if (arg == "--max-bits") {
      if ((error = value(text)).empty()) {
        options.max_bits = parse_bit_count(text);
        if (!options.max_bits)
          error = "--max-bits expects a number of bits with an optional k, M, G or T (x1024 each), got \"" +
                  text + "\"";
      }
    } else if (arg == "--take") {
      if ((error = value(text)).empty()) {
        const std::vector<std::string> parts = split(text, ':');
        const auto drop = parts.size() == 2 ? parse_integer(parts[0]) : std::nullopt;
        const auto keep = parts.size() == 2 ? parse_integer(parts[1]) : std::nullopt;
        if (!drop || !keep || *drop < 0 || *drop > 63 || *keep < 1 || *keep > 64)
          error = "--take expects R:S, drop R bits and keep S (e.g. 28:4), got \"" + text + "\"";
        else
          options.run.selection.drop = static_cast<int>(*drop), options.run.selection.keep = static_cast<int>(*keep);
      }
    } else if (arg == "--word-bits") {
      if ((error = value(text)).empty()) {
        if (text == "32" || text == "64")
          word_bits = text == "32" ? 32 : 64;
        else
          error = "--word-bits expects 32 or 64, got \"" + text + "\"";
      }
    } else if (arg == "--summary") {
      error = output_path(options.summary_path);
    } else if (arg == "--html") {
      error = output_path(options.html_path);
    } else if (arg == "--pvalues") {
      error = output_path(options.pvalues_path);
    } else if (arg == "--program-dir") {
      error = value(options.program_dir);
    } else if (arg == "--presets") {
      error = value(options.presets_path);
    } else if (arg == "--first") {
      if ((error = value(text)).empty()) {
        const std::optional<long long> first = parse_integer(text);
        if (!first || *first < 0 || *first > kMaxFirstSequence)
          error = strprintf("--first expects a sequence number from 0 to %lld, got \"%s\"", kMaxFirstSequence,
                            text.c_str());
        else
          options.first = static_cast<uint64_t>(*first), first_given = true;
      }
    } else if (arg == "--shard") {
      if ((error = value(text)).empty()) {
        const std::vector<std::string> parts = split(text, '/');
        const auto index = parts.size() == 2 ? parse_integer(parts[0]) : std::nullopt;
        const auto count = parts.size() == 2 ? parse_integer(parts[1]) : std::nullopt;
        if (!index || !count || *count < 1 || *count > 9999 || *index < 0 || *index >= *count)
          error = "--shard expects I/S with 0 <= I < S <= 9999 (I counts from 0), got \"" + text + "\"";
        else
          options.shard = std::pair(static_cast<int>(*index), static_cast<int>(*count));
      }
    } else if (arg == "--partial") {
      options.partial = true;
    } else if (arg == "-q" || arg == "--quiet") {
      options.quiet = true;
    } else if (arg == "--merge") {
      options.merge = true;
      value_taken = true;
      if (attached) options.merge_inputs.push_back(*attached);
      // Every following argument up to the next option is a shard's CSV.
      while (i + 1 < args.size() && !(args[i + 1].size() > 1 && args[i + 1][0] == '-'))
        options.merge_inputs.push_back(args[++i]);
    } else if (arg == "-p" || arg == "--preset") {
      if ((error = value(text)).empty()) options.preset = text;
    } else {
      error = "unknown option \"" + arg + "\"";
    }
    if (error.empty() && attached && !value_taken) error = arg + " takes no value";
    if (!error.empty()) return {std::nullopt, error};
  }
  if (options.merge) {
    if (options.merge_inputs.empty())
      return {std::nullopt, "--merge needs the shards' p-value files (--merge a.csv b.csv ...)"};
    if (have_source || first_given || options.shard || !options.pvalues_path.empty() ||
        options.run.selection.active() || word_bits || options.until_fail)
      return {std::nullopt, "--merge takes only -o, --summary, --fail-below, --program-dir, "
                            "--partial and --quiet besides the shards' p-value files"};
    return {options, {}};
  }
  if (options.max_bits && !options.until_fail)
    return {std::nullopt, "--max-bits goes with --until-fail: it limits the bits tested until a failure"};
  if (options.until_fail && (first_given || options.shard))
    return {std::nullopt, "--until-fail cannot be sharded (--first, --shard): each stage continues the stream"};
  if (options.until_fail && options.run.length == 0)
    return {std::nullopt, "--until-fail needs the sequence length (-n): every stage tests sequences of that length"};
  if (word_bits && !options.run.selection.active())
    return {std::nullopt, "--word-bits goes with --take: it sets the words the bits are taken from"};
  if (options.run.selection.active()) {
    options.run.selection.word_bits = word_bits.value_or(32);
    if (const std::string problem = selection_problem(options.run.selection); !problem.empty())
      return {std::nullopt, problem};
    if (options.run.msb_first)
      return {std::nullopt, "--take reads little-endian words: --bit-order does not apply to it"};
    if (options.run.length == 0)
      return {std::nullopt, "--take needs the sequence length (-n): -n 0 derives it from the file sizes"};
  }
  if (options.partial)
    return {std::nullopt, "--partial goes with --merge: it merges the shards' files that are there"};
  if (!have_source) return {std::nullopt, "no source given (-s FILE)"};
  if (first_given && options.shard)
    return {std::nullopt, "--first and --shard cannot be used together"};
  if (first_given || options.shard) {
    if (options.run.input_path == "-")
      return {std::nullopt, "-s - (standard input) cannot be sharded: a stream cannot start at a "
                            "later sequence (--first, --shard)"};
    if (options.run.length == 0)
      return {std::nullopt, "a shard needs the sequence length (-n): deriving it from the file "
                            "sizes would give each shard another length"};
  }
  // The whole run's N, which a shard's p-value file records; a --first run names none.
  if (!first_given) options.run_sequences = options.run.count;
  if (options.shard) {
    const auto [index, shards] = *options.shard;
    const int total = options.run.count;
    if (shards > total)
      return {std::nullopt, strprintf("--shard %d/%d: -N %d sequences cannot make %d parts", index,
                                      shards, total, shards)};
    const auto [first, count] = shard_range(index, shards, total);
    options.first = first;
    options.run.count = count;
  }
  if (options.run.input_path == "-" && options.run.length == 0)
    return {std::nullopt, "-s - (standard input) needs a sequence length: -n 0 derives it from "
                          "file sizes, and a stream has none"};
  return {options, {}};
}

std::filesystem::path presets_file(const CliOptions& options, const std::filesystem::path& program_dir) {
  return options.presets_path.empty() ? program_dir / "presets.ini"
                                      : std::filesystem::path(options.presets_path);
}

std::string apply_preset(CliOptions& options, const std::filesystem::path& program_dir) {
  if (!options.preset) return {};
  const IniFile file(presets_file(options, program_dir));
  const std::string preset = "preset " + terminal_quoted(*options.preset);
  if (const std::optional<std::string> problem = file.problem())
    return preset + ": the presets file cannot be read: " + *problem;
  const IniDocument document = file.read();
  std::optional<TestSettings> tests = read_preset(document, *options.preset);
  if (!tests) {
    std::error_code ignored;
    if (!std::filesystem::exists(file.path(), ignored))
      return preset + ": there is no presets file \"" + file.path().string() +
             "\" (--presets FILE names another)";
    const std::vector<std::string> names = list_presets(document);
    return preset + " not found in \"" + file.path().string() + "\"; " +
           (names.empty() ? std::string("the file holds no presets")
                          : "its presets are: " + quoted_list(names));
  }
  options.tests = std::move(*tests);
  for (const SettingAssignment& assignment : options.assignments) apply(assignment, options.tests);
  return {};
}

SlotFlags selected_slots(const CliOptions& options) {
  if (options.only) return *options.only;
  SlotFlags flags = enabled_slots(options.tests, default_display_list());
  flags[26] = false;   // AQL runs only when named
  for (int slot = 0; slot < kSlotCount; ++slot) flags[slot] = flags[slot] && available(slot);
  return flags;
}

std::string usage_text() {
  return "Usage: zorvalin-cli -s SOURCE [options]\n"
         "       zorvalin-cli --merge SHARD.csv... [-o REPORT] [--summary FILE] [--html FILE] [--fail-below P]\n"
         "                    [--partial] [--quiet]\n"
         "\n"
         "  -s, --source PATH        file, wildcard series of files (quote it), generator\n"
         "                           library (.so), or - for standard input (required)\n"
         "      --bit-order lsb|msb  take bit 0 (lsb, default) or bit 7 (msb) of each byte first\n"
         "                           (files and standard input)\n"
         "  -n, --length LEN         sequence length in bits; suffix k or M multiplies by 1024\n"
         "                           or 1024^2; 0 = derive from the file sizes (default 1M)\n"
         "  -N, --count N            number of sequences, 1..9999 (default 50)\n"
         "      --presets FILE       presets file to read (default: presets.ini in the program\n"
         "                           directory)\n"
         "  -p, --preset NAME        load this preset: its enabled tests and their parameters\n"
         "                           (AQL runs only when named in --only)\n"
         "      --only KEYS          enable only these tests, by enable key, name or report label\n"
         "                           (e.g. Serial,Weight,TwoBit,BGdst,\"Long blk\"), any letter\n"
         "                           case, instead of a preset's enables\n"
         "      --set SECTION.KEY=V  set one test setting by its presets section and key\n"
         "                           (e.g. Serial.smin=4); repeatable, applied after the preset\n"
         "      --threads K          concurrent test threads, 1..30 (default: hardware threads)\n"
         "      --digits D           p-value digits, 3..7 (default 4)\n"
         "      --idle               run at idle priority\n"
         "  -o, --report FILE        write the report here (default: _Zorvalin.txt in the\n"
         "                           program directory)\n"
         "      --pvalues FILE       write every p-value as sequence,label,pvalue, each\n"
         "                           sequence's rows as soon as it is done\n"
         "      --summary FILE       write a JSON summary of the run, its sub-tests, the panel and\n"
         "                           the verdict (format 1; see the README)\n"
         "      --html FILE          write a report for people as one self-contained HTML page:\n"
         "                           verdict, results table, plots, panel\n"
         "      --fail-below P       fail the verdict below P instead of 1e-6 and exit with\n"
         "                           status 3 when it fails; prints one more line naming the\n"
         "                           worst value (e.g. 1e-4)\n"
         "  -q, --quiet              print only the verdict line (no log, no progress)\n"
         "      --take R:S           from each word of the source drop the R most significant\n"
         "                           bits and keep the next S (e.g. 28:4, the low 4 bits of a\n"
         "                           32-bit word); the kept bits, lowest first, are the stream\n"
         "      --word-bits W        with --take: the source's words are 32 (default) or 64 bits:\n"
         "                           a generator's two calls (first call low), or 8 bytes of a\n"
         "                           file as a little-endian number\n"
         "      --until-fail         test -N sequences, then 2N, 4N, ... in all (continuing the\n"
         "                           stream; each stage judged over everything so far) until a\n"
         "                           stage fails or the limit; prints each stage and the bits to\n"
         "                           failure\n"
         "      --max-bits B         with --until-fail: test at most B bits (suffix k, M, G, T:\n"
         "                           x1024 each; default 1T for generators, a file's size; at\n"
         "                           most 9999 sequences)\n"
         "      --program-dir DIR    where data files and presets.ini are looked up (default: the\n"
         "                           executable's directory)\n"
         "      --first K            start at sequence K of the source (0-based: --first 0 is the\n"
         "                           start) and test -N sequences from there (not with -n 0 or\n"
         "                           -s -); files are entered by seeking, generators skip\n"
         "                           K*ceil(n/32) words\n"
         "      --shard I/S          the I-th of S equal parts of -N sequences, I from 0 to S-1\n"
         "                           (the last part takes the remainder); not with -n 0 or -s -\n"
         "                           The p-value file numbers a shard's sequences as the whole run\n"
         "                           would (from K+1) and records n, tests, parameters and times.\n"
         "      --merge CSV...       merge the --pvalues files of a run's shards into the report,\n"
         "                           summary and verdict one run would have written\n"
         "      --partial            with --merge: merge the sequences the files hold when some of\n"
         "                           the run's are missing (a shard lost or stopped); the report\n"
         "                           and the summary say which are missing\n"
         "      --list-tests         every test: its keys, settings, ranges, initial values and\n"
         "                           the sequence length it needs\n"
         "  -h, --help               this text\n"
         "      --version            the program's version\n"
         "\n"
         "An option's value may also follow it after \"=\": --count=100, --only=Serial,Runs.\n"
         "\n"
         "Every run and merge ends with a verdict on standard output: PASS, SUSPICIOUS (a\n"
         "sub-test's KS, AD or single p-value, or a panel value, below 1e-4) or FAIL (below\n"
         "1e-6, or the \"fail\" marker), then the sub-tests below 1e-4, worst first (at most 15),\n"
         "and the panel's values below it. The thresholds are fixed, not adjusted for the\n"
         "number of sub-tests: runs of different selections compare, and a good source fails\n"
         "a battery of 500 sub-tests about once in 1000 runs. Colour on a terminal only, never\n"
         "with NO_COLOR set.\n"
         "\n"
         "Ctrl-C, SIGTERM or SIGHUP stops the run after the sequence under test (the report is\n"
         "written); a second one ends the program at once.\n"
         "\n"
         "Exit status: 0 run completed (also stopped on request; whatever the verdict without\n"
         "--fail-below), 1 run refused or abandoned,\n"
         "no sequence tested, or an output not written, 2 usage error, 3 --fail-below verdict\n"
         "FAIL, 4 the source ran out: fewer sequences were tested than asked (a FAIL verdict\n"
         "gives 3 all the same).\n";
}

std::string version_text() {
  return std::string("zorvalin-cli (") + kProgramName + ") " + kProgramVersion + "\n";
}

}  // namespace zorvalin::cli
