// The test settings as the user enters them: every enable box and parameter control of the
// parameter page, under its presets section and key, with its range and initial value. The
// tests' descriptors (battery/test_descriptor.h) give the window its panels, the presets file
// its keys and the headless runner its defaults, so the three cannot disagree.
#pragma once

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "battery/test_descriptor.h"
#include "core/bit_selection.h"

namespace zorvalin {

struct PanelSpec {
  const char* check_label;   // the enable box's text on the parameter page
  const char* tooltip;
  int slot;
  const char* enable_key;
  const char* section;       // presets sub-section; nullptr for a test without parameters
  std::span<const ControlSpec> controls;
  const char* layout = nullptr;   // the descriptor's panel_layout
};

// The 27 panels in the parameter page's order, made from the tests' descriptors.
std::span<const PanelSpec> panel_table();
const PanelSpec* find_panel_by_section(std::string_view section);
const PanelSpec* find_panel_by_enable_key(std::string_view key);
const PanelSpec* find_panel_by_slot(int slot);

// Values of every panel's enable box and controls, indexed like panel_table().
struct TestSettings {
  struct Panel {
    bool enabled = true;
    std::vector<int> values;   // one per control, in the panel's order
    std::string text;          // the text of a ControlKind::text control, if the panel has one
  };
  std::vector<Panel> panels;

  // Every control at its initial value and every enable box ticked.
  static TestSettings initial();

  // Looks a control up by presets section and key; nullptr when there is none.
  int* find(std::string_view section, std::string_view key);
  const int* find(std::string_view section, std::string_view key) const;
  // The value of a control that must exist; an unknown section or key is a programming error
  // and throws std::out_of_range naming it, never a silent 0.
  int value(std::string_view section, std::string_view key) const;
  Panel* panel_for_slot(int slot);
  const Panel* panel_for_slot(int slot) const;
};

// The run controls that are not part of a preset.
struct RunSettings {
  int length = 1;             // "Seq. len." count, 0..999999999
  int length_unit = 2;        // 0 "b", 1 "k", 2 "M"
  int count = 50;             // "Seq. to test", 1..9999
  int pvalue_digits = 4;      // 3..7
  int low_priority = 0;       // "Running priority": 0 Normal, 1 Idle
  int max_concurrent = 1;     // "Concurrent threads", 1..30; the window starts at the hardware count
  std::string input_path;
  bool msb_first = false;     // bit 7 of each byte first (files and standard input)
  BitSelection selection;     // bits taken from each word (the runner's --take)
};

}  // namespace zorvalin
