// From the user's settings to a run: unit scaling with saturation, the sweep rule, the enable
// rule, the display order, and the initial values of the parameter page.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>

#include "battery/battery_table.h"
#include "core/sweep_range.h"
#include "settings/effective_parameters.h"
#include "settings/settings.h"
#include "settings/settings_conversion.h"

namespace zorvalin {
namespace {

TEST(ScaleByUnit, MultipliesAndSaturatesBeforeEachStep) {
  struct Case {
    uint32_t count;
    int unit;
    uint32_t expected;
  };
  // The unit says how many times the count is multiplied by 1024. 4194303 is the largest count
  // that survives one step in 32 bits; one more would give 2^32 and wrap to 0, so it becomes
  // 4294967295 instead. With unit 2 the limit applies to each step: 4095 gives 4193280, still
  // below it, then 4293918720.
  const Case cases[] = {
      {1, 0, 1},
      {1, 1, 1024},
      {1, 2, 1048576},
      {4194303, 1, 4294966272u},
      {4194304, 1, 4294967295u},
      {5000, 2, 4294967295u},   // 5,120,000 after the first step is above 4,194,303
      {4095, 2, 4293918720u},
      {0, 2, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(scale_by_unit(c.count, c.unit), c.expected) << c.count;
}

// Collects the values in the order sweep_range visits them, so the tests check order and count
// together.
std::vector<int64_t> sweep(int64_t min, int64_t max, int step) {
  std::vector<int64_t> values;
  sweep_range(min, max, step, [&](int64_t v) { values.push_back(v); });
  return values;
}

TEST(SweepRange, AddsPositiveStepsAndShiftsByNegativeOnes) {
  // A step of -2 shifts left by two bits, which multiplies by 4: 1, 4, 16, 64. A positive step
  // adds, and max is included only when it is hit exactly: from 1 by 3, the value after 7 is 10,
  // above 9. A min above max visits nothing.
  EXPECT_EQ(sweep(1, 64, -2), (std::vector<int64_t>{1, 4, 16, 64}));
  EXPECT_EQ(sweep(1, 9, 3), (std::vector<int64_t>{1, 4, 7}));
  EXPECT_EQ(sweep(2, 16, -1), (std::vector<int64_t>{2, 4, 8, 16}));
  EXPECT_EQ(sweep(5, 4, 1), (std::vector<int64_t>{}));
  // Sweeps that could never end stop after their first value.
  EXPECT_EQ(sweep(3, 10, 0), (std::vector<int64_t>{3}));
  EXPECT_EQ(sweep(0, 10, -1), (std::vector<int64_t>{0}));
  EXPECT_EQ(sweep(1, 4294967295LL, -40), (std::vector<int64_t>{1}));
  // Shifting 4294967295 by 31 gives 2^63 - 2^31, which still fits int64_t and lies far above max.
  EXPECT_EQ(sweep(4294967295LL, 4294967295LL, -31), (std::vector<int64_t>{4294967295LL}));
}

TEST(RunConfigFromSettings, InitialValuesConvertAsTheWindowWould) {
  // The expected numbers are what a run receives, after units and exponents have been applied to
  // what the window shows: an lmax of 19 arrives as 524288.
  const RunConfig c = make_run_config(TestSettings::initial(), RunSettings{});
  EXPECT_EQ(c.seq_length, 1048576u);                  // 1 "M"
  EXPECT_EQ(c.seq_count, 50);
  EXPECT_EQ(c.amls.lmin, 1);                          // 2^0
  EXPECT_EQ(c.amls.lmax, 524288);                     // 2^19
  EXPECT_EQ(c.amls.blkmax, 0u);
  EXPECT_EQ(c.dft.rmax, 1024u * 1048576u);            // 1024 "M"
  EXPECT_EQ(c.dft.Nmax, 32u * 1048576u);
  EXPECT_EQ(c.peak.Nmax, 64u * 1048576u);
  EXPECT_EQ(c.shortblk.dmin, 1024u);                  // 1 "k"
  EXPECT_EQ(c.lico.k, 0);
  EXPECT_EQ(c.rank.cmin, -2);
  EXPECT_EQ(c.rank.m, 1);
  EXPECT_EQ(c.serial.smin, 2);
  EXPECT_EQ(c.serial.smax, 16);
  // The negative step passes through unscaled. By the rule of sweep_range, 2 to 16 with -1 visits
  // 2, 4, 8 and 16.
  EXPECT_EQ(c.serial.sstp, -1);
  EXPECT_EQ(c.weight.prob, 4);
}

TEST(RunConfigFromSettings, DerivedControlsAndTextsConvert) {
  TestSettings t = TestSettings::initial();
  *t.find("LiCo", "k") = 7;
  *t.find("AMLS", "lmin") = 3;
  // Slot 1 is AMLS, whose text becomes blkmax. The digits in front are used and the rest is
  // dropped, so "12x" gives 12.
  t.panel_for_slot(1)->text = "12x";
  *t.find("Peak", "Nmax") = 9999;   // above 4 Gbit: saturates
  const RunConfig c = make_run_config(t, RunSettings{});
  EXPECT_EQ(c.lico.k, 14);
  EXPECT_EQ(c.amls.lmin, 8);
  EXPECT_EQ(c.amls.blkmax, 12u);
  EXPECT_EQ(c.peak.Nmax, 4294967295u);
  // find() answers an unknown section or key with a null pointer, so its result must be checked
  // before it is written through. value(), tested at the end, throws instead.
  EXPECT_EQ(t.find("Nope", "smin"), nullptr);
  EXPECT_EQ(t.find("Serial", "nope"), nullptr);
}

TEST(EnableRule, TickedRowsAndTestsOutsideTheListNeverRun) {
  TestSettings t = TestSettings::initial();
  DisplayList list = default_display_list();
  ASSERT_EQ(list.size(), 26u);
  // A tick in the display list takes a test out of the run, the opposite of the panel's box, which
  // has to be set for the test to run.
  for (DisplayListRow& row : list)
    if (row.slot == 17) row.ticked = true;   // Rank
  t.panel_for_slot(2)->enabled = false;      // Serial's box unticked
  const SlotFlags enabled = enabled_slots(t, list);
  EXPECT_FALSE(enabled[17]);
  EXPECT_FALSE(enabled[2]);
  // Slot 20 has neither a tick nor a cleared box and stays enabled, which shows that the two
  // changes touch only their own slots.
  EXPECT_TRUE(enabled[20]);
  // The list has 26 rows but there are 30 slots. These four have no row, and a slot without a row
  // stays off whatever its panel says.
  for (int slot : {26, 27, 28, 29}) EXPECT_FALSE(enabled[slot]) << slot;
}

TEST(DisplayOrder, EnabledPositionsFollowTheListWalk) {
  // The walk meets the enabled slots as 5, then 2. They fill the enabled positions in rising
  // order, so position 2 gets slot 5 and position 5 gets slot 2. Disabled slots, whether in the
  // walk or not, keep their own position.
  SlotFlags enabled{};
  enabled[2] = enabled[5] = true;
  std::vector<int> walk = {5, 0, 1, 2};
  const SlotOrder order = make_display_order(enabled, walk);
  const SlotOrder expected = {0, 1, 5, 3, 4, 2, 6, 7, 8, 9, 10, 11, 12, 13, 14,
                              15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29};
  EXPECT_EQ(order, expected);
}

TEST(DisplayList, StartsAlphabetical) {
  const DisplayList list = default_display_list();
  std::vector<std::string> names;
  // Rows hold slot numbers, not names, so the order can only be judged through battery_table().
  // Renaming a test there can also call for moving its row.
  for (const DisplayListRow& row : list) names.push_back(battery_table()[row.slot].name);
  const std::vector<std::string> expected = {
      "AMLS", "Block gap distance", "Blocks'n'gaps", "Collision", "Coupon collector",
      "Cumulative sum", "DFT", "Linear complexity", "Long blocks", "Maurer",
      "Non overlapping template matching", "Overlapping entropy",
      "Overlapping template matching", "Partition", "Peak", "Permutation", "Random walk 1-D",
      "Random walk 2-D", "Random walk distance", "Rank", "Runs", "Serial", "Serial two-bit",
      "Short blocks", "Weight", "Windowed autocorrelation"};
  EXPECT_EQ(names, expected);
}

TEST(PanelTable, EveryPanelHasItsSlotAndEveryInitialValueIsInRange) {
  ASSERT_EQ(panel_table().size(), 27u);
  for (const PanelSpec& panel : panel_table()) {
    SCOPED_TRACE(panel.check_label);
    const TestDescriptor& entry = battery_table()[panel.slot];
    // The keys are compared as text, so the panel and the descriptor may hold separate copies. A
    // panel without a section is skipped in the check that follows.
    EXPECT_STREQ(entry.enable_key, panel.enable_key);
    if (panel.section) {
      EXPECT_STREQ(entry.section, panel.section);
    }
    for (const ControlSpec& control : panel.controls)
      EXPECT_TRUE(control.initial >= control.min && control.initial <= control.max) << control.key;
  }
}

TEST(Descriptors, EachStandsInItsSlotAndEachControlsConversionFitsItsKind) {
  for (int slot = 0; slot < kSlotCount; ++slot) {
    const TestDescriptor& test = battery_table()[slot];
    SCOPED_TRACE(test.name);
    EXPECT_EQ(test.slot, slot);
    // A test has controls exactly when it has a section, because a control's value is looked up by
    // section and key.
    EXPECT_EQ(test.controls.empty(), test.section == nullptr);
    std::set<std::string> keys;
    for (std::size_t c = 0; c < test.controls.size(); ++c) {
      const ControlSpec& control = test.controls[c];
      // insert() reports false for a key already present. Two controls with one key could not be
      // told apart by find() or value().
      EXPECT_TRUE(keys.insert(control.key).second) << "key twice: " << control.key;
      const Conversion conversion = control.binding.conversion;
      // Each comparison of two conditions works both ways: a unit control must have no conversion
      // and no field, and no other kind may lack them. A new kind or conversion needs its own line
      // here.
      EXPECT_EQ(conversion == Conversion::none, !control.binding.field) << control.key;
      EXPECT_EQ(control.kind == ControlKind::unit, conversion == Conversion::none) << control.key;
      EXPECT_EQ(control.kind == ControlKind::exponent, conversion == Conversion::power_of_two) << control.key;
      EXPECT_EQ(control.kind == ControlKind::twice, conversion == Conversion::twice) << control.key;
      EXPECT_EQ(control.kind == ControlKind::text, conversion == Conversion::decimal_text) << control.key;
      // A unit choice scales the control right before it, and only such a control.
      const bool unit_follows =
          c + 1 < test.controls.size() && test.controls[c + 1].kind == ControlKind::unit;
      EXPECT_EQ(conversion == Conversion::by_unit, unit_follows) << control.key;
      if (control.kind == ControlKind::choice) {
        // Building a std::string from a null pointer is undefined, so this check has to stop the
        // test.
        ASSERT_NE(control.choices, nullptr) << control.key;
        const std::string items = control.choices;
        // Items are separated by bars, so their number is the bars plus one: "a|b|c" has two bars
        // and needs max - min + 1 to be 3.
        EXPECT_EQ(std::count(items.begin(), items.end(), '|') + 1, control.max - control.min + 1);
      }
    }
    // The panel's layout names its own controls, each once.
    std::set<std::string> placed;
    // A test without a layout is read as an empty one. Keys are separated by blanks and "|" stands
    // alone as a divider. A control that the layout leaves out is not reported here.
    std::istringstream layout(test.panel_layout ? test.panel_layout : "");
    for (std::string key; layout >> key;)
      if (key != "|") {
        EXPECT_TRUE(keys.contains(key)) << "layout names " << key;
        EXPECT_TRUE(placed.insert(key).second) << "layout names twice " << key;
      }
  }
}

// Every control of every panel reaches its own field of the run configuration, and no other:
// set to a value of its range other than the initial one (a unit to another choice, the text to
// another number), exactly the parameter it stands for changes among the test's effective
// parameters. A binding to the wrong field, or two controls on one field, fails here.
TEST(Descriptors, EveryControlReachesItsOwnFieldOfTheRunConfiguration) {
  // Each pass changes one control of a fresh copy of these settings, so changes do not add up. The
  // panels of TestSettings are indexed in step with panel_table(), which is why p serves both.
  const TestSettings initial = TestSettings::initial();
  const RunConfig base = make_run_config(initial, RunSettings{});
  const std::span<const PanelSpec> specs = panel_table();
  for (std::size_t p = 0; p < specs.size(); ++p) {
    const PanelSpec& spec = specs[p];
    const NamedParameters before = effective_parameters(base, spec.slot);
    for (std::size_t c = 0; c < spec.controls.size(); ++c) {
      const ControlSpec& control = spec.controls[c];
      SCOPED_TRACE(std::string(spec.check_label) + "." + control.key);
      TestSettings changed = initial;
      if (control.kind == ControlKind::text)
        changed.panels[p].text = "12345";
      else
        changed.panels[p].values[c] = control.initial == control.min ? control.min + 1 : control.min;
      const NamedParameters after = effective_parameters(make_run_config(changed, RunSettings{}), spec.slot);
      ASSERT_EQ(after.size(), before.size());
      // A unit has no field and shows only through the control before it, so it must not come
      // first in a panel. That control must also start above zero, since 0 stays 0 under any unit
      // and no change would be seen.
      const ControlSpec& owner = control.kind == ControlKind::unit ? spec.controls[c - 1] : control;
      const std::string name = owner.binding.reported_as ? owner.binding.reported_as : owner.key;
      for (std::size_t i = 0; i < after.size(); ++i) {
        EXPECT_EQ(after[i].first, before[i].first);
        // Compares "did it change" with "is it the expected one", so both a missing change and a
        // change elsewhere fail.
        EXPECT_EQ(after[i].second != before[i].second, after[i].first == name) << after[i].first;
      }
    }
  }
}

TEST(TestSettingsValue, AnUnknownSectionOrKeyIsAnErrorNotZero) {
  const TestSettings settings = TestSettings::initial();
  EXPECT_EQ(settings.value("NOTM", "templ"), 4);
  // One letter too many in the key is enough to throw, so a typing mistake cannot pass as a value
  // of zero.
  EXPECT_THROW(settings.value("NOTM", "templ_"), std::out_of_range);
  EXPECT_THROW(settings.value("NoSuchTest", "smin"), std::out_of_range);
}

}  // namespace
}  // namespace zorvalin
