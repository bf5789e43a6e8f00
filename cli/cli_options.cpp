/*
 * Turns the runner's command line into one options object or one line of error text, and builds
 * the help from the same table of options. parse_command_line looks each argument up in kOptions
 * and hands its value to that row's handler, which writes through a shared ParseState or returns
 * an error. Rules that involve several options are checked after the loop, so options may come in
 * any order. Presets are read later: apply_preset replaces the test settings and replays the --set
 * assignments over them. selected_slots has to be asked after that, because without an explicit
 * choice it goes by those settings.
 */
#include "cli/cli_options.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cstdint>

#include "battery/battery_table.h"
#include "cli/named_batteries.h"
#include "outputs/shard_record.h"
#include "core/long_option.h"
#include "core/version.h"
#include "engine/format.h"
#include "settings/presets.h"
#include "sources/bit_selection.h"

namespace zorvalin::cli {

using namespace outputs;
namespace {

// Text from the command line or a file as it may be shown in a message: quoted, with control
// characters, quotes and backslashes escaped, so that a name cannot move the cursor, clear the
// screen or break the message over lines.
std::string terminal_quoted(std::string_view name) {
  std::string text = "\"";
  for (const char c : name) {
    // Where plain char is signed, a byte from 0x80 up is negative and would pass the test for
    // control characters below. As unsigned such bytes go through unchanged, so UTF-8 names stay
    // readable, while an escape byte becomes \x1B.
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

// The whole text has to be the number: from_chars skips no blanks and takes no plus sign, "12x"
// leaves ptr before the end, and a value too large for long long sets ec. A minus sign is
// accepted, so callers check their own lower bound.
std::optional<long long> parse_integer(const std::string& text) {
  long long value = 0;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  if (ec != std::errc() || ptr != end || text.empty()) return std::nullopt;
  return value;
}

// Empty parts are kept: "a,,b" gives three parts and an empty text gives one empty part. The
// callers that expect exactly two parts rely on this when they check the size.
std::vector<std::string> split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = text.find(separator, start);
    // After the last separator end is npos, so end - start is a huge count that substr cuts down
    // to the rest of the text.
    parts.push_back(text.substr(start, end - start));
    if (end == std::string::npos) return parts;
    start = end + 1;
  }
}

// Slots the runner can run: those whose test class is part of this build.

std::string parse_only(const std::string& keys, CliOptions& options) {
  // Collected in a local first and stored only when every key has resolved, so one bad key leaves
  // options.only as it was. A second --only replaces the first rather than adding to it.
  SlotFlags flags{};
  for (const std::string& key : split(keys, ',')) {
    const SlotMatch match = match_slot(key);
    const int slot = match.slot;
    // A key that fits several tests is answered with their names before the slot is looked at, so
    // the user learns how to name one instead of reading that the test is unknown.
    if (!match.candidates.empty()) {
      std::string names;
      for (const std::string& name : match.candidates) names += (names.empty() ? "" : ", ") + name;
      return terminal_quoted(key) + " in --only could be any of: " + names + " (name one further)";
    }
    if (slot < 0) return "unknown test " + terminal_quoted(key) + " in --only (zorvalin-cli --list-tests lists them)";
    if (!slot_available(slot))
      return "test " + terminal_quoted(key) + " (" + battery_table()[slot].name +
             ") is not available in this version";
    flags[slot] = true;
  }
  options.only = flags;
  return {};
}

// The value of a unit choice: its index or its letter.
std::optional<long long> parse_unit(const std::string& text) {
  // The letters are matched exactly, so "K" or "m" goes on to parse_integer and is refused there,
  // unlike the suffixes of --length. An index comes back unchecked; parse_set holds it against the
  // control's range.
  if (text == "b") return 0;
  if (text == "k") return 1;
  if (text == "M") return 2;
  return parse_integer(text);
}

// Writes one assignment into the settings without checking its indices, which parse_set took from
// the panel table. A panel has a single text, so for a text control the control's index only
// serves to find its kind. Called once when --set is read and again by apply_preset.
void apply(const SettingAssignment& assignment, TestSettings& tests) {
  TestSettings::Panel& values = tests.panels[assignment.panel];
  if (panel_table()[assignment.panel].controls[assignment.control].kind == ControlKind::text)
    values.text = assignment.text;
  else
    values.values[assignment.control] = assignment.value;
}

// The names come from a presets file, hence the quoting. It also makes the separator test work:
// even an empty name adds two quote characters, so the list is empty only before the first one.
std::string quoted_list(const std::vector<std::string>& names) {
  std::string list;
  for (const std::string& name : names) list += (list.empty() ? "" : ", ") + terminal_quoted(name);
  return list;
}

std::string parse_set(const std::string& assignment, CliOptions& options) {
  // Only the first dot and the first equals sign divide the text, so a value may contain more of
  // both. In "Serial.smin=4" the dot is at 6 and the equals sign at 11, which gives section
  // "Serial", a key of 11 - 6 - 1 = 4 characters, "smin", and the value "4".
  const std::size_t dot = assignment.find('.');
  const std::size_t equals = assignment.find('=');
  if (dot == std::string::npos || equals == std::string::npos || equals < dot)
    return "--set expects SECTION.KEY=VALUE, got " + terminal_quoted(assignment);
  const std::string section = assignment.substr(0, dot);
  const std::string key = assignment.substr(dot + 1, equals - dot - 1);
  const std::string text = assignment.substr(equals + 1);

  const PanelSpec* panel = find_panel_by_section(section);
  const ControlSpec* control = nullptr;
  std::size_t index = 0;
  // The loop stops with index at the matching control, and that index is used again below. An
  // unknown section skips the loop and leaves control null, so an unknown section and an unknown
  // key end in the same message.
  if (panel)
    for (; index < panel->controls.size(); ++index)
      if (key == panel->controls[index].key) {
        control = &panel->controls[index];
        break;
      }
  if (!control)
    return "unknown setting " + terminal_quoted(section + "." + key) +
           " in --set (zorvalin-cli --list-tests lists every test's settings)";

  SettingAssignment setting;
  // The distance from the start of the table is the panel's index, which requires
  // find_panel_by_section to return a pointer into panel_table() itself and not to a copy.
  setting.panel = static_cast<std::size_t>(panel - panel_table().data());
  setting.control = index;
  if (control->kind == ControlKind::text) {
    setting.text = text;
  } else {
    const std::optional<long long> value =
        control->kind == ControlKind::unit ? parse_unit(text) : parse_integer(text);
    if (!value) return "--set " + section + "." + key + ": " + terminal_quoted(text) + " is not a whole number";
    if (*value < control->min || *value > control->max)
      return strprintf("--set %s.%s: %lld is outside %d..%d", section.c_str(), key.c_str(), *value,
                       control->min, control->max);
    setting.value = static_cast<int>(*value);
  }
  // Done twice on purpose: applied now for a run without a preset, and recorded so that
  // apply_preset can repeat it after replacing the settings. The order matters, since the
  // assignment is moved from when it is recorded.
  apply(setting, options.tests);
  options.assignments.push_back(std::move(setting));
  return {};
}

// Reads an integer option within [min, max] into `target`.
std::string parse_bounded(const std::string& name, const std::string& text, long long min,
                          long long max, int& target) {
  // The target is written only once the value is accepted, so a refusal leaves the default in
  // place. The callers' limits are small (at most 9999), so the conversion to int keeps the value.
  const std::optional<long long> value = parse_integer(text);
  if (!value || *value < min || *value > max)
    return strprintf("%s expects a whole number from %lld to %lld, got %s", name.c_str(), min,
                     max, terminal_quoted(text).c_str());
  target = static_cast<int>(*value);
  return {};
}

}  // namespace

// Reads a count with an optional suffix in either letter case, each step worth a factor of 1024:
// "4k" is 4 shifted left by 10, or 4096. Returns nothing for zero, negative, malformed or too
// large counts.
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
  // A shift of 0 stands for "no suffix", in which case the last character is a digit to keep. A
  // suffix alone, such as "k", leaves an empty text that parse_integer refuses.
  if (shift != 0) digits.pop_back();
  const std::optional<long long> count = parse_integer(digits);
  // The limit is tested before shifting, so no bit is lost at the top: with T the shift is 40 and
  // the largest count is 2^23, which gives exactly 2^63. The count is known to be at least 1 when
  // it is cast to unsigned.
  if (!count || *count < 1 || static_cast<uint64_t>(*count) > (uint64_t{1} << (63 - shift))) return std::nullopt;
  return static_cast<uint64_t>(*count) << shift;
}

