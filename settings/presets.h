// Named presets of test settings in presets.ini. A preset P is section P with every panel's
// enable key (1 ticked, 0 not), and one section "P/T" per test T with parameters, holding that
// test's keys. Every value is "%d" of the control's value (a unit or choice: its selection index;
// an exponent or twice spin button: its own value v), except the AMLS "blkmax" text, stored as
// typed. Shared by the window and the headless runner, so both read the same presets.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "settings/ini_file.h"
#include "settings/settings.h"

namespace zorvalin {

// The preset that the window saves when it closes with this name in its preset box.
inline constexpr std::string_view kSaveOnExitPreset = "Save on exit";

// Why `name` cannot be saved as a preset, or nothing when it can. Refused: an empty name, "/"
// (it separates a preset from its tests' sections), "]" (it ends a section header) and line
// breaks or other control characters (they would split the header line).
std::optional<std::string> preset_name_problem(std::string_view name);

// The presets: every section name without "/", in file order.
std::vector<std::string> list_presets(const IniDocument& file);
std::vector<std::string> list_presets(const IniFile& file);

// The preset box's list at start-up: the presets, then "Save on exit" unless it is one of them.
std::vector<std::string> preset_box_names(const IniFile& file);

// Writes preset `name` into the document: removes the preset first (section `name` and every
// section "name/..."), then writes the keys panel by panel in panel_table() order, each enable
// key just before its test's section. `settings` must have the shape of TestSettings::initial().
void write_preset(IniDocument& file, std::string_view name, const TestSettings& settings);

// Saves the preset in one atomic rewrite of the file. Nothing on success; otherwise the message
// to show: the name's problem (nothing is written) or why the file could not be written.
std::optional<std::string> save_preset(IniFile& file, std::string_view name,
                                       const TestSettings& settings);

// The settings of preset `name`, or nothing when `name` is not exactly (case-sensitively) one of
// the presets. Every key is read (absent: 0) and set as its control would take it: an enable or
// check box is ticked when non-zero; a number, unit, choice or spin button is clamped to the
// control's range; the "blkmax" text becomes "%d" of its leading integer ("12x" gives "12").
std::optional<TestSettings> read_preset(const IniDocument& file, std::string_view name);
std::optional<TestSettings> load_preset(const IniFile& file, std::string_view name);

// Deletes preset `name`: section `name` and every section whose name begins with `name` + "/",
// whether or not `name` is listed. An empty name deletes nothing. A name containing "/" is
// refused: it names a test's section of another preset, not a preset. Nothing on success, else
// the message to show.
std::optional<std::string> delete_preset(IniFile& file, std::string_view name);

}  // namespace zorvalin
