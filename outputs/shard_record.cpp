/*
 * Turns a run's head and end facts into one-line JSON records behind a fixed prefix, and reads
 * such lines back into the same structs. Writing builds an ordered JSON document and dumps it as
 * compact text. Reading goes through parse_record, which checks prefix, nesting, object and format
 * number before a lambda copies the fields into the caller's record. The field helpers throw on a
 * bad value, and parse_record turns the exception into the reason it returns, so nullopt means
 * success. Since fields are written straight into the caller's record, a failed parse can leave it
 * partly filled.
 */
#include "outputs/shard_record.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>
#include <climits>
#include <cstdio>
#include <stdexcept>

#include "battery/battery_table.h"
#include "outputs/skipped_json.h"
#include "core/version.h"
#include "sources/bit_selection.h"

namespace zorvalin::outputs {
namespace {

using json = nlohmann::ordered_json;

// An absent text is stored as null rather than left out, because parse_end_line reads these keys
// with at(), which throws when a key is missing.
json optional_text(const std::optional<std::string>& text) { return text ? json(*text) : json(nullptr); }

// The inverse of optional_text: null becomes nullopt, while an empty string stays a present, empty
// text. A value of another type makes get throw.
std::optional<std::string> text_of(const json& value) {
  if (value.is_null()) return std::nullopt;
  return value.get<std::string>();
}

// The deepest nesting of arrays and objects in JSON text (brackets inside strings not counted),
// found by a scan that stops past `limit`: a line of many "[" is refused before it is parsed.
int nesting_depth(std::string_view text, int limit) {
  int depth = 0, deepest = 0;
  bool in_string = false;
  // The loop ends as soon as the limit is passed, so the result is at most limit + 1: with a limit
  // of 32 the 33rd open bracket gives 33, however long the rest of the line is.
  for (std::size_t i = 0; i < text.size() && deepest <= limit; ++i) {
    const char c = text[i];
    if (in_string) {
      // A backslash hides the character after it, so an escaped quote does not end the string and
      // brackets behind it are still taken as text.
      if (c == '\\')
        ++i;
      else if (c == '"')
        in_string = false;
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      deepest = std::max(deepest, ++depth);
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return deepest;
}

// A field that must be a whole number within [lo, hi]: a fraction, a text or a number out of
// range is refused (a cast would wrap it or be undefined).
long long whole(const json& record, const char* field, long long lo, long long hi) {
  const json& value = record.at(field);
  const std::string range = std::to_string(lo) + ".." + std::to_string(hi);
  long long x = 0;
  // The unsigned case has to come first, because is_number_integer is true for unsigned numbers as
  // well, and reading one above LLONG_MAX as long long would wrap it.
  if (value.is_number_unsigned()) {
    // Compared as unsigned, before the cast: 9223372036854775808 is refused here even when hi is
    // LLONG_MAX. The conversion of hi relies on it being 0 or more.
    if (value.get<uint64_t>() > static_cast<uint64_t>(hi))
      throw std::out_of_range(std::string(field) + " is not in " + range);
    x = static_cast<long long>(value.get<uint64_t>());
  } else if (value.is_number_integer()) {
    x = value.get<long long>();
  } else {
    throw std::invalid_argument(std::string(field) + " is not a whole number");
  }
  // Catches negative numbers on either side of the range, and unsigned ones below lo, such as 0
  // where lo is 1.
  if (x < lo || x > hi) throw std::out_of_range(std::string(field) + " is not in " + range);
  return x;
}

// A duration in seconds: a finite number from 0 up to a bound no run comes near (a sum of many
// shards' times must stay printable).
double seconds_of(const json& value, const std::string& field) {
  constexpr double kLongest = 1e12;
  if (!value.is_number()) throw std::invalid_argument(field + " is not a number");
  const double x = value.get<double>();
  // The negated form also refuses NaN, for which both comparisons are false.
  if (!(x >= 0 && x <= kLongest)) throw std::out_of_range(field + " is not a duration in seconds");
  return x;
}

// The result refers into `record` and lasts only as long as that document. A missing field throws
// from at().
const json& object_at(const json& record, const char* field) {
  const json& value = record.at(field);
  if (!value.is_object()) throw std::invalid_argument(std::string(field) + " is not an object");
  return value;
}

// Runs `read` on the JSON after `prefix`; the reason when the line is not such a record.
template <class Read>
std::optional<std::string> parse_record(const std::string& line, const char* prefix, Read read) {
  const std::string head(prefix);
  // A line shorter than the prefix, even an empty one, just compares as different here, so substr
  // below starts within the line.
  if (line.compare(0, head.size(), head) != 0) return "it does not start with \"" + head + "\"";
  const std::string_view text = std::string_view(line).substr(head.size());
  if (nesting_depth(text, kMaxRecordDepth) > kMaxRecordDepth)
    return "its record is nested deeper than " + std::to_string(kMaxRecordDepth) + " levels";
  // Everything that can throw on bad content runs inside this block: the parser, at() and get(),
  // and the checks made by `read`.
  try {
    const json document = json::parse(text);
    if (!document.is_object()) return std::string("its record is not a JSON object");
    // Checked before `read`, so the fields of another format are not interpreted. The wide range
    // lets another int format number reach the message below instead of a range error.
    if (whole(document, "format", INT_MIN, INT_MAX) != kRecordFormat)
      return "its record format is not " + std::to_string(kRecordFormat);
    read(document);
  } catch (const std::exception& error) {
    return std::string("its record cannot be read (") + error.what() + ")";
  }
  return std::nullopt;
}

// JSON text of a record, invalid UTF-8 (a file name or a generator's name in another encoding)
// replaced by U+FFFD rather than refused: the record must be written whatever the names hold.
std::string record_text(const json& document) {
  // An indent of -1 gives compact output, and JSON escapes line feeds inside strings, so a record
  // stays on one line even when its log spans several. Valid non-ASCII characters are kept as they
  // are.
  return document.dump(-1, ' ', false, json::error_handler_t::replace);
}

// Reads back the object that run_line stores under source_fingerprint. Errors are thrown and reach
// the caller through parse_record.
SourceFingerprint parse_fingerprint(const json& d) {
  SourceFingerprint f;
  const std::string kind = d.at("kind").get<std::string>();
  if (kind != "files" && kind != "generator") throw std::invalid_argument("unknown source kind");
  f.kind = kind == "generator" ? SourceFingerprint::Kind::generator : SourceFingerprint::Kind::files;
  const json& files = d.at("files");
  if (!files.is_array() || files.empty()) throw std::invalid_argument("files is not a list");
  for (const json& file : files) {
    // Each entry adds one name and one size, which keeps the two vectors the same length; run_line
    // relies on that when it indexes sizes by the position in names.
    if (!file.is_array() || file.size() != 2) throw std::invalid_argument("a file is not [name, size]");
    f.names.push_back(file.at(0).get<std::string>());
    f.sizes.push_back(file.at(1).get<uint64_t>());
  }
  if (f.kind == SourceFingerprint::Kind::generator && f.names.size() != 1)
    throw std::invalid_argument("a generator library is one file");
  // whole returns a long long, so LLONG_MAX is the highest count that can be read back.
  f.hashed_bytes = static_cast<uint64_t>(whole(d, "hashed_bytes", 0, LLONG_MAX));
  const std::string hash = d.at("hash").get<std::string>();
  const auto [end, ec] = std::from_chars(hash.data(), hash.data() + hash.size(), f.hash, 16);
  // from_chars stops quietly at the first character that is not a hexadecimal digit, so the end
  // pointer is checked too. The length test demands the leading zeros that run_line writes, and 16
  // digits cannot overflow 64 bits.
  if (hash.size() != 16 || ec != std::errc() || end != hash.data() + hash.size())
    throw std::invalid_argument("hash is not 16 hexadecimal digits");
  return f;
}

}  // namespace

// Integer division gives the common size, and the last shard is computed by subtraction so that
// the sizes add up to `sequences`. For 10 sequences in 3 shards, part is 3 and the results are {0,
// 3}, {3, 3} and {6, 4}. The count must not be 0; a count above `sequences` makes part 0 and
// leaves all shards but the last empty.
std::pair<uint64_t, int> shard_range(int index, int count, int sequences) {
  const int part = sequences / count;
  return {static_cast<uint64_t>(index) * static_cast<uint64_t>(part),
          index == count - 1 ? sequences - (count - 1) * part : part};
}

// One slot number indexes both the flags and the battery table, and it is stored beside the name
// so that a reader can place the test again.
std::vector<TestRecord> test_records(const RunConfig& config, const SlotFlags& enabled) {
  std::vector<TestRecord> tests;
  for (int slot = 0; slot < kSlotCount; ++slot)
    if (enabled[slot])
      tests.push_back({slot, battery_table()[slot].name, effective_parameters(config, slot)});
  return tests;
}

// The version is written for information only: parse_run_line does not read it. An unset
// run_sequences or shard is written as null, which the parser treats like a missing key.
std::string run_line(const RunRecord& r) {
  json tests = json::array();
  for (const TestRecord& test : r.tests) {
    // Created as an object so that a test without parameters is written as {}; a null would be
    // refused by object_at when read back.
    json parameters = json::object();
    for (const auto& [name, value] : test.parameters) parameters[name] = value;
    tests.push_back({{"slot", test.slot}, {"name", test.name}, {"parameters", parameters}});
  }
  json document = {{"format", kRecordFormat}, {"version", kProgramVersion},
                         {"sequence_length", r.sequence_length},
                         {"digits", r.digits},      {"source", r.source},
                         {"msb_first", r.msb_first}, {"tests", tests},
                         {"first", r.first},        {"requested", r.requested},
                         {"log", r.log},
                         {"run_sequences", r.run_sequences ? json(*r.run_sequences) : json(nullptr)},
                         {"shard", r.shard ? json({{"index", r.shard->first}, {"count", r.shard->second}})
                                           : json(nullptr)}};
  if (r.source_fingerprint) {
    const SourceFingerprint& f = *r.source_fingerprint;
    json files = json::array();
    // Each push adds a two-element array [name, size], the shape parse_fingerprint asks for.
    for (std::size_t i = 0; i < f.names.size(); ++i) files.push_back({f.names[i], f.sizes[i]});
    char hash[24];
    // Hexadecimal text of fixed width: a hash of 255 becomes 00000000000000ff. The 16 digits and
    // the terminating zero fit in the buffer.
    std::snprintf(hash, sizeof hash, "%016llx", static_cast<unsigned long long>(f.hash));
    document["source_fingerprint"] = {
        {"kind", f.kind == SourceFingerprint::Kind::generator ? "generator" : "files"},
        {"files", files},
        {"hashed_bytes", f.hashed_bytes},
        {"hash", hash}};
  }
  // Recorded only with --take, so that files without a selection keep their layout.
  if (r.selection.active())
    document["selection"] = {{"word_bits", r.selection.word_bits},
                                            {"drop", r.selection.drop},
                                            {"keep", r.selection.keep}};
  return kRunLinePrefix + record_text(document) + "\n";
}

std::string end_line(const EndRecord& r) {
  json cpu = json::object();
  // Slots with no CPU time are left out; parse_end_line zeroes the array first, so they come back
  // as 0. A slot 3 that took 1.5 seconds is stored as "3": 1.5.
  for (int slot = 0; slot < kSlotCount; ++slot)
    if (r.cpu_seconds[slot] != 0) cpu[std::to_string(slot)] = r.cpu_seconds[slot];
  json document = {{"format", kRecordFormat},
                         {"tested", r.tested},
                         {"stopped", r.stopped},
                         {"cpu_seconds", cpu},
                         {"generation_seconds", r.generation_seconds},
                         {"testing_seconds", r.testing_seconds},
                         {"running_seconds", r.running_seconds},
                         {"threads", r.threads},
                         {"total_bytes", r.total_bytes},
                         {"generator_name", optional_text(r.generator_name)},
                         {"generator_description", optional_text(r.generator_description)}};
  // Recorded only when a test was skipped, so that other files keep their layout.
  if (!r.skipped.empty()) document["skipped"] = skipped_tests_json(r.skipped);
  return kEndLinePrefix + record_text(document) + "\n";
}

// Lists and optional fields are emptied before they are read, so a record used for an earlier line
// does not keep values that this line lacks. The ranges given to whole also make the casts to
// narrower types exact.
std::optional<std::string> parse_run_line(const std::string& line, RunRecord& r) {
  return parse_record(line, kRunLinePrefix, [&r](const json& d) {
    r.sequence_length = static_cast<uint32_t>(whole(d, "sequence_length", 1, UINT32_MAX));
    r.digits = static_cast<int>(whole(d, "digits", 3, 7));
    r.source = d.at("source").get<std::string>();
    r.msb_first = d.at("msb_first").get<bool>();
    r.tests.clear();
    const json& tests = d.at("tests");
    if (!tests.is_array()) throw std::invalid_argument("tests is not an array");
    for (const json& test : tests) {
      TestRecord record{static_cast<int>(whole(test, "slot", 0, kSlotCount - 1)),
                        test.at("name").get<std::string>(),
                        {}};
      const json& parameters = object_at(test, "parameters");
      // Parameters are appended in document order, and the ordered JSON type keeps the order in
      // which run_line wrote them. Passing the key to whole makes an error name the parameter
      // concerned.
      for (auto it = parameters.begin(); it != parameters.end(); ++it)
        record.parameters.emplace_back(it.key(), whole(parameters, it.key().c_str(), LLONG_MIN, LLONG_MAX));
      r.tests.push_back(std::move(record));
    }
    r.first = static_cast<uint64_t>(whole(d, "first", 0, kMaxFirstSequence));
    r.requested = static_cast<int>(whole(d, "requested", 0, kMaxSequences));
    r.log = d.at("log").get<std::string>();
    // Recorded since shards name their run; absent (or null) in older files and for --first.
    r.run_sequences.reset();
    r.shard.reset();
    if (d.contains("run_sequences") && !d.at("run_sequences").is_null()) {
      r.run_sequences = static_cast<int>(whole(d, "run_sequences", 1, kMaxSequences));
      // Added in 64 bits. With run_sequences 100, a first of 90 allows 10 requested sequences and
      // refuses 11.
      if (r.first + static_cast<uint64_t>(r.requested) > static_cast<uint64_t>(*r.run_sequences))
        throw std::out_of_range("first and requested go beyond run_sequences");
    }
    if (d.contains("shard") && !d.at("shard").is_null()) {
      const json& shard = object_at(d, "shard");
      // The count is read before the index because it sets the index's upper bound.
      const int count = static_cast<int>(whole(shard, "count", 1, kMaxSequences));
      const int index = static_cast<int>(whole(shard, "index", 0, count - 1));
      // Must precede the call below, which dereferences run_sequences.
      if (!r.run_sequences) throw std::invalid_argument("shard without run_sequences");
      // The split is computed again and compared with the stored numbers, so a record cannot claim
      // a shard and cover other sequences. A count above the run's N is refused as well.
      const auto [first, requested] = shard_range(index, count, *r.run_sequences);
      if (count > *r.run_sequences || r.first != first || r.requested != requested)
        throw std::out_of_range("first and requested are not those of the shard");
      r.shard = std::pair(index, count);
    }
    r.source_fingerprint.reset();
    if (d.contains("source_fingerprint") && !d.at("source_fingerprint").is_null())
      r.source_fingerprint = parse_fingerprint(object_at(d, "source_fingerprint"));
    r.selection = {};
    if (d.contains("selection") && !d.at("selection").is_null()) {
      const json& selection = object_at(d, "selection");
      r.selection.word_bits = static_cast<int>(whole(selection, "word_bits", 32, 64));
      r.selection.drop = static_cast<int>(whole(selection, "drop", 0, 63));
      r.selection.keep = static_cast<int>(whole(selection, "keep", 1, 64));
      // The three numbers can each be within range and still not fit together, so they are checked
      // as a set once all are read; an empty text means no problem.
      if (!selection_problem(r.selection).empty()) throw std::out_of_range("the selection is not valid");
    }
  });
}

// The time fields and the generator texts must be present, the texts possibly null; only `skipped`
// may be missing, which leaves the list empty.
std::optional<std::string> parse_end_line(const std::string& line, EndRecord& r) {
  return parse_record(line, kEndLinePrefix, [&r](const json& d) {
    r.tested = static_cast<int>(whole(d, "tested", 0, kMaxSequences));
    r.stopped = d.at("stopped").get<bool>();
    r.cpu_seconds = {};
    for (const auto& [slot, seconds] : object_at(d, "cpu_seconds").items()) {
      int index = -1;
      // The whole key must be a slot number: "12x" stops before its end, an empty key gives an
      // error code, and "-1" parses but is refused as negative. Without the range check the index
      // could fall outside the array.
      const auto [end, ec] = std::from_chars(slot.data(), slot.data() + slot.size(), index);
      if (ec != std::errc() || end != slot.data() + slot.size() || index < 0 || index >= kSlotCount)
        throw std::out_of_range("cpu_seconds names no test slot \"" + slot + "\"");
      r.cpu_seconds[index] = seconds_of(seconds, "cpu_seconds");
    }
    r.generation_seconds = seconds_of(d.at("generation_seconds"), "generation_seconds");
    r.testing_seconds = seconds_of(d.at("testing_seconds"), "testing_seconds");
    r.running_seconds = seconds_of(d.at("running_seconds"), "running_seconds");
    r.threads = static_cast<int>(whole(d, "threads", 0, INT_MAX));
    r.total_bytes = static_cast<uint64_t>(whole(d, "total_bytes", 0, LLONG_MAX));
    r.generator_name = text_of(d.at("generator_name"));
    r.generator_description = text_of(d.at("generator_description"));
    r.skipped.clear();
    if (d.contains("skipped")) {
      const json& skipped = d.at("skipped");
      if (!skipped.is_array()) throw std::invalid_argument("skipped is not an array");
      for (const json& test : skipped) {
        SkippedTest record{static_cast<int>(whole(test, "slot", 0, kSlotCount - 1)),
                           test.at("name").get<std::string>(), test.at("note").get<std::string>(),
                           std::nullopt};
        // A null leaves minimum_bits unset, which is how skipped_tests_json writes a test that has
        // none.
        if (!test.at("minimum_bits").is_null())
          record.minimum_bits = static_cast<uint64_t>(whole(test, "minimum_bits", 1, UINT32_MAX));
        r.skipped.push_back(std::move(record));
      }
    }
  });
}

}  // namespace zorvalin::outputs
