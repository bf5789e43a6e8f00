// The end of a run as the report shows it, shared by the driver and by the merge of shards so
// that both write the same lines: the order of the CPU-time table, its text, the closing lines
// and the seven-statistic panel.
#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <string>

#include "battery/battery_table.h"
#include "engine/result_tables.h"
#include "settings/settings_conversion.h"

namespace zorvalin {

// Reorders `order` by CPU time, longest first, by passes with gaps 15, 7, 3, 1 until a pass makes
// no swap; disabled slots (time 0) sink to the end.
void sort_by_cpu_time(SlotOrder& order, const std::array<double, kSlotCount>& cpu_seconds);

// " = CPU time taken by each test [h:m:s.d, %] =" and one line per enabled slot in `order`, the
// total and, when the testing time and thread count are known, the CPU load.
// Tests are named after `battery`.
std::string cpu_table_text(const SlotFlags& enabled, const SlotOrder& order,
                           const std::array<double, kSlotCount>& cpu_seconds,
                           double testing_seconds, int threads,
                           const std::array<TestDescriptor, kSlotCount>& battery = battery_table());

struct ClosingFigures {
  bool generator = false;
  double generation_seconds = 0;
  uint32_t sequence_length = 0;
  int tested = 0;                 // by this run
  int requested = 0;              // of this run
  int earlier = 0;                // a resumed run's sequences tested before it
  bool stopped = false;
  double testing_seconds = 0;
};

// The lines after the CPU-time table: the generation speed, a stop, a shortened run, the
// testing phase's duration.
std::string closing_lines_text(const ClosingFigures& figures);

// Fills the statistical-tests table from the graph's series with the critical-value tables in
// `program_dir` (nothing below 3 points). The reason when the tables cannot be loaded.
std::optional<std::string> write_statistical_tests(ResultTables& tables,
                                                   const std::filesystem::path& program_dir,
                                                   int threads);

}  // namespace zorvalin
