/*
 * Defines the default views of the 32-bit word stream and derives what a run of each needs:
 * sequence length and count, test keys, output names and command line. view_length underlies both
 * view_count and view_arguments, so the two agree on the size of a sequence. view_arguments
 * rewrites the main run's arguments, and summary_facts later reads the result back from the JSON
 * summary.
 */
#include "cli/views.h"

#include <algorithm>
#include <fstream>
#include <nlohmann/json.hpp>

#include "cli/named_batteries.h"
#include "battery/battery_table.h"
#include "battery/slots.h"

namespace zorvalin::cli {

namespace {

constexpr uint64_t kMegabit = uint64_t{1} << 20;
constexpr const char* kLongLinearComplexity = "LiCo.len=140000";

// --only's value for the view's tests: the quick battery, or Linear complexity alone.
std::string view_tests(const View& view) {
  SlotFlags slots{};
  if (view.linear_complexity) slots[slot::lico] = true;
  else slots = *battery_slots("quick");
  std::string keys;
  for (int slot = 0; slot < kSlotCount; ++slot) {
    if (!slots[slot]) continue;
    const TestDescriptor& entry = battery_table()[slot];
    if (!keys.empty()) keys += ',';
    // Entries without an enable key are named by their class name instead.
    keys += entry.enable_key ? entry.enable_key : entry.class_name;
  }
  return keys;
}

}  // namespace

// The list is built once and lives until the program ends, which lets a ViewResult point at its
// elements. The fourth value is the divisor for the bits a view keeps: 32 for one bit of each
// word, 4 for eight.
const std::vector<View>& default_views() {
  static const std::vector<View> views = {
      {"bit 0", "31:1", "_bit0", 32, false},
      {"low byte", "24:8", "_lowbyte", 4, false},
      {"bit 0 linear", "31:1", "_bit0linear", 32, true},
  };
  return views;
}

// One-bit views are raised to at least 1 Mbit: a length of 100000 becomes 1048576 for bit 0 but
// stays 100000 for the low byte.
uint64_t view_length(const View& view, uint64_t length) {
  if (view.linear_complexity) return kMegabit;
  return view.fraction == 32 ? std::max(length, kMegabit) : length;
}

// For 100 sequences of 1048576 bits, bit 0 keeps 3276800 bits, which makes 3 sequences, and the
// low byte gets 25. The minimum of 1 is applied before the cap by the source, so the result is 0
// when the source cannot fill one sequence.
int view_count(const View& view, uint64_t length, int count, std::optional<uint64_t> source_bits) {
  const uint64_t fraction = static_cast<uint64_t>(view.fraction);
  const uint64_t bits = length * static_cast<uint64_t>(count) / fraction;
  uint64_t sequences = view.linear_complexity ? 1 : std::max<uint64_t>(1, bits / view_length(view, length));
  if (source_bits) sequences = std::min(sequences, *source_bits / fraction / view_length(view, length));
  return static_cast<int>(sequences);
}

// Reports the first view with fewer sequences than shards, such as 3 sequences for 4 shards; an
// empty text means that the split works.
std::string views_unsplittable(uint64_t length, int count, int shards, std::optional<uint64_t> source_bits) {
  for (const View& view : default_views())
    if (const int sequences = view_count(view, length, count, source_bits);
        !view.linear_complexity && sequences < shards)
      return "the " + std::string(view.name) + " view's " + std::to_string(sequences) + " sequence" +
             (sequences == 1 ? "" : "s") + " cannot be split into " + std::to_string(shards) +
             " shards (a larger -N gives it more)";
  return {};
}

// Only the last extension counts: "r.txt" with "_bit0" gives "r_bit0.txt", and "r.summary.json"
// gives "r.summary_bit0.json".
std::filesystem::path suffixed_path(const std::filesystem::path& path, const std::string& suffix) {
  return path.parent_path() / (path.stem().string() + suffix + path.extension().string());
}

// Without a summary name the report supplies it: "r_bit0.txt" leads to "r_bit0.summary.json".
std::filesystem::path suffixed_summary_path(const std::string& summary, const std::filesystem::path& suffixed_report,
                                            const std::string& suffix) {
  return summary.empty() ? std::filesystem::path(suffixed_report).replace_extension(".summary.json")
                         : suffixed_path(summary, suffix);
}

std::filesystem::path view_path(const std::filesystem::path& path, const View& view) {
  return suffixed_path(path, view.suffix);
}

// The length is the main run's and is converted here, whereas count goes in unchanged and must
// already be the view's own.
std::vector<std::string> view_arguments(const std::vector<std::string>& args, const View& view,
                                        uint64_t length, int count, const ViewOutputs& outputs) {
  std::vector<std::string> result;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--views" || args[i] == "--until-fail" || (args[i] == "--resume" && !outputs.resume)) continue;
    // The view names its tests, and is judged once; a linear view is tested whole by shard 0.
    if (args[i] == "--battery" || args[i] == "--max-bits" || (args[i] == "--shard" && view.linear_complexity)) {
      // Steps over the option's separate value too, which would otherwise be left behind as a
      // stray argument.
      ++i;
      continue;
    }
    // The same options written as one argument with "=", where there is no separate value to skip.
    if (args[i].starts_with("--battery=") || args[i].starts_with("--max-bits=") ||
        (args[i].starts_with("--shard=") && view.linear_complexity))
      continue;
    result.push_back(args[i]);
  }
  const auto add = [&result](std::initializer_list<std::string> more) { result.insert(result.end(), more); };
  add({"--take", view.take, "-n", std::to_string(view_length(view, length)), "-N", std::to_string(count),
       "--only", view_tests(view), "-o", outputs.report.string(), "--summary", outputs.summary.string()});
  if (view.linear_complexity) add({"--set", kLongLinearComplexity});
  if (!outputs.pvalues.empty()) add({"--pvalues", outputs.pvalues});
  if (!outputs.html.empty()) add({"--html", outputs.html});
  return result;
}

SummaryFacts summary_facts(const std::filesystem::path& summary) {
  std::ifstream in(summary);
  // Parsing without exceptions turns a missing or malformed file into a discarded value, so the
  // caller gets empty facts instead of an error.
  const nlohmann::json j = nlohmann::json::parse(in, nullptr, false);
  SummaryFacts facts;
  if (j.is_discarded()) return facts;
  if (j.contains("verdict") && j["verdict"].contains("grade") && j["verdict"]["grade"].is_string()) {
    const std::string grade = j["verdict"]["grade"].get<std::string>();
    // A grade name that matches none of these leaves the grade empty, just as a missing one does.
    for (const outputs::Grade g : {outputs::Grade::none, outputs::Grade::pass, outputs::Grade::suspicious,
                                   outputs::Grade::fail})
      if (grade == outputs::grade_name(g)) facts.grade = g;
  }
  if (j.contains("run") && j["run"].contains("sequences_tested") && j["run"]["sequences_tested"].is_number_integer())
    facts.sequences_tested = j["run"]["sequences_tested"].get<int>();
  return facts;
}

}  // namespace zorvalin::cli
