/*
 * Builds one list of panel descriptions from the battery's test descriptors and answers lookups in
 * it by section, enable key or slot. TestSettings keeps its panels in the same order as that list,
 * so a lookup turns the matching description into an index and applies it to the settings. The
 * values inside a panel run parallel to its controls in the same way. Settings must therefore have
 * the shape initial() gives them before a lookup is made.
 */
#include "settings/settings.h"

#include <stdexcept>
#include <string>

#include "battery/battery_table.h"

namespace zorvalin {
namespace {

// The panels' order on the parameter page: by their labels.
constexpr int kPanelOrder[] = {
    slot::amls,      slot::aql,       slot::autow,    slot::blkgapdst,   slot::blkgap,
    slot::collision, slot::coupon,    slot::cusum,    slot::dft,         slot::lico,
    slot::longblk,   slot::maurer,    slot::notm,     slot::oet,         slot::otm,
    slot::partition, slot::peak,      slot::permutation, slot::rank,     slot::rw1d,
    slot::rw2d,      slot::rwdst,     slot::runs,     slot::serial,      slot::shortblk,
    slot::twobit,    slot::weight,
};

// Built on the first call and unchanged afterwards, so pointers to its elements stay valid and can
// be turned into indexes.
const std::vector<PanelSpec>& panel_specs() {
  static const std::vector<PanelSpec> list = [] {
    std::vector<PanelSpec> made;
    for (const int slot : kPanelOrder) {
      const TestDescriptor& test = battery_table()[slot];
      made.push_back({test.panel_label, test.panel_tooltip, test.slot, test.enable_key,
                      test.section, test.controls, test.panel_layout});
    }
    return made;
  }();
  return list;
}

template <typename Pred>
const PanelSpec* find_panel(Pred pred) {
  for (const PanelSpec& panel : panel_specs())
    if (pred(panel)) return &panel;
  return nullptr;
}

// The subtraction has a meaning only for an element of panel_specs() itself, not for a copy of
// one; null becomes -1.
std::ptrdiff_t panel_index(const PanelSpec* panel) { return panel ? panel - panel_specs().data() : -1; }

}  // namespace

std::span<const PanelSpec> panel_table() { return panel_specs(); }

const PanelSpec* find_panel_by_section(std::string_view section) {
  // A test without parameters has a null section, which must not reach the string comparison.
  return find_panel([&](const PanelSpec& p) { return p.section && section == p.section; });
}
const PanelSpec* find_panel_by_enable_key(std::string_view key) {
  return find_panel([&](const PanelSpec& p) { return key == p.enable_key; });
}
const PanelSpec* find_panel_by_slot(int slot) {
  return find_panel([&](const PanelSpec& p) { return p.slot == slot; });
}

TestSettings TestSettings::initial() {
  TestSettings settings;
  for (const PanelSpec& spec : panel_specs()) {
    Panel panel;
    for (const ControlSpec& control : spec.controls) {
      // A text control gets a number too, so that values[c] belongs to controls[c] throughout.
      panel.values.push_back(control.initial);
      if (control.kind == ControlKind::text) panel.text = control.initial_text;
    }
    settings.panels.push_back(std::move(panel));
  }
  return settings;
}

const int* TestSettings::find(std::string_view section, std::string_view key) const {
  const std::ptrdiff_t index = panel_index(find_panel_by_section(section));
  if (index < 0) return nullptr;
  const auto& controls = panel_specs()[static_cast<std::size_t>(index)].controls;
  for (std::size_t c = 0; c < controls.size(); ++c)
    if (key == controls[c].key) return &panels[index].values[c];
  return nullptr;
}

int* TestSettings::find(std::string_view section, std::string_view key) {
  // Casting const away is allowed here because this overload works on a non-const object.
  return const_cast<int*>(static_cast<const TestSettings*>(this)->find(section, key));
}

int TestSettings::value(std::string_view section, std::string_view key) const {
  const int* v = find(section, key);
  if (!v) throw std::out_of_range("no setting " + std::string(section) + "." + std::string(key));
  return *v;
}

const TestSettings::Panel* TestSettings::panel_for_slot(int slot) const {
  const std::ptrdiff_t index = panel_index(find_panel_by_slot(slot));
  return index < 0 ? nullptr : &panels[index];
}

TestSettings::Panel* TestSettings::panel_for_slot(int slot) {
  return const_cast<Panel*>(static_cast<const TestSettings*>(this)->panel_for_slot(slot));
}

}  // namespace zorvalin
