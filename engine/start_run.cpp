#include "engine/start_run.h"

#include <algorithm>
#include <vector>

namespace zorvalin {

int start_run(StartRequest& start, RunView& view, RunState& state) {
  for (int field = RunView::kStatusFields - 1; field >= 0; --field) view.set_status(field, "");

  RunRequest request;
  request.config = make_run_config(start.tests, start.run);
  request.enabled = start.enabled ? *start.enabled : enabled_slots(start.tests, start.display_list);
  std::vector<int> walk;
  for (const DisplayListRow& row : start.display_list) walk.push_back(row.slot);
  for (int slot = 0; slot < kSlotCount; ++slot)   // slots the list does not hold come last
    if (std::find(walk.begin(), walk.end(), slot) == walk.end()) walk.push_back(slot);
  request.display_order = make_display_order(request.enabled, walk);
  request.program_dir = start.program_dir;
  request.tables = start.tables;
  request.report_path = start.report_path;

  const int status = run(request, view, state);
  start.report_written = request.report_written;
  start.report_error = request.report_error;
  return status;
}

}  // namespace zorvalin
