#include "cli/test_list.h"

#include "battery/battery_table.h"
#include "engine/format.h"
#include "engine/length_rules.h"
#include "settings/settings.h"
#include "settings/settings_conversion.h"

namespace zorvalin::cli {
namespace {

constexpr int kListedSequences = 50;   // the runner's default N

const char* kind_text(ControlKind kind) {
  switch (kind) {
    case ControlKind::unit: return "unit of the value before: b, k (x1024) or M (x1048576)";
    case ControlKind::exponent: return "v stands for 2^v";
    case ControlKind::twice: return "v stands for 2v";
    case ControlKind::text: return "a decimal number";
    case ControlKind::check: return "0 or 1";
    case ControlKind::choice: return "a choice, by its number";
    default: return nullptr;
  }
}

std::string parameter_lines(const PanelSpec& panel) {
  std::string lines;
  for (const ControlSpec& control : panel.controls) {
    const std::string initial =
        control.initial_text ? std::string(control.initial_text) : strprintf("%d", control.initial);
    const std::string key = std::string(panel.section) + "." + control.key;
    lines += strprintf("    %-18s %-16s %d..%d, initial %s", key.c_str(),
                       control.label[0] ? control.label : "", control.min, control.max,
                       initial.c_str());
    if (const char* kind = kind_text(control.kind)) lines += strprintf("; %s", kind);
    lines += '\n';
  }
  return lines;
}

std::string minimum_text(int slot, const std::filesystem::path& program_dir) {
  const std::optional<uint32_t> n = minimum_length(slot, kListedSequences, program_dir);
  if (!n) return "no sequence length up to 4294967295 bits is accepted at the initial parameters";
  if (*n <= 1) return "no minimum length of its own";
  return strprintf("at least %s bits at the initial parameters and N = %d",
                   grouped_count(*n).c_str(), kListedSequences);
}

}  // namespace

std::optional<uint32_t> minimum_length(int slot, int sequences,
                                       const std::filesystem::path& program_dir) {
  RunSettings run;
  run.length = 0;
  run.count = sequences;
  return shortest_sequence(slot, make_run_config(TestSettings::initial(), run), program_dir);
}

std::string test_list_text(const std::filesystem::path& program_dir) {
  std::string text =
      "Tests of the battery, in slot order. Enable tests with --only KEY,KEY,... (a test's enable\n"
      "key, its name, its class name, or a label of the report or its beginning, such as BGdst\n"
      "or \"Long blk\", in any letter case); set a parameter with\n"
      "--set SECTION.KEY=VALUE. Sub-tests that need more bits than a sequence holds report\n"
      "\"short\" instead of a p-value.\n";
  const auto& battery = battery_table();
  for (int slot = 0; slot < kSlotCount; ++slot) {
    const TestDescriptor& entry = battery[slot];
    text += strprintf("\n%s\n", entry.name);
    if (entry.detects) text += strprintf("    detects: %s\n", entry.detects);
    if (entry.label_stems) text += strprintf("    report labels: %s\n", entry.label_stems);
    if (!entry.factory) {
      text += "    not available in this version\n";
      continue;
    }
    const PanelSpec* panel = find_panel_by_slot(slot);
    text += strprintf("    enable: --only %s", entry.enable_key ? entry.enable_key : entry.name);
    if (!panel) text += " (only when named: the window has no box for it)";
    else if (slot == slot::aql) text += " (runs only when named)";
    text += strprintf("\n    sequence length: %s\n", minimum_text(slot, program_dir).c_str());
    if (entry.sub_test_minimum) text += strprintf("    sub-tests: %s\n", entry.sub_test_minimum);
    if (panel && panel->section) {
      text += strprintf("    presets section: %s\n", panel->section);
      text += parameter_lines(*panel);
    }
  }
  return text;
}

}  // namespace zorvalin::cli
