// zorvalin-cli: runs the battery without a window.
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "battery/battery_table.h"
#include "cli/cli_options.h"
#include "cli/json_summary.h"
#include "cli/merge.h"
#include "cli/output_file.h"
#include "cli/shard_record.h"
#include "cli/terminal_view.h"
#include "cli/test_list.h"
#include "cli/verdict.h"
#include "engine/format.h"
#include "engine/output_paths.h"
#include "engine/start_run.h"
#include "platform/thread_clock.h"
#include "platform/whole_file.h"
#include "sources/bit_file_reader.h"
#include "sources/generator_library.h"

namespace {

namespace fs = std::filesystem;
using namespace zorvalin;

constexpr int kRefused = 1, kUsage = 2, kVerdictFail = 3;

fs::path executable_directory() {
  std::error_code error;
  const auto exe = fs::read_symlink("/proc/self/exe", error);
  return error ? fs::current_path() : exe.parent_path();
}

volatile std::sig_atomic_t stop_signals = 0;

// The first SIGINT, SIGTERM or SIGHUP asks for a stop between sequences; a second one ends the
// process at once with that signal's default action.
void on_stop_signal(int signal_number) {
  stop_signals = stop_signals + 1;
  if (stop_signals > 1) {
    std::signal(signal_number, SIG_DFL);
    std::raise(signal_number);
    return;
  }
  cli::TerminalView::note_interrupt();
}

void install_stop_handlers() {
  struct sigaction action {};
  action.sa_handler = on_stop_signal;
  sigemptyset(&action.sa_mask);
  for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&action.sa_mask, signal_number);
  for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal_number, &action, nullptr);
}

int fail(int status, const std::string& text) {
  std::fprintf(stderr, "zorvalin-cli: %s\n", text.c_str());
  return status;
}

// An output that is a file of the source would destroy the data under test: a usage error,
// found before anything is opened for writing.
// An output that is a file of the source, or that would join its series, would destroy or
// pollute the data under test: a usage error, found before anything is opened for writing.
std::optional<std::string> clobbered_input(const cli::CliOptions& options, const fs::path& report) {
  const std::string& source = options.run.input_path;
  if (auto conflict = output_source_conflict(report, source, "the report")) return conflict;
  const std::pair<const std::string*, const char*> others[] = {
      {&options.pvalues_path, "the p-value file"}, {&options.summary_path, "the summary"}};
  for (const auto& [path, what] : others) {
    if (path->empty()) continue;
    if (auto conflict = output_source_conflict(*path, source, what)) return conflict;
    if (same_output_file(*path, report))
      return std::string(what) + " and the report are the same file \"" + report.string() + "\"";
  }
  if (!options.pvalues_path.empty() && !options.summary_path.empty() &&
      same_output_file(options.pvalues_path, options.summary_path))
    return "the p-value file and the summary are the same file \"" + options.summary_path + "\"";
  return std::nullopt;
}

// The run's outputs, opened and locked before the first sequence.
struct Outputs {
  cli::LockedOutputFile report;    // held only to keep a second runner off the same report
  cli::LockedOutputFile pvalues;
  cli::LockedOutputFile summary;   // held like the report; the summary replaces the file at the end
  void remove_unused() {
    report.close_removing_if_unused();
    summary.close_removing_if_unused();
  }
};