// Works on a copy of the run settings and returns it with length and unit replaced, so the
// caller's settings change only if it assigns the result. A length of 0 is accepted and means that
// it is derived from the file sizes.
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
  // The product fits a long long, since the count is at most 999999999 and the multiplier at most
  // 1048576. The limit is 2^32 - 1 bits: 4095M is 4293918720 and passes, 4096M is 4294967296 and
  // is refused by one bit.
  if (*count * multiplier > 4294967295LL) return std::nullopt;
  run.length = static_cast<int>(*count);
  run.length_unit = unit;
  return run;
}

namespace {

// What the handlers of the options share while the command line is read.
struct ParseState {
  // Refers to the object that parse_command_line is filling, so what a handler sets is in the
  // result at once. The state must not outlive that object.
  CliOptions& options;
  bool have_source = false;
  // Kept apart from the number itself, because --first 0 also counts as given and brings its own
  // checks with it.
  bool first_given = false;
  // Held here until all arguments are read: --word-bits may come before --take, and without a
  // --take it is an error rather than a setting.
  std::optional<int> word_bits;
};

// Tells parse_command_line how many arguments to consume before it calls the option's handler, and
// whether "=" is allowed after the name.
enum class Takes {
  nothing,         // a flag
  value,           // one value, after the option or after "="
  output_path,     // a file to write: a value that must not be empty
  following_files, // every following argument up to the next option (--merge)
};

// One option of the runner: its names, what it takes, its line(s) in --help and what it does
// with its value (an error text, empty when taken). `ends_parsing` options (--help, --version,
// --list-tests) answer at once, whatever follows.
struct OptionSpec {
  const char* short_name;   // "-s", or nullptr
  const char* long_name;    // "--source"
  const char* value_name;   // shown in --help after the names ("PATH"), or nullptr
  Takes takes;
  const char* help;         // its column in --help, lines separated by "\n"
  // A plain function pointer, so the lambdas in the table cannot capture anything and reach the
  // options through the state alone. The name arrives as the user typed it, so an error speaks of
  // -N or --count accordingly.
  std::string (*handle)(ParseState&, const std::string& name, const std::string& value);
  bool ends_parsing = false;
};

std::string take_length(ParseState& s, const std::string&, const std::string& text) {
  const auto run = parse_length(text, s.options.run);
  if (!run)
    return "--length expects a number of bits from 0 to 4294967295: a count up to "
           "999999999 with an optional k (x1024) or M (x1048576) suffix, got " + terminal_quoted(text);
  s.options.run = *run;
  return {};
}

std::string take_fail_below(ParseState& s, const std::string&, const std::string& text) {
  char* end = nullptr;
  const double threshold = std::strtod(text.c_str(), &end);
  // The range test is written as a negation so that "nan", which strtod accepts, is refused too:
  // every comparison with it is false. The empty text needs its own test because strtod then
  // leaves end on the terminating zero, as after a complete number.
  if (text.empty() || *end != '\0' || !(threshold > 0 && threshold <= 1))
    return "--fail-below expects a p-value above 0 and at most 1 (e.g. 1e-4), got " + terminal_quoted(text);
  s.options.fail_below = threshold;
  return {};
}

std::string take_bit_order(ParseState& s, const std::string&, const std::string& text) {
  if (text != "lsb" && text != "msb") return "--bit-order expects lsb or msb, got " + terminal_quoted(text);
  s.options.run.msb_first = text == "msb";
  return {};
}

std::string take_max_bits(ParseState& s, const std::string&, const std::string& text) {
  // Stored before it is checked, which does no harm: after an error parse_command_line returns no
  // options at all.
  s.options.max_bits = parse_bit_count(text);
  if (!s.options.max_bits)
    return "--max-bits expects a number of bits with an optional k, M, G or T (x1024 each), got " + terminal_quoted(text);
  return {};
}

std::string take_selection(ParseState& s, const std::string&, const std::string& text) {
  const std::vector<std::string> parts = split(text, ':');
  // With the wrong number of parts both values stay empty, so parts[1] is not read when there is
  // no colon. "28:4" gives drop 28 and keep 4.
  const auto drop = parts.size() == 2 ? parse_integer(parts[0]) : std::nullopt;
  const auto keep = parts.size() == 2 ? parse_integer(parts[1]) : std::nullopt;
  // These limits are those of the widest word, 64 bits. The word size may still be unknown here,
  // so parse_command_line passes the pair with its word size to selection_problem at the end.
  if (!drop || !keep || *drop < 0 || *drop > 63 || *keep < 1 || *keep > 64)
    return "--take expects R:S, drop R bits and keep S (e.g. 28:4), got " + terminal_quoted(text);
  s.options.run.selection.drop = static_cast<int>(*drop);
  s.options.run.selection.keep = static_cast<int>(*keep);
  return {};
}

std::string take_word_bits(ParseState& s, const std::string&, const std::string& text) {
  if (text != "32" && text != "64") return "--word-bits expects 32 or 64, got " + terminal_quoted(text);
  s.word_bits = text == "32" ? 32 : 64;
  return {};
}

std::string take_first(ParseState& s, const std::string&, const std::string& text) {
  const std::optional<long long> first = parse_integer(text);
  if (!first || *first < 0 || *first > kMaxFirstSequence)
    return strprintf("--first expects a sequence number from 0 to %lld, got %s", kMaxFirstSequence,
                     terminal_quoted(text).c_str());
  s.options.first = static_cast<uint64_t>(*first);
  s.first_given = true;
  return {};
}

std::string take_shard(ParseState& s, const std::string&, const std::string& text) {
  const std::vector<std::string> parts = split(text, '/');
  const auto index = parts.size() == 2 ? parse_integer(parts[0]) : std::nullopt;
  const auto count = parts.size() == 2 ? parse_integer(parts[1]) : std::nullopt;
  if (!index || !count || *count < 1 || *count > 9999 || *index < 0 || *index >= *count)
    return "--shard expects I/S with 0 <= I < S <= 9999 (I counts from 0), got " + terminal_quoted(text);
  s.options.shard = std::pair(static_cast<int>(*index), static_cast<int>(*count));
  return {};
}

// The options in the order --help lists them.
const OptionSpec kOptions[] = {
    {"-s", "--source", "PATH", Takes::value,
     "file, wildcard series of files (quote it), generator\nlibrary (.so), or - for standard input (required)",
     [](ParseState& s, const std::string& name, const std::string& v) {
       // The empty source is refused here because the value is taken as given otherwise, and
       // have_source would then report a source that names nothing.
       if (v.empty()) return name + " needs a source, got an empty one";
       s.options.run.input_path = v;
       s.have_source = true;
       return std::string();
     }},
    {nullptr, "--bit-order", "lsb|msb", Takes::value,
     "take bit 0 (lsb, default) or bit 7 (msb) of each byte first\n(files and standard input)",
     take_bit_order},
    {"-n", "--length", "LEN", Takes::value,
     "sequence length in bits; suffix k or M multiplies by 1024\nor 1024^2; 0 = derive from the file sizes (default 1M)",
     take_length},
    {"-N", "--count", "N", Takes::value, "number of sequences, 1..9999 (default 50)",
     [](ParseState& s, const std::string& name, const std::string& v) {
       return parse_bounded(name, v, 1, 9999, s.options.run.count);
     }},
    {nullptr, "--presets", "FILE", Takes::value,
     "presets file to read (default: presets.ini in the program\ndirectory)",
     [](ParseState& s, const std::string&, const std::string& v) {
       s.options.presets_path = v;
       return std::string();
     }},
    {"-p", "--preset", "NAME", Takes::value,
     "load this preset: its enabled tests and their parameters\n(AQL runs only when named in --only)",
     [](ParseState& s, const std::string&, const std::string& v) {
       // Only the name is kept. The file is read later by apply_preset, as --presets or
       // --program-dir may still follow and change where it is.
       s.options.preset = v;
       return std::string();
     }},
    {nullptr, "--only", "KEYS", Takes::value,
     "enable only these tests, by enable key, name or report label\n(e.g. Serial,Weight,TwoBit,BGdst,\"Long blk\"), any letter\ncase, instead of a preset's enables",
     [](ParseState& s, const std::string&, const std::string& v) { return parse_only(v, s.options); }},
    {nullptr, "--battery", "NAME", Takes::value,
     "enable a named battery instead: quick (the default without its\neight costliest tests, a first answer at a fraction of the\nCPU), default, or full (every test, AQL, Birthday spacings,\nGCD and SOB included; those need long sequences)",
     [](ParseState& s, const std::string&, const std::string& v) {
       // The name is checked at once, but its tests are put into options.only after the loop. That
       // way a clash with --only or -p is found whichever of them comes first.
       if (!battery_slots(v))
         return "--battery expects one of " + std::string(battery_names()) + ", got " + terminal_quoted(v);
       s.options.battery = v;
       return std::string();
     }},
    {nullptr, "--set", "SECTION.KEY=V", Takes::value,
     "set one test setting by its presets section and key\n(e.g. Serial.smin=4); repeatable, applied after the preset",
     [](ParseState& s, const std::string&, const std::string& v) { return parse_set(v, s.options); }},
    {nullptr, "--threads", "K", Takes::value, "concurrent test threads, 1..30 (default: hardware threads)",
     [](ParseState& s, const std::string& name, const std::string& v) {
       return parse_bounded(name, v, 1, 30, s.options.run.max_concurrent);
     }},
    {nullptr, "--digits", "D", Takes::value, "p-value digits, 3..7 (default 4)",
     [](ParseState& s, const std::string& name, const std::string& v) {
       return parse_bounded(name, v, 3, 7, s.options.run.pvalue_digits);
     }},
    {nullptr, "--idle", nullptr, Takes::nothing, "run at idle priority",
     [](ParseState& s, const std::string&, const std::string&) {
       s.options.run.low_priority = 1;
       return std::string();
     }},
    {"-o", "--report", "FILE", Takes::output_path,
     "write the report here (default: _Zorvalin.txt in the\nprogram directory)",
     [](ParseState& s, const std::string&, const std::string& v) {
       s.options.report_path = v;
       return std::string();
     }},
    {nullptr, "--pvalues", "FILE", Takes::output_path,
     "write every p-value as sequence,label,pvalue, each\nsequence's rows as soon as it is done",
     [](ParseState& s, const std::string&, const std::string& v) {
       s.options.pvalues_path = v;
       return std::string();
     }},
    {nullptr, "--summary", "FILE", Takes::output_path,
     "write a JSON summary of the run, its sub-tests, the panel and\nthe verdict (format 1; see doc/runner.md)",
     [](ParseState& s, const std::string&, const std::string& v) {
       s.options.summary_path = v;
       return std::string();
     }},
    {nullptr, "--html", "FILE", Takes::output_path,
     "write a report for people as one self-contained HTML page:\nverdict, results table, plots, panel",
     [](ParseState& s, const std::string&, const std::string& v) {
       s.options.html_path = v;
       return std::string();
     }},
    {nullptr, "--fail-below", "P", Takes::value,
     "fail the verdict below P instead of 1e-6 and exit with\nstatus 3 when it fails; prints one more line naming the\nworst value (e.g. 1e-4)",
     take_fail_below},
    {"-q", "--quiet", nullptr, Takes::nothing, "print only the verdict line (no log, no progress)",
     [](ParseState& s, const std::string&, const std::string&) {
       s.options.quiet = true;
       return std::string();
     }},
    {nullptr, "--take", "R:S", Takes::value,
     "from each word of the source drop the R most significant\nbits and keep the next S (e.g. 28:4, the low 4 bits of a\n32-bit word); the kept bits, lowest first, are the stream",
     take_selection},
    {nullptr, "--word-bits", "W", Takes::value,
     "with --take: the source's words are 32 (default) or 64 bits:\na generator's two calls (first call low), or 8 bytes of a\nfile as a little-endian number",
     take_word_bits},
    {nullptr, "--until-fail", nullptr, Takes::nothing,
     "test -N sequences, then 2N, 4N, ... in all (continuing the\nstream; each stage judged over everything so far) until a\nstage fails or the limit; prints each stage and the bits to\nfailure; below 1 Mbit the stages end at 8N and the same\nstream is tested again at 1 Mbit (files _n1M)",
     [](ParseState& s, const std::string&, const std::string&) {
       s.options.until_fail = true;
       return std::string();
     }},
    {nullptr, "--resolve", nullptr, Takes::nothing,
     "after a SUSPICIOUS verdict, judge each value below 1e-4 again on\nfresh sequences that follow the run's: rounds of N, 4N and 16N\nsequences, each judged on its own, until it passes clearly\n(>= 0.01) or fails (< 1e-6); prints which way each went (a\nresolved failure is exit status 3 with --fail-below); not with\n-s -, --shard or -n 0",
     [](ParseState& s, const std::string&, const std::string&) {
       s.options.resolve = true;
       return std::string();
     }},
    {nullptr, "--views", nullptr, Takes::nothing,
     "test the views (the default where they can be taken): before\nthe stream itself and from the same bytes, bit 0 of each 32-bit\nword and the low byte (quick battery), and bit 0 once more\n(linear complexity over 140,000-bit blocks, one 1 Mbit\nsequence), each by a run of its own with its own report,\n_bit0, _lowbyte, _bit0linear after the report's name; an error\nwhere they cannot be taken (--take, -s -, --first, -n 0)",
     [](ParseState& s, const std::string&, const std::string&) {
       // Recorded as a request and not as options.views itself: views that were asked for and
       // cannot be taken are an error, while the default ones are left out with a reason.
       s.options.views_asked = true;
       return std::string();
     }},
    {nullptr, "--no-views", nullptr, Takes::nothing, "test the stream only, not its views",
     [](ParseState& s, const std::string&, const std::string&) {
       s.options.no_views = true;
       return std::string();
     }},
    {nullptr, "--max-bits", "B", Takes::value,
     "with --until-fail: test at most B bits (suffix k, M, G, T:\nx1024 each; default 1T for generators, a file's size; at\nmost 9999 sequences)",
     take_max_bits},
    {nullptr, "--program-dir", "DIR", Takes::value,
     "where data files and presets.ini are looked up (default: the\nexecutable's directory)",
     [](ParseState& s, const std::string&, const std::string& v) {
       s.options.program_dir = v;
       return std::string();
     }},
    {nullptr, "--first", "K", Takes::value,
     "start at sequence K of the source (0-based: --first 0 is the\nstart) and test -N sequences from there (not with -n 0 or\n-s -); files are entered by seeking, generators skip\nK*ceil(n/32) words",
     take_first},
    {nullptr, "--shard", "I/S", Takes::value,
     "the I-th of S equal parts of -N sequences, I from 0 to S-1\n(the last part takes the remainder); not with -n 0 or -s -\nThe p-value file numbers a shard's sequences as the whole run\nwould (from K+1) and records n, tests, parameters and times.",
     take_shard},
    {nullptr, "--resume", nullptr, Takes::nothing,
     "continue the run that the --pvalues file holds (a shard or an\n--until-fail run, stopped or killed): keep its whole sequences,\ntest the rest into the same file (the same options as that run)",
     [](ParseState& s, const std::string&, const std::string&) {
       s.options.resume = true;
       return std::string();
     }},
    {nullptr, "--merge", "CSV...", Takes::following_files,
     "merge the --pvalues files of a run's shards into the report,\nsummary and verdict one run would have written",
     [](ParseState& s, const std::string&, const std::string& v) {
       s.options.merge = true;
       // The value is filled only in the form --merge=FILE. Otherwise it is empty and the files
       // are collected by parse_command_line, which reads the following arguments.
       if (!v.empty()) s.options.merge_inputs.push_back(v);
       return std::string();
     }},
    {nullptr, "--partial", nullptr, Takes::nothing,
     "with --merge: merge the sequences the files hold when some of\nthe run's are missing (a shard lost or stopped); the report\nand the summary say which are missing",
     [](ParseState& s, const std::string&, const std::string&) {
       s.options.partial = true;
       return std::string();
     }},
    {nullptr, "--list-tests", nullptr, Takes::nothing,
     "every test: its keys, settings, ranges, initial values and\nthe sequence length it needs",
     [](ParseState& s, const std::string&, const std::string&) {
       s.options.list_tests = true;
       return std::string();
     },
     true},
    {"-h", "--help", nullptr, Takes::nothing, "this text",
     [](ParseState& s, const std::string&, const std::string&) {
       s.options.help = true;
       return std::string();
     },
     true},
    {nullptr, "--version", nullptr, Takes::nothing, "the program's version",
     [](ParseState& s, const std::string&, const std::string&) {
       s.options.version = true;
       return std::string();
     },
     true},
};

// Names must match in full, with no abbreviations. A stray argument without a dash ends up here as
// well and is reported as an unknown option. The result points into the static table, or is null.
const OptionSpec* find_option(const std::string& name) {
  for (const OptionSpec& option : kOptions)
    if ((option.short_name && name == option.short_name) || name == option.long_name) return &option;
  return nullptr;
}

// The option's lines of --help: its names and value in a column of 27, then its text.
std::string option_help(const OptionSpec& option) {
  // An option without a short name starts with six blanks, the width of "  -s, ", so that the long
  // names line up.
  std::string names = option.short_name ? std::string("  ") + option.short_name + ", " : std::string("      ");
  names += option.long_name;
  if (option.value_name) names += std::string(" ") + option.value_name;
  std::string text;
  std::string_view rest(option.help);
  bool first = true;
  while (true) {
    const std::size_t line_end = rest.find('\n');
    const std::string_view line = rest.substr(0, line_end);
    std::string head = first ? names : std::string();
    // Pads to column 27 but leaves at least one blank when the names are longer. "  -s, --source
    // PATH" has 19 characters and gets 8 blanks; on continuation lines the head is empty and
    // becomes 27 blanks.
    head.resize(std::max<std::size_t>(head.size() + 1, 27), ' ');
    text += head + std::string(line) + "\n";
    first = false;
    if (line_end == std::string_view::npos) return text;
    rest.remove_prefix(line_end + 1);
  }
}

// Why the views of the run's words cannot be taken (cli/views.h); empty when they can: each is
// a run of its own over the words of a whole run, from the start of a file or a generator.
std::string views_unavailable(const CliOptions& options, bool first_given) {
  // The first reason that applies is the only one given. The texts are worded to follow a colon,
  // since one may be appended to the error for --views; otherwise it is kept in views_off.
  if (options.run.selection.active()) return "the run tests a --take of its words already";
  if (options.run.input_path == "-") return "standard input (-s -) cannot be read again for them";
  if (options.run.msb_first) return "--bit-order msb reads bytes, not the little-endian words they take bits of";
  if (first_given) return "a run from --first does not start where the views do";
  if (options.run.length == 0) return "-n 0 gives the views no sequence length";
  return {};
}

}  // namespace

