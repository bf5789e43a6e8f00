// The run driver: carries one run from Start to the end. It resolves the bit source, validates
// and constructs the enabled tests, gives each its own thread, and for each of the N sequences
// fills the sequence buffer, starts the tests on it (at most max_concurrent at once, the most
// expensive first), collects their p-values and shows progress; at the end it stops the
// threads, prints the CPU-time table and the closing lines.
//
// The driver runs on the display's thread and never talks to a toolkit: everything it shows
// goes through RunView, whose process_pending_events() it calls at least every 100 ms.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "battery/battery_table.h"
#include "core/run_config.h"
#include "engine/output_paths.h"
#include "engine/pvalue_matrix.h"
#include "engine/report.h"
#include "engine/result_tables.h"
#include "engine/run_state.h"
#include "engine/run_view.h"
#include "settings/settings_conversion.h"

namespace zorvalin {

class GeneratorLibrary;

// An enabled test that gave no sub-test at the run's n and N, with the sentence that says so
// ("BDAY: needs at least 65,536,000 bits per sequence; skipped") and, when its length is the
// reason, the shortest length that gives it one.
struct SkippedTest {
  int slot = 0;
  std::string name;
  std::string text;
  std::optional<uint64_t> minimum_bits;
  bool operator==(const SkippedTest&) const = default;
};

// The log's lines that name the skipped tests of a run of n bits and N sequences (empty when
// there are none); a merge of shards writes them where the one run did.
std::string skipped_tests_text(uint32_t n, int sequences, const std::vector<SkippedTest>& skipped);

struct RunRequest {
  RunConfig config;
  SlotFlags enabled{};
  SlotOrder display_order{};
  std::filesystem::path program_dir;   // data files, and the report unless report_dir is set
  std::filesystem::path report_dir;    // the default report's directory; empty: program_dir
  std::filesystem::path wisdom_dir;    // the FFT wisdom file's directory; empty: program_dir
  // The program's own files, which the report may never be; the program and wisdom
  // directories are always among them.
  ProgramFiles program_files;
  // The test classes by slot; the battery's own table unless a caller substitutes another.
  const std::array<TestDescriptor, kSlotCount>* battery = &battery_table();
  // The loaded generator library in generator mode; null in file mode.
  const GeneratorLibrary* generator = nullptr;
  // Where the tables of the run go; they stay readable after the run until the next one.
  ResultTables* tables = nullptr;
  // The report's path; by default "_Zorvalin.txt" in the report directory.
  std::optional<std::filesystem::path> report_path;
  // Testing in stages: the run is judged after this many sequences, after every doubling of
  // them and after the last (RunView::stage_judged), and ends at a stage the view stops; 0: no
  // stages.
  int stage_sequences = 0;
  // A resumed run's earlier sequences (the p-value file's): they come first in the summary, the
  // stages, the report and the tables, as if this run had tested them; null: none.
  const PvalueMatrix* earlier_values = nullptr;

  // Filled by the run: the report written, or why it could not be; why the source delivered
  // fewer sequences than asked for (empty when it did not).
  std::filesystem::path report_written;
  std::optional<std::string> report_error;
  std::string input_problem;
  bool stopped = false;   // a stop request was honoured
  bool ended_by_stage = false;   // a stage's judgement ended the run
  // Timings of the run, for a shard's record: CPU seconds per slot, the CPU-time table's order,
  // the seconds spent in the generator, in the testing phase and from entry to the report.
  std::array<double, kSlotCount> cpu_seconds{};
  SlotOrder dispatch_order{};
  double generation_seconds = 0, testing_seconds = 0, running_seconds = 0;
  ReportSource source;   // the source as the report describes it
  std::vector<SkippedTest> skipped;   // enabled tests without a sub-test, in slot order
  // The sequences a file source holds from the run's first on, when fewer than asked for.
  std::optional<uint64_t> sequences_available;
};

// Runs the battery. Returns 0 after a completed run (also a stopped or shortened one) and 1
// when the run was refused or abandoned. The request's configuration is narrowed in place.
int run(RunRequest& request, RunView& view, RunState& state);

}  // namespace zorvalin
