#include "cli/shard_record.h"

#include <nlohmann/json.hpp>

#include "battery/battery_table.h"

namespace zorvalin::cli {
namespace {

using json = nlohmann::ordered_json;

json optional_text(const std::optional<std::string>& text) { return text ? json(*text) : json(nullptr); }

std::optional<std::string> text_of(const json& value) {
  if (value.is_null()) return std::nullopt;
  return value.get<std::string>();
}

// Runs `read` on the JSON after `prefix`; the reason when the line is not such a record.
template <class Read>
std::optional<std::string> parse_record(const std::string& line, const char* prefix, Read read) {
  const std::string head(prefix);
  if (line.compare(0, head.size(), head) != 0) return "it does not start with \"" + head + "\"";
  try {
    const json document = json::parse(line.substr(head.size()));
    if (document.at("format").get<int>() != kRecordFormat)
      return "its record format is not " + std::to_string(kRecordFormat);
    read(document);
  } catch (const std::exception& error) {
    return std::string("its record cannot be read (") + error.what() + ")";
  }
  return std::nullopt;
}

}  // namespace

std::vector<TestRecord> test_records(const RunConfig& config, const SlotFlags& enabled) {
  std::vector<TestRecord> tests;
  for (int slot = 0; slot < kSlotCount; ++slot)
    if (enabled[slot])
      tests.push_back({slot, battery_table()[slot].name, effective_parameters(config, slot)});
  return tests;
}

std::string run_line(const RunRecord& r) {
  json tests = json::array();
  for (const TestRecord& test : r.tests) {
    json parameters = json::object();
    for (const auto& [name, value] : test.parameters) parameters[name] = value;
    tests.push_back({{"slot", test.slot}, {"name", test.name}, {"parameters", parameters}});
  }
  const json document = {{"format", kRecordFormat}, {"sequence_length", r.sequence_length},
                         {"digits", r.digits},      {"source", r.source},
                         {"msb_first", r.msb_first}, {"tests", tests},
                         {"first", r.first},        {"requested", r.requested},
                         {"log", r.log}};
  return kRunLinePrefix + document.dump() + "\n";
}

std::string end_line(const EndRecord& r) {
  json cpu = json::object();
  for (int slot = 0; slot < kSlotCount; ++slot)
    if (r.cpu_seconds[slot] != 0) cpu[std::to_string(slot)] = r.cpu_seconds[slot];
  const json document = {{"format", kRecordFormat},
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
  return kEndLinePrefix + document.dump() + "\n";
}

std::optional<std::string> parse_run_line(const std::string& line, RunRecord& r) {
  return parse_record(line, kRunLinePrefix, [&r](const json& d) {
    r.sequence_length = d.at("sequence_length").get<uint32_t>();
    r.digits = d.at("digits").get<int>();
    r.source = d.at("source").get<std::string>();
    r.msb_first = d.at("msb_first").get<bool>();
    r.tests.clear();
    for (const json& test : d.at("tests")) {
      TestRecord record{test.at("slot").get<int>(), test.at("name").get<std::string>(), {}};
      if (record.slot < 0 || record.slot >= kSlotCount) throw std::out_of_range("slot out of range");
      for (const auto& [name, value] : test.at("parameters").items())
        record.parameters.emplace_back(name, value.get<long long>());
      r.tests.push_back(std::move(record));
    }
    r.first = d.at("first").get<uint64_t>();
    r.requested = d.at("requested").get<int>();
    r.log = d.at("log").get<std::string>();
  });
}

std::optional<std::string> parse_end_line(const std::string& line, EndRecord& r) {
  return parse_record(line, kEndLinePrefix, [&r](const json& d) {
    r.tested = d.at("tested").get<int>();
    r.stopped = d.at("stopped").get<bool>();
    r.cpu_seconds = {};
    for (const auto& [slot, seconds] : d.at("cpu_seconds").items()) {
      const int index = std::stoi(slot);
      if (index < 0 || index >= kSlotCount) throw std::out_of_range("slot out of range");
      r.cpu_seconds[index] = seconds.get<double>();
    }
    r.generation_seconds = d.at("generation_seconds").get<double>();
    r.testing_seconds = d.at("testing_seconds").get<double>();
    r.running_seconds = d.at("running_seconds").get<double>();
    r.threads = d.at("threads").get<int>();
    r.total_bytes = d.at("total_bytes").get<uint64_t>();
    r.generator_name = text_of(d.at("generator_name"));
    r.generator_description = text_of(d.at("generator_description"));
  });
}

}  // namespace zorvalin::cli
