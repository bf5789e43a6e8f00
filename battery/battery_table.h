// The battery's one table: for each of the thirty slots its display name, enable key, presets
// section and the factory that constructs its test class. Validation order, display order and
// presets all refer to slots of this table.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "battery/slots.h"
#include "core/test_thread.h"

namespace zorvalin {

using TestFactory = std::unique_ptr<TESTthd> (*)(const TestEnvironment&);

// The shortest sequence, in bits, for which a test's own rule in RunTest gives at least one
// sub-test at the run's configuration (its parameters and N); none when no length does. Only
// tests whose RunTest may append nothing have one; the run's checks hold the other rules.
using MinimumBits = std::optional<uint64_t> (*)(const RunConfig&, const std::filesystem::path& program_dir);

struct BatteryEntry {
  const char* name;          // display name, used in messages, tables and the report
  const char* class_name;    // the test class's short upper-case name ("PERM"), a name users give
  const char* enable_key;    // nullptr for BDAY, GCD and SOB, which have no enable box
  const char* section;       // presets section; nullptr for tests without parameters
  TestFactory factory;       // nullptr while the test class is not part of this build
  // The beginnings of its sub-tests' labels in the report ("Runs up|Runs dn"), "|"-separated.
  const char* label_stems = nullptr;
  const char* detects = nullptr;           // one line: what a failure of the test points to
  MinimumBits minimum_bits = nullptr;      // its own length rule, if it has one
};

const std::array<BatteryEntry, kSlotCount>& battery_table();

// The slot whose display name, enable key or short upper-case class name is `key`
// (case-insensitive); -1 when none.
int find_slot(std::string_view key);

// A test as a user names it: what find_slot accepts, a label stem or a whole label of the report
// ("BGdst", "RW_sign", "Long blk 128", "Serial 4_1"), or the beginning of any of these names
// when it belongs to one test only; all case-insensitive. `slot` is -1 when nothing matches or
// the name is ambiguous; `candidates` then names the tests it could mean.
struct SlotMatch {
  int slot = -1;
  std::vector<std::string> candidates;
};
SlotMatch match_slot(std::string_view name);

// The label stems of a slot, split.
std::vector<std::string> label_stems(int slot);

}  // namespace zorvalin
