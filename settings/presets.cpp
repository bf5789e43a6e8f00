/*
 * Maps test settings to INI sections and back by walking panel_table(), so the table decides which
 * keys a preset has and how a loaded number is bounded. Saving checks the name, then rebuilds the
 * whole preset inside one IniFile::update; loading works on a single snapshot of the file. The
 * slash joins a preset's name to a test's section name, and listing, reading and deleting rely on
 * it to tell the two kinds of section apart.
 */
#include "settings/presets.h"

#include <algorithm>

namespace zorvalin {
namespace {

// Preset "Fast" and test section "DFT" give "Fast/DFT".
std::string sub_section(std::string_view preset, const char* test_section) {
  return std::string(preset) + "/" + test_section;
}

std::string quoted(std::string_view name) {
  std::string text(1, '"');
  text.append(name);
  text += '"';
  return text;
}

bool has_control(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char c) {
    // Where char is signed, UTF-8 bytes from 0x80 up are negative and would count as below 0x20
    // without the cast, so a name with an accented letter would be refused.
    const auto u = static_cast<unsigned char>(c);
    return u < 0x20 || u == 0x7F;
  });
}

// The value a control shows after being set to `stored`, as the window's control would take it.
int control_value(const ControlSpec& control, int stored) {
  switch (control.kind) {
    case ControlKind::check:
      return stored != 0 ? 1 : 0;
    case ControlKind::text:
      return stored;   // a text field has no range; its text is "%d" of the value
    default:
      // Each control is bounded on its own: 25 stored for "lmax" of AMLS becomes 19. std::clamp
      // requires min <= max in the table.
      return std::clamp(stored, control.min, control.max);
  }
}

}  // namespace

std::optional<std::string> preset_name_problem(std::string_view name) {
  if (name.empty()) return "The preset has no name.\nType a name in the presets box.";
  // Tested before the checks that quote the name, so that a line break in it does not get into a
  // message.
  if (has_control(name))
    return "A preset name cannot contain line breaks or other control characters.";
  if (name.find('/') != std::string_view::npos)
    return "The preset name " + quoted(name) +
           " contains \"/\", which separates a preset from its tests' sections.\n"
           "Choose a name without \"/\".";
  if (name.find(']') != std::string_view::npos)
    return "The preset name " + quoted(name) +
           " contains \"]\", which would end its section header in presets.ini.\n"
           "Choose a name without \"]\".";
  return std::nullopt;
}

std::vector<std::string> list_presets(const IniDocument& file) {
  std::vector<std::string> names = file.section_names();
  std::erase_if(names, [](const std::string& name) { return name.find('/') != std::string::npos; });
  return names;
}

std::vector<std::string> list_presets(const IniFile& file) { return list_presets(file.read()); }

std::vector<std::string> preset_box_names(const IniFile& file) {
  std::vector<std::string> names = list_presets(file);
  if (std::find(names.begin(), names.end(), kSaveOnExitPreset) == names.end())
    names.emplace_back(kSaveOnExitPreset);
  return names;
}

void write_preset(IniDocument& file, std::string_view name, const TestSettings& settings) {
  // Clears what the loop below would not overwrite, such as keys that the table no longer has. The
  // new sections are appended, so a preset saved again moves to the end of the file.
  file.remove_preset(name);
  const auto panels = panel_table();
  for (std::size_t p = 0; p < panels.size(); ++p) {
    const PanelSpec& panel = panels[p];
    // at() throws std::out_of_range when settings has fewer panels than the table, instead of
    // reading past the end.
    const TestSettings::Panel& values = settings.panels.at(p);
    file.set_int(name, panel.enable_key, values.enabled ? 1 : 0);
    if (!panel.section) continue;
    const std::string section = sub_section(name, panel.section);
    for (std::size_t c = 0; c < panel.controls.size(); ++c) {
      const ControlSpec& control = panel.controls[c];
      if (control.kind == ControlKind::text)
        file.set(section, control.key, values.text);
      else
        file.set_int(section, control.key, values.values.at(c));
    }
  }
}

std::optional<std::string> save_preset(IniFile& file, std::string_view name,
                                       const TestSettings& settings) {
  // Has to come before the update, because write_preset does not look at the results of its set
  // calls.
  if (std::optional<std::string> problem = preset_name_problem(name)) return problem;
  const bool saved = file.update([&](IniDocument& document) {
    write_preset(document, name, settings);
    return true;
  });
  if (saved) return std::nullopt;
  return "The preset " + quoted(name) + " could not be saved.\n" + file.error();
}

std::optional<TestSettings> read_preset(const IniDocument& file, std::string_view name) {
  if (name.find('/') != std::string_view::npos || !file.has_section(name)) return std::nullopt;

  // Only gives the panels and values their sizes. The starting numbers do not survive, because a
  // key missing from the file is stored as a clamped 0: without "smax", Coupon loads 2, not its
  // initial 16.
  TestSettings settings = TestSettings::initial();
  const auto panels = panel_table();
  for (std::size_t p = 0; p < panels.size(); ++p) {
    const PanelSpec& panel = panels[p];
    TestSettings::Panel& values = settings.panels[p];
    values.enabled = file.get_int(name, panel.enable_key) != 0;
    if (!panel.section) continue;
    const std::string section = sub_section(name, panel.section);
    for (std::size_t c = 0; c < panel.controls.size(); ++c) {
      const ControlSpec& control = panel.controls[c];
      values.values[c] = control_value(control, file.get_int(section, control.key));
      if (control.kind == ControlKind::text) values.text = std::to_string(values.values[c]);
    }
  }
  return settings;
}

std::optional<TestSettings> load_preset(const IniFile& file, std::string_view name) {
  return read_preset(file.read(), name);
}

std::optional<std::string> delete_preset(IniFile& file, std::string_view name) {
  // An empty name would make the prefix a bare "/" and so match sections that begin with a slash.
  if (name.empty()) return std::nullopt;
  if (name.find('/') != std::string_view::npos)
    return "The preset name " + quoted(name) +
           " contains \"/\": it names a test's section of another preset, not a preset.";
  if (file.delete_preset(name)) return std::nullopt;
  return "The preset " + quoted(name) + " could not be deleted.\n" + file.error();
}

}  // namespace zorvalin
