/*
 * Turns a run's timings and counts into the closing text of its report and fills the
 * statistical-tests table. The text functions return strings and leave the output to the caller.
 * The CPU-time table follows the slot order it is given, so sort_by_cpu_time must run first if the
 * longest times are to lead.
 */
#include "engine/run_ending.h"

#include <algorithm>
#include <exception>

#include "engine/format.h"
#include "engine/generator_report.h"
#include "engine/summary.h"
#include "stats/uniformity_panel.h"

namespace zorvalin {

// Only a strictly longer time swaps, so equal times cannot keep a pass repeating for ever. The
// last gap is 1, which compares neighbours and settles the order.
void sort_by_cpu_time(SlotOrder& order, const std::array<double, kSlotCount>& cpu_seconds) {
  for (int gap = kSlotCount / 2; gap >= 1; gap /= 2) {
    bool swapped = true;
    while (swapped) {
      swapped = false;
      for (int i = 0; i + gap < kSlotCount; ++i) {
        if (cpu_seconds[order[i + gap]] > cpu_seconds[order[i]]) {
          std::swap(order[i], order[i + gap]);
          swapped = true;
        }
      }
    }
  }
}

std::string cpu_table_text(const SlotFlags& enabled, const SlotOrder& order,
                           const std::array<double, kSlotCount>& cpu_seconds,
                           double testing_seconds, int threads,
                           const std::array<TestDescriptor, kSlotCount>& battery) {
  std::string text = "\n = CPU time taken by each test [h:m:s.d, %] =\n";
  int width = 0;
  double total = 0;
  for (int slot = 0; slot < kSlotCount; ++slot) {
    if (!enabled[slot]) continue;
    width = std::max(width, static_cast<int>(std::string(battery[slot].name).size()));
    total += cpu_seconds[slot];
  }
  for (const int slot : order) {
    if (!enabled[slot]) continue;
    const double share = total > 0 ? 100.0 * cpu_seconds[slot] / total : 0.0;
    text += strprintf("%*s  %s  %5.1f%%\n", width, battery[slot].name,
                      format_duration(cpu_seconds[slot], 2).c_str(), share);
  }
  text += strprintf("%*s  %s", width, "Total CPU time:", format_duration(total, 2).c_str());
  // 80 CPU seconds in 20 seconds of testing on 8 threads give 100 * 80 / 20 / 8 = 50.0%.
  if (threads > 0 && testing_seconds > 0)
    text += strprintf(" (CPU load: %.1f%%)", 100.0 * total / testing_seconds / threads);
  return text + "\n\n";
}

std::string closing_lines_text(const ClosingFigures& f) {
  std::string text;
  if (f.generator && f.tested > 0)
    text += bits_generation_line(f.generation_seconds, f.sequence_length, f.tested);
  if (f.stopped) text += strprintf("\n\tRun stopped on request after %d sequence(s).\n", f.earlier + f.tested);
  // The test compares this run's own counts, but the text adds the earlier ones: 20 of 50 after
  // 100 earlier sequences prints 120. With nothing tested, only the error below appears.
  if (f.tested > 0 && f.tested < f.requested)
    text += strprintf("\n\t!! WARNING !!   Only %d sequence(s) have been tested.\n\n", f.earlier + f.tested);
  if (f.tested == 0) text += "\n\t!! ERROR !!\nNo sequence tested.\n";
  text += "Testing phase duration: " + format_duration(f.testing_seconds, 2) + "\n";
  return text;
}

std::optional<std::string> write_statistical_tests(ResultTables& tables,
                                                   const std::filesystem::path& program_dir,
                                                   int threads) {
  // Returning before the load means that a run with too few points reports no reason, even if the
  // critical-value file is absent.
  if (tables.graph.count() < 3) return std::nullopt;
  try {
    const CriticalValueTables critical_values =
        CriticalValueTables::load(program_dir / kCriticalValueFileName);
    write_uniformity_panel(tables, critical_values, std::max(threads, 1));
  } catch (const std::exception& error) {
    return std::string(error.what());
  }
  return std::nullopt;
}

}  // namespace zorvalin
