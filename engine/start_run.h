// The engine side of pressing Start, shared by the window and the headless runner: choose the
// source, convert the settings into a run configuration, apply the enable rule and the display
// order, run the battery, and release the source.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "engine/driver.h"
#include "engine/result_tables.h"
#include "engine/run_state.h"
#include "engine/run_view.h"
#include "settings/settings.h"
#include "settings/settings_conversion.h"

namespace zorvalin {

struct StartRequest {
  TestSettings tests = TestSettings::initial();
  RunSettings run;
  DisplayList display_list = default_display_list();
  // Slots to run regardless of the enable boxes and the list (the headless runner's --only and
  // its defaults); the list still gives the display order.
  std::optional<SlotFlags> enabled;
  std::filesystem::path program_dir;
  std::filesystem::path report_dir;   // the default report's directory; empty: program_dir
  std::filesystem::path wisdom_dir;   // the FFT wisdom's directory; empty: program_dir
  ProgramFiles program_files;         // the program's own files, never the report
  ResultTables* tables = nullptr;
  std::optional<std::filesystem::path> report_path;
  uint64_t first_sequence = 0;   // a shard's first sequence of the source (0-based)
  int run_sequences = 0;         // a shard's whole run N, which the tests' rules read; 0: none
  // Testing in stages: after this many sequences and every doubling of them, and after the
  // last, the run is judged (RunView::stage_judged); 0: no stages.
  int stage_sequences = 0;
  // A resumed run's earlier sequences, which come first in its summary and report; null: none.
  const PvalueMatrix* earlier_values = nullptr;
  int earlier_sequences() const { return earlier_values ? static_cast<int>(earlier_values->sequences()) : 0; }

  // Filled by the run.
  std::filesystem::path report_written;
  std::optional<std::string> report_error;
  int sequences_tested = 0;    // a resumed run's earlier sequences included
  std::string input_problem;   // why the source ran short, if it did
  RunConfig config_used;       // the configuration as the run used it, narrowed by validation
  SlotFlags tests_run{};       // the tests that took part (after validation and construction)
  bool stopped = false;        // a stop request ended the run early
  bool ended_by_stage = false; // a stage's judgement ended the run
  std::array<double, kSlotCount> cpu_seconds{};
  SlotOrder dispatch_order{};
  double generation_seconds = 0, testing_seconds = 0, running_seconds = 0;
  ReportSource source;
  std::vector<SkippedTest> skipped;               // enabled tests that gave no sub-test
  std::optional<uint64_t> sequences_available;    // a file source shorter than the run
};

// 0 after a completed run (also stopped or shortened), 1 when it was refused or abandoned.
int start_run(StartRequest& request, RunView& view, RunState& state);

}  // namespace zorvalin
