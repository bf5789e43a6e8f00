// The battery's one table: for each of the thirty slots its display name, enable key, presets
// section and the factory that constructs its test class. Validation order, display order and
// presets all refer to slots of this table.
#pragma once

#include <array>
#include <memory>
#include <string_view>

#include "core/test_thread.h"

namespace zorvalin {

inline constexpr int kSlotCount = 30;

using TestFactory = std::unique_ptr<TESTthd> (*)(const TestEnvironment&);

struct BatteryEntry {
  const char* name;          // display name, used in messages, tables and the report
  const char* enable_key;    // nullptr for BDAY, GCD and SOB, which have no enable box
  const char* section;       // presets section; nullptr for tests without parameters
  TestFactory factory;       // nullptr while the test class is not part of this build
};

const std::array<BatteryEntry, kSlotCount>& battery_table();

// The slot whose display name, enable key or short upper-case class name is `key`
// (case-insensitive); -1 when none.
int find_slot(std::string_view key);

}  // namespace zorvalin