// Taken from the table that the parser searches, in the order of the help, with the short name
// before the long one.
std::vector<std::string> option_names() {
  std::vector<std::string> names;
  for (const OptionSpec& option : kOptions) {
    if (option.short_name) names.emplace_back(option.short_name);
    names.emplace_back(option.long_name);
  }
  return names;
}

// Returns options or an error text, with no options after any error. The loop judges each argument
// on its own; the checks after it compare options with each other and fill in what depends on
// several of them, so they must stay behind the loop.
ParseResult parse_command_line(const std::vector<std::string>& args, int hardware_threads) {
  CliOptions options;
  // The default number of threads, held to the range that --threads accepts: 64 hardware threads
  // give 30, and 0, as a system may report when it does not know, gives 1.
  options.run.max_concurrent = std::max(1, std::min(hardware_threads, 30));
  ParseState state{options, false, false, std::nullopt};
  for (std::size_t i = 0; i < args.size(); ++i) {
    // "--name=value" is "--name value": the value is the text after the first "=".
    const auto [arg, attached] = split_long_option(args[i]);
    const OptionSpec* option = find_option(arg);
    if (!option) return {std::nullopt, "unknown option " + terminal_quoted(arg)};
    std::string value;
    switch (option->takes) {
      case Takes::nothing:
        if (attached) return {std::nullopt, arg + " takes no value"};
        break;
      case Takes::value:
      case Takes::output_path:
        // The next argument is taken as the value even if it starts with a dash, which is what
        // lets "-s -" name standard input. Advancing i keeps the loop from reading it again as an
        // option.
        if (attached) {
          value = *attached;
        } else if (i + 1 < args.size()) {
          value = args[++i];
        } else {
          return {std::nullopt, arg + " needs a value"};
        }
        // An output's path: an empty one would silently mean "no output" or "the default".
        if (option->takes == Takes::output_path && value.empty())
          return {std::nullopt, arg + " needs a file name, got an empty one"};
        break;
      case Takes::following_files:
        if (attached) value = *attached;
        break;
    }
    if (std::string error = option->handle(state, arg, value); !error.empty()) return {std::nullopt, error};
    // Returns before the checks across options, so --help works without a source. An error in an
    // argument before it still comes first.
    if (option->ends_parsing) return {options, {}};
    // A lone "-" does not end the list, because only longer arguments that start with a dash count
    // as options. Files are appended, so a repeated --merge adds to those already collected.
    if (option->takes == Takes::following_files)
      // Every following argument up to the next option is a shard's CSV.
      while (i + 1 < args.size() && !(args[i + 1].size() > 1 && args[i + 1][0] == '-'))
        options.merge_inputs.push_back(args[++i]);
  }
  const bool have_source = state.have_source;
  const bool first_given = state.first_given;
  const std::optional<int> word_bits = state.word_bits;
  // A merge reads finished p-value files and has no source, so it is settled here and returns
  // before the checks that apply to a run, among them the one that demands -s.
  if (options.merge) {
    if (options.merge_inputs.empty())
      return {std::nullopt, "--merge needs the shards' p-value files (--merge a.csv b.csv ...)"};
    if (have_source || first_given || options.shard || !options.pvalues_path.empty() ||
        options.run.selection.active() || word_bits || options.until_fail || options.resume ||
        options.resolve || options.views_asked || options.no_views)
      return {std::nullopt, "--merge takes only -o, --summary, --fail-below, --program-dir, "
                            "--partial and --quiet besides the shards' p-value files"};
    return {options, {}};
  }
  if (options.resume && options.pvalues_path.empty())
    return {std::nullopt, "--resume continues the run of a p-value file: it needs --pvalues FILE"};
  if (options.max_bits && !options.until_fail)
    return {std::nullopt, "--max-bits goes with --until-fail: it limits the bits tested until a failure"};
  if (options.until_fail && options.shard)
    return {std::nullopt, "--until-fail cannot be sharded (--shard): each stage continues the stream"};
  if (options.until_fail && options.run.length == 0)
    return {std::nullopt, "--until-fail needs the sequence length (-n): every stage tests sequences of that length"};
  if (word_bits && !options.run.selection.active())
    return {std::nullopt, "--word-bits goes with --take: it sets the words the bits are taken from"};
  if (options.run.selection.active()) {
    // Set before selection_problem is called, because that judges the selection as a whole, its
    // word size included. Without --word-bits the words have 32 bits.
    options.run.selection.word_bits = word_bits.value_or(32);
    if (const std::string problem = selection_problem(options.run.selection); !problem.empty())
      return {std::nullopt, problem};
    if (options.run.msb_first)
      return {std::nullopt, "--take reads little-endian words: --bit-order does not apply to it"};
    if (options.run.length == 0)
      return {std::nullopt, "--take needs the sequence length (-n): -n 0 derives it from the file sizes"};
  }
  // Merges have already returned, so here --partial was given without --merge.
  if (options.partial)
    return {std::nullopt, "--partial goes with --merge: it merges the shards' files that are there"};
  if (options.views_asked && options.no_views)
    return {std::nullopt, "--views and --no-views contradict each other: give one of them"};
  // Views that can be taken are on unless --no-views was given. Those that cannot are an error if
  // --views asked for them; if neither option was given, the run goes on without them and
  // views_off holds the reason.
  if (const std::string off = views_unavailable(options, first_given); off.empty())
    options.views = !options.no_views;
  else if (options.views_asked)
    return {std::nullopt, "--views takes its views of a whole run's words from the start of a file or a "
                          "generator library: " + off};
  else if (!options.no_views)
    options.views_off = off;
  // A battery becomes an ordinary choice of tests in options.only, so selected_slots needs no case
  // for it. It would overwrite an --only and override a preset's enables, hence the refusal of
  // both. The handler has already checked that the name exists.
  if (options.battery) {
    if (options.only || options.preset)
      return {std::nullopt, "--battery chooses the tests, as --only and -p do: give one of them"};
    options.only = battery_slots(*options.battery);
  }
  if (options.resolve && (options.run.input_path == "-" || options.shard || options.run.length == 0))
    return {std::nullopt, "--resolve tests fresh sequences after the run's, from a file or a generator "
                          "library of the whole run, at the run's length: not with -s -, --shard or -n 0"};
  if (!have_source) return {std::nullopt, "no source given (-s FILE)"};
  if (first_given && options.shard)
    return {std::nullopt, "--first and --shard cannot be used together"};
  // These runs may begin at a later sequence, so the position of that sequence must be computable:
  // it takes a source that can be entered anywhere and a sequence length that is known beforehand.
  if (first_given || options.shard || options.resume) {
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
    // With more parts than sequences some part would have nothing to test: -N 3 with --shard 0/4
    // is refused, whichever part is asked for.
    if (shards > total)
      return {std::nullopt, strprintf("--shard %d/%d: -N %d sequences cannot make %d parts", index,
                                      shards, total, shards)};
    const auto [first, count] = shard_range(index, shards, total);
    // Uses the same field as --first. The two cannot collide, since giving both was refused above.
    options.first = first;
    options.run.count = count;
  }
  if (options.run.input_path == "-" && options.run.length == 0)
    return {std::nullopt, "-s - (standard input) needs a sequence length: -n 0 derives it from "
                          "file sizes, and a stream has none"};
  return {options, {}};
}

