/*
 * Turns the entered settings into the numbers a run works with. make_run_config() copies the
 * global settings and sends each control bound to a field through converted(), which picks the
 * arithmetic its binding names. For the display order, enabled_slots() combines the panels' boxes
 * with the list's rows, and make_display_order() needs the resulting flags to place the walk.
 */
#include "settings/settings_conversion.h"

#include <algorithm>
#include <cctype>
#include <limits>
#include <string>

namespace zorvalin {
namespace {

constexpr uint32_t kSaturated = std::numeric_limits<uint32_t>::max();
// 4194303 * 1024 is 4294966272, which still fits; 4194304 * 1024 is 2^32 and would wrap to 0.
constexpr uint32_t kLastScalable = 4194303;   // the largest count that survives a x1024

// The AMLS "Max blks" text read as an unsigned decimal: leading digits only, like strtoul.
uint32_t parse_unsigned_prefix(const std::string& text) {
  std::size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  uint64_t value = 0;
  for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
    value = value * 10 + static_cast<uint64_t>(text[i] - '0');
    // Tested after every digit, so value is at most 4294967295 before the next multiplication and
    // the 64-bit arithmetic cannot overflow.
    if (value > kSaturated) return kSaturated;
  }
  return static_cast<uint32_t>(value);
}

// 1 << 31 does not fit a positive int, so exponent 30 gives the largest result, 1073741824.
int two_to_the(int exponent) { return exponent >= 0 && exponent < 31 ? 1 << exponent : 0; }

// Control `c` of a panel as its field of the run configuration holds it.
int64_t converted(const PanelSpec& spec, const TestSettings::Panel& panel, std::size_t c) {
  const int value = panel.values[c];
  switch (spec.controls[c].binding.conversion) {
    case Conversion::as_is: return value;
    case Conversion::by_unit:
      // The unit is the control right after the count; at() throws if the panel has none there.
      return scale_by_unit(static_cast<uint32_t>(value), panel.values.at(c + 1));
    case Conversion::megabits: return scale_by_unit(static_cast<uint32_t>(value), 2);
    case Conversion::power_of_two: return two_to_the(value);
    case Conversion::twice: return 2 * value;
    case Conversion::decimal_text: return parse_unsigned_prefix(panel.text);
    case Conversion::none: break;
  }
  return 0;
}

}  // namespace

uint32_t scale_by_unit(uint32_t count, int unit) {
  // With count 5000 and unit 2, the first step gives 5120000, which is above the limit, so the
  // second returns the saturated value.
  for (int step = 0; step < unit; ++step) {
    if (count > kLastScalable) return kSaturated;
    count *= 1024u;
  }
  return count;
}

RunConfig make_run_config(const TestSettings& t, const RunSettings& run) {
  RunConfig c;
  c.seq_length = scale_by_unit(static_cast<uint32_t>(run.length), run.length_unit);
  c.seq_count = run.count;
  c.pvalue_digits = run.pvalue_digits;
  c.low_priority = run.low_priority;
  c.max_concurrent = run.max_concurrent;
  c.input_path = run.input_path;
  c.msb_first = run.msb_first;
  c.selection = run.selection;

  const std::span<const PanelSpec> specs = panel_table();
  for (std::size_t p = 0; p < specs.size(); ++p) {
    const PanelSpec& spec = specs[p];
    for (std::size_t control = 0; control < spec.controls.size(); ++control)
      if (const ConfigField& field = spec.controls[control].binding.field)
        field.set(c, converted(spec, t.panels[p], control));
  }
  return c;
}

DisplayList default_display_list() {
  DisplayList list;
  for (int s = 0; s < kListedSlotCount; ++s) list.push_back({s, false});
  const auto& battery = battery_table();
  auto lower = [](const char* s) {
    std::string out(s);
    for (char& ch : out) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return out;
  };
  // Stable, so rows whose names differ only in case stay in slot order.
  std::stable_sort(list.begin(), list.end(), [&](const DisplayListRow& a, const DisplayListRow& b) {
    return lower(battery[a.slot].name) < lower(battery[b.slot].name);
  });
  return list;
}

SlotFlags enabled_slots(const TestSettings& tests, const DisplayList& list) {
  SlotFlags enabled{};
  for (int slot = 0; slot < kSlotCount; ++slot) {
    const TestSettings::Panel* panel = tests.panel_for_slot(slot);
    if (!panel || !panel->enabled) continue;
    const auto row = std::find_if(list.begin(), list.end(),
                                  [&](const DisplayListRow& r) { return r.slot == slot; });
    enabled[slot] = row != list.end() && !row->ticked;
  }
  return enabled;
}

// With slots 0, 2 and 3 enabled and the walk 3, 1, 0, 2, position 0 gets 3, position 2 gets 0
// after 1 is passed over, and position 3 gets 2.
SlotOrder make_display_order(const SlotFlags& enabled, const std::vector<int>& walk) {
  SlotOrder order{};
  auto next = walk.begin();
  for (int i = 0; i < kSlotCount; ++i) {
    order[i] = i;
    if (!enabled[i]) continue;
    while (next != walk.end() && !enabled[*next]) ++next;
    if (next != walk.end()) order[i] = *next++;
  }
  return order;
}

}  // namespace zorvalin
