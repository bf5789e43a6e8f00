// Checks made between resolving the source and constructing the tests: each enabled test's
// parameters against fixed rules (phase 1) and against n and N (phase 2). A test that fails is
// disabled with a logged reason and the run goes on; some parameters are narrowed in place.
#pragma once

#include <filesystem>

#include "core/message_sink.h"
#include "core/run_config.h"
#include "settings/settings_conversion.h"
#include "stats/tail_functions.h"

namespace zorvalin {

struct ValidationContext {
  RunConfig& config;
  SlotFlags& enabled;
  LogFactorials& log_factorials;
  MessageSink& log;
  std::filesystem::path program_dir;
  // False: the binary data tables are taken as present and sound, unread (a question about
  // lengths needs no 54 MB read).
  bool check_data_files = true;
};

// Phase 1; returns the parameter-error count.
int validate_parameters(ValidationContext& context);
// Phase 2; returns the length-error count.
int check_lengths(ValidationContext& context);

}  // namespace zorvalin