std::optional<std::string> open_outputs(const cli::CliOptions& options, const fs::path& report,
                                        bool report_name_known, Outputs& outputs) {
  if (const auto problem = replaced_output_problem(report))
    return "the report cannot be written to \"" + report.string() + "\": " + *problem;
  if (report_name_known && !outputs.report.open(report, cli::LockedOutputFile::Contents::keep))
    return outputs.report.error();
  if (!options.summary_path.empty()) {
    if (const auto problem = replaced_output_problem(options.summary_path))
      return "the summary cannot be written to \"" + options.summary_path + "\": " + *problem;
    if (!outputs.summary.open(options.summary_path, cli::LockedOutputFile::Contents::keep))
      return outputs.summary.error();
  }
  if (options.pvalues_path.empty()) return std::nullopt;
  if (!outputs.pvalues.open(options.pvalues_path, cli::LockedOutputFile::Contents::empty) ||
      !outputs.pvalues.write(std::string(cli::kFileLine) + "\n"))
    return outputs.pvalues.error();
  return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  const cli::ParseResult parsed = cli::parse_command_line(args, platform::hardware_threads());
  if (!parsed.options) {
    std::fprintf(stderr, "zorvalin-cli: %s\n\n%s", parsed.error.c_str(), cli::usage_text().c_str());
    return kUsage;
  }
  cli::CliOptions options = *parsed.options;
  if (options.help) {
    std::fputs(cli::usage_text().c_str(), stdout);
    return 0;
  }
  const fs::path program_dir =
      options.program_dir.empty() ? executable_directory() : fs::path(options.program_dir);
  if (options.list_tests) {
    std::fputs(cli::test_list_text(program_dir).c_str(), stdout);
    return 0;
  }
  if (options.merge) {
    cli::MergeRequest merge{options.merge_inputs,
                            options.report_path.empty() ? program_dir / "_Zorvalin.txt"
                                                        : fs::path(options.report_path),
                            options.summary_path, options.fail_below, program_dir,
                            options.partial};
    // An output over a shard's file would destroy what is being merged.
    for (const std::string& input : merge.inputs) {
      if (same_output_file(merge.report_path, input))
        return fail(kUsage, "the report \"" + merge.report_path.string() + "\" is the shard file \"" + input + "\"");
      if (!merge.summary_path.empty() && same_output_file(merge.summary_path, input))
        return fail(kUsage, "the summary \"" + merge.summary_path + "\" is the shard file \"" + input + "\"");
    }
    return cli::merge_command(merge);
  }
  if (const std::string error = cli::apply_preset(options, program_dir); !error.empty())
    return fail(kUsage, error);

  const bool generator_mode = is_generator_path(options.run.input_path);
  const fs::path report =
      options.report_path.empty() ? program_dir / "_Zorvalin.txt" : fs::path(options.report_path);
  if (options.run.input_path == kStandardInputPath && isatty(STDIN_FILENO))
    return fail(kUsage, "-s - reads standard input, which is a terminal here: nothing to read (pipe the "
                        "bits in, e.g. mygen | zorvalin-cli -s - -n 1M, or redirect a file)");
  if (const auto error = clobbered_input(options, report)) return fail(kUsage, *error);
  // A generator library may name its own report at the end; -o or file mode fix it now.
  const bool report_name_known = !options.report_path.empty() || !generator_mode;
  Outputs outputs;
  if (const auto error = open_outputs(options, report, report_name_known, outputs)) {
    outputs.remove_unused();
    return fail(kRefused, *error);
  }

  RunState state;
  cli::TerminalView view(state, stdout, stderr, isatty(STDERR_FILENO) != 0);
  if (outputs.pvalues.is_open()) {
    view.write_pvalues_to(&outputs.pvalues);
    view.set_pvalue_head([&options](const RunConfig& config, const SlotFlags& enabled,
                                    std::string_view log) {
      cli::RunRecord record;
      record.sequence_length = config.seq_length;
      record.digits = config.pvalue_digits;
      record.source = config.input_path;
      record.msb_first = config.msb_first;
      record.tests = cli::test_records(config, enabled);
      record.first = options.first;
      record.requested = config.seq_count;
      record.log = std::string(log);
      record.run_sequences = options.run_sequences;
      record.shard = options.shard;
      return cli::run_line(record) + cli::kColumnLine + "\n";
    });
  }

  StartRequest request;
  request.tests = options.tests;
  request.run = options.run;
  request.enabled = cli::selected_slots(options);
  request.program_dir = program_dir;
  request.first_sequence = options.first;
  if (!options.report_path.empty()) request.report_path = options.report_path;
  ResultTables tables;
  request.tables = &tables;

  install_stop_handlers();
  const std::string started = local_time_text("%Y-%m-%dT%H:%M:%S");
  const int status = start_run(request, view, state);
  view.finish_progress();
  outputs.report.close_removing_if_unused();

  if (status != 0) {
    outputs.summary.close_removing_if_unused();
    return status;
  }
  std::optional<cli::Verdict> verdict;
  if (options.fail_below) verdict = cli::judge(tables.finals, *options.fail_below);
  if (!options.summary_path.empty()) {
    const cli::SummaryInput summary{cli::summary_run_of(request), &tables, started,
                                    local_time_text("%Y-%m-%dT%H:%M:%S"), options.fail_below,
                                    verdict};
    const std::string error = replace_file(options.summary_path, cli::summary_json(summary));
    outputs.summary.close();
    if (!error.empty()) return fail(kRefused, "the summary could not be written: " + error);
    std::printf("Summary written to %s\n", options.summary_path.c_str());
  }
  if (request.sequences_tested == 0)
    return fail(kRefused, "no sequence was tested: " +
                              (request.input_problem.empty() ? std::string("see the log above")
                                                             : request.input_problem));
  if (view.pvalue_error().empty() && outputs.pvalues.is_open()) {
    // The end line marks the file complete and records what a merge of shards needs.
    cli::EndRecord end;
    end.tested = request.sequences_tested;
    end.stopped = request.stopped;
    end.cpu_seconds = request.cpu_seconds;
    end.generation_seconds = request.generation_seconds;
    end.testing_seconds = request.testing_seconds;
    end.running_seconds = request.running_seconds;
    end.threads = platform::hardware_threads();
    end.total_bytes = request.source.total_bytes;
    end.generator_name = request.source.generator_name;
    end.generator_description = request.source.generator_description;
    if (!outputs.pvalues.write(cli::end_line(end)))
      return fail(kRefused, "the p-value file is incomplete: " + outputs.pvalues.error());
  }
  if (!view.pvalue_error().empty()) return fail(kRefused, "the p-value file is incomplete");
  if (!options.pvalues_path.empty())
    std::printf("P-values written to %s\n", options.pvalues_path.c_str());
  if (request.report_error) return kRefused;
  std::printf("Report written to %s\n", request.report_written.c_str());
  if (!verdict) return 0;
  std::fputs(cli::verdict_line(*verdict, *options.fail_below).c_str(), stdout);
  return verdict->failed ? kVerdictFail : 0;
}
