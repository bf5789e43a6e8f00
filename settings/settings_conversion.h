// Turning the user's settings into a run: units and saturation, Mbit scaling, 2^v and 2*v, the
// enable rule and the display order. Shared by the window and the headless runner.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "battery/battery_table.h"
#include "core/run_config.h"
#include "settings/settings.h"

namespace zorvalin {

// Scales a count by a unit choice (0 "b", 1 "k", 2 "M"): multiplies by 1024 per step, and a
// value above 4,194,303 before a multiplication saturates to 4,294,967,295 instead.
uint32_t scale_by_unit(uint32_t count, int unit);

// The global settings and every test's parameters, converted.
RunConfig make_run_config(const TestSettings& tests, const RunSettings& run);

// One row of the "Disable and hide / Display order" list: a ticked row takes its test out.
struct DisplayListRow {
  int slot;
  bool ticked = false;
};
using DisplayList = std::vector<DisplayListRow>;

// Slots 0..25 sorted by display name, case-insensitively, none ticked: the list at first start.
DisplayList default_display_list();

using SlotOrder = std::array<int, kSlotCount>;

// The enable rule: a test takes part only if its panel's box is ticked and its row in the
// display list is present and not ticked.
SlotFlags enabled_slots(const TestSettings& tests, const DisplayList& list);

// Walking `walk` (slots in display order) gives the enabled slots in the user's order; position
// i holds, for every enabled slot i, the next slot of that walk, and i itself otherwise.
SlotOrder make_display_order(const SlotFlags& enabled, const std::vector<int>& walk);

}  // namespace zorvalin
