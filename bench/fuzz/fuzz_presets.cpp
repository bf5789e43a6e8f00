// libFuzzer harness: presets.ini as the window and the runner read it. The input is the file.
// Besides not crashing, the reader keeps its promises: an unchanged document gives back its
// text byte for byte, every preset it lists reads and converts into a run configuration, and a
// preset written from those settings reads back as the same settings.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "bench/fuzz/fuzz_support.h"
#include "settings/ini_file.h"
#include "settings/presets.h"
#include "settings/settings_conversion.h"

namespace {

using namespace zorvalin;
using fuzz::require;

bool same_settings(const TestSettings& a, const TestSettings& b) {
  if (a.panels.size() != b.panels.size()) return false;
  for (std::size_t i = 0; i < a.panels.size(); ++i)
    if (a.panels[i].enabled != b.panels[i].enabled || a.panels[i].values != b.panels[i].values ||
        a.panels[i].text != b.panels[i].text)
      return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const IniDocument document = IniDocument::parse(text);
  require(document.text() == text);
  (void)document.section_names();

  int presets = 0;
  for (const std::string& name : list_presets(document)) {
    if (++presets > 4) break;   // each costs a copy of the document below
    const std::optional<TestSettings> settings = read_preset(document, name);
    require(settings.has_value());
    const RunConfig config = make_run_config(*settings, RunSettings{});
    (void)enabled_slots(*settings, default_display_list());
    (void)config;

    IniDocument copy = document;
    const std::string_view written = "fuzz round trip";
    write_preset(copy, written, *settings);
    const std::optional<TestSettings> back = read_preset(copy, written);
    require(back.has_value() && same_settings(*back, *settings));
    copy.remove_preset(written);
    require(!read_preset(copy, written).has_value());
  }
  return 0;
}