// A path from --presets is used as given, so a relative one is looked up from the current
// directory and not from the program directory.
std::filesystem::path presets_file(const CliOptions& options, const std::filesystem::path& program_dir) {
  return options.presets_path.empty() ? program_dir / "presets.ini"
                                      : std::filesystem::path(options.presets_path);
}

// Returns an empty text on success, and also when no preset was named; the settings then already
// hold the --set values. On an error options.tests is left untouched.
std::string apply_preset(CliOptions& options, const std::filesystem::path& program_dir) {
  if (!options.preset) return {};
  const IniFile file(presets_file(options, program_dir));
  const std::string preset = "preset " + terminal_quoted(*options.preset);
  if (const std::optional<std::string> problem = file.problem())
    return preset + ": the presets file cannot be read: " + *problem;
  const IniDocument document = file.read();
  std::optional<TestSettings> tests = read_preset(document, *options.preset);
  // Two causes are told apart for the message: there is no such file, or the file lacks this
  // preset, in which case its presets are listed.
  if (!tests) {
    std::error_code ignored;
    // The overload with an error code does not throw; if the path cannot be examined it returns
    // false, and the file is reported as absent.
    if (!std::filesystem::exists(file.path(), ignored))
      return preset + ": there is no presets file " + terminal_quoted(file.path().string()) +
             " (--presets FILE names another)";
    const std::vector<std::string> names = list_presets(document);
    return preset + " not found in " + terminal_quoted(file.path().string()) + "; " +
           (names.empty() ? std::string("the file holds no presets")
                          : "its presets are: " + quoted_list(names));
  }
  options.tests = std::move(*tests);
  // The line before replaced all settings, including what --set had written. Replaying in
  // command-line order puts those values over the preset's, and of two assignments to one setting
  // the later wins.
  for (const SettingAssignment& assignment : options.assignments) apply(assignment, options.tests);
  return {};
}

