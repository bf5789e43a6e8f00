/*
 * Carries a StartRequest through one run: it loads a generator library if the input path names
 * one, builds a RunRequest from the settings, calls run() and copies the outcome back into the
 * StartRequest. The RunRequest lives only for this call, so whatever the caller needs afterwards
 * must be copied out at the end.
 */
#include "engine/start_run.h"

#include <algorithm>
#include <vector>

#include "sources/generator_library.h"

namespace zorvalin {

int start_run(StartRequest& start, RunView& view, RunState& state) {
  for (int field = RunView::kStatusFields - 1; field >= 0; --field) view.set_status(field, "");

  // A path naming a generator library selects generator mode; the library is loaded for this
  // run only and unloaded when `generator` goes.
  GeneratorLibrary generator;
  if (is_generator_path(start.run.input_path)) {
    const GeneratorLibrary::LoadResult loaded = generator.load(start.run.input_path, view);
    // A failed load returns before run() is called, so the result fields of `start` keep the
    // values they came in with.
    if (!loaded.loaded) {
      view.message_box("Zorvalin_MT", loaded.error, MessageIcon::error);
      return 1;
    }
    if (generator.settled_name()) view.set_status(4, "Generator: " + *generator.settled_name());
  }

  RunRequest request;
  request.config = make_run_config(start.tests, start.run);
  request.config.first_sequence = start.first_sequence;
  request.config.run_sequences = start.run_sequences;
  request.enabled = start.enabled ? *start.enabled : enabled_slots(start.tests, start.display_list);
  std::vector<int> walk;
  for (const DisplayListRow& row : start.display_list) walk.push_back(row.slot);
  // Ensures that `walk` names every slot, since `start.enabled` may switch on a slot that the
  // display list lacks. With slots 0 to 3 and a list of 2, 0, it becomes 2, 0, 1, 3.
  for (int slot = 0; slot < kSlotCount; ++slot)   // slots the list does not hold come last
    if (std::find(walk.begin(), walk.end(), slot) == walk.end()) walk.push_back(slot);
  request.display_order = make_display_order(request.enabled, walk);
  request.program_dir = start.program_dir;
  request.report_dir = start.report_dir;
  request.wisdom_dir = start.wisdom_dir;
  request.program_files = start.program_files;
  request.tables = start.tables;
  request.report_path = start.report_path;
  // The request only borrows the local library object, which must therefore outlive run(); null
  // means that no generator was loaded.
  request.generator = generator.is_loaded() ? &generator : nullptr;
  request.stage_sequences = start.stage_sequences;
  request.earlier_values = start.earlier_values;

  const int status = run(request, view, state);
  start.report_written = request.report_written;
  start.report_error = request.report_error;
  // Read from the request's configuration after run(), not from the settings: 100 earlier
  // sequences and a seq_count of 20 give 120. A non-zero status gives 0, even for a resumed run.
  start.sequences_tested = status == 0 ? start.earlier_sequences() + request.config.seq_count : 0;
  start.input_problem = request.input_problem;
  start.config_used = request.config;
  start.tests_run = request.enabled;
  start.stopped = request.stopped;
  start.ended_by_stage = request.ended_by_stage;
  start.cpu_seconds = request.cpu_seconds;
  start.dispatch_order = request.dispatch_order;
  start.generation_seconds = request.generation_seconds;
  start.testing_seconds = request.testing_seconds;
  start.running_seconds = request.running_seconds;
  start.source = request.source;
  start.skipped = request.skipped;
  start.sequences_available = request.sequences_available;
  return status;
}

}  // namespace zorvalin
