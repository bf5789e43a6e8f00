// The presets reader on a 50 MB presets text (about 10,000 presets of every test's settings):
// parsing, listing the presets, reading one preset's settings, and saving one more preset.
// Every step is linear in the size of the text.
#include <benchmark/benchmark.h>

#include <string>

#include "settings/ini_file.h"
#include "settings/presets.h"

namespace {

using namespace zorvalin;

const std::string& big_presets_text() {
  static const std::string text = [] {
    IniDocument document = IniDocument::parse("");
    write_preset(document, "P0", TestSettings::initial());
    const std::string one = document.text();
    std::string all;
    for (int i = 0; all.size() < 50'000'000; ++i) {
      IniDocument copy = IniDocument::parse(one);
      std::string name = "P";
      name += std::to_string(i);
      write_preset(copy, name, TestSettings::initial());
      copy.remove_preset("P0");
      all += copy.text();
    }
    return all;
  }();
  return text;
}

void BM_ParseAndList(benchmark::State& state) {
  const std::string& text = big_presets_text();
  for (auto _ : state) {
    const IniDocument document = IniDocument::parse(text);
    benchmark::DoNotOptimize(list_presets(document));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ParseAndList)->Unit(benchmark::kMillisecond);

void BM_ReadOnePreset(benchmark::State& state) {
  const IniDocument document = IniDocument::parse(big_presets_text());
  const std::string last = list_presets(document).back();
  for (auto _ : state) benchmark::DoNotOptimize(read_preset(document, last));
}
BENCHMARK(BM_ReadOnePreset)->Unit(benchmark::kMicrosecond);

void BM_SaveAndRewrite(benchmark::State& state) {
  const std::string& text = big_presets_text();
  for (auto _ : state) {
    IniDocument document = IniDocument::parse(text);
    write_preset(document, "Save on exit", TestSettings::initial());
    benchmark::DoNotOptimize(document.text());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_SaveAndRewrite)->Unit(benchmark::kMillisecond);

}  // namespace
