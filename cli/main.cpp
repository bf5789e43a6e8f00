// zorvalin-cli: runs the battery without a window.
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "battery/battery_table.h"
#include "cli/cli_options.h"
#include "cli/terminal_view.h"
#include "engine/start_run.h"
#include "platform/thread_clock.h"

namespace {

std::filesystem::path executable_directory() {
  std::error_code error;
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::filesystem::current_path() : exe.parent_path();
}

void on_interrupt(int) { zorvalin::cli::TerminalView::note_interrupt(); }

// Ctrl-C asks for a stop between sequences; a second Ctrl-C ends the process at once.
void install_interrupt_handler() {
  struct sigaction action {};
  action.sa_handler = on_interrupt;
  action.sa_flags = SA_RESETHAND;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
  using namespace zorvalin;
  const std::vector<std::string> args(argv + 1, argv + argc);
  const cli::ParseResult parsed = cli::parse_command_line(args, platform::hardware_threads());
  if (!parsed.options) {
    std::fprintf(stderr, "zorvalin-cli: %s\n\n%s", parsed.error.c_str(), cli::usage_text().c_str());
    return 2;
  }
  cli::CliOptions options = *parsed.options;
  if (options.help) {
    std::fputs(cli::usage_text().c_str(), stdout);
    return 0;
  }
  const std::filesystem::path program_dir =
      options.program_dir.empty() ? executable_directory() : std::filesystem::path(options.program_dir);
  if (const std::string error = cli::apply_preset(options, program_dir); !error.empty()) {
    std::fprintf(stderr, "zorvalin-cli: %s\n", error.c_str());
    return 2;
  }

  RunState state;
  cli::TerminalView view(state, stdout, stderr, isatty(STDERR_FILENO) != 0);
  if (!options.pvalues_path.empty() && !view.open_pvalue_file(options.pvalues_path)) {
    std::fprintf(stderr, "zorvalin-cli: cannot create the p-value file \"%s\"\n",
                 options.pvalues_path.c_str());
    return 1;
  }

  StartRequest request;
  request.tests = options.tests;
  request.run = options.run;
  request.enabled = cli::selected_slots(options);
  request.program_dir = program_dir;
  if (!options.report_path.empty()) request.report_path = options.report_path;
  ResultTables tables;
  request.tables = &tables;

  install_interrupt_handler();
  const int status = start_run(request, view, state);
  view.finish_progress();

  if (!view.close_pvalue_file()) {
    std::fprintf(stderr, "zorvalin-cli: writing the p-value file \"%s\" failed\n",
                 options.pvalues_path.c_str());
    return 1;
  }
  if (status != 0) return status;
  if (!options.pvalues_path.empty()) std::printf("P-values written to %s\n", options.pvalues_path.c_str());
  if (request.report_error) return 1;
  std::printf("Report written to %s\n", request.report_written.c_str());
  return 0;
}