// An explicit choice, from --only or a battery, replaces the enables in the settings entirely; the
// two are not combined.
SlotFlags selected_slots(const CliOptions& options) {
  return options.only ? *options.only : ticked_slots(options.tests);
}

std::string usage_text() {
  std::string text =
      "Usage: zorvalin-cli -s SOURCE [options]\n"
      "       zorvalin-cli --merge SHARD.csv... [-o REPORT] [--summary FILE] [--html FILE] [--fail-below P]\n"
      "                    [--partial] [--quiet]\n"
      "\n";
  // The option lines come from the parser's own table, so a new row there appears in the help
  // without a change here. The prose around them is fixed text and has to be kept in step by hand.
  for (const OptionSpec& option : kOptions) text += option_help(option);
  return text +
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
         "Exit status: 0 run completed (whatever the verdict without --fail-below), 1 run\n"
         "refused or abandoned, no sequence tested, an output not written, or the verdict\n"
         "incomplete (the panel's table missing), 2 usage error, 3 --fail-below verdict FAIL,\n"
         "4 the source ran out: fewer sequences were tested than asked (a FAIL verdict gives 3\n"
         "all the same), 5 stopped by a signal before the last sequence (the report covers\n"
         "what was tested).\n";
}

std::string version_text() {
  return std::string("zorvalin-cli (") + kProgramName + ") " + kProgramVersion + "\n";
}

}  // namespace zorvalin::cli
