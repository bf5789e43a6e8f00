// zorvalin-cli: runs the battery without a window.
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <new>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "battery/battery_table.h"
#include "cli/cli_options.h"
#include "outputs/html_report.h"
#include "outputs/json_summary.h"
#include "cli/merge_command.h"
#include "cli/verdict_print.h"
#include "outputs/merge.h"
#include "cli/output_file.h"
#include "cli/resolve.h"
#include "cli/view_runs.h"
#include "cli/views.h"
#include "outputs/shard_record.h"
#include "cli/terminal_view.h"
#include "cli/test_list.h"
#include "cli/until_fail.h"
#include "outputs/verdict.h"
#include "engine/format.h"
#include "engine/output_paths.h"
#include "engine/program_paths.h"
#include "engine/start_run.h"
#include "platform/temporary_files.h"
#include "platform/thread_clock.h"
#include "platform/whole_file.h"
#include "platform/child_process.h"
#include "sources/bit_file_reader.h"
#include "sources/bit_selection.h"
#include "sources/generator_library.h"
#include "sources/source_fingerprint.h"

namespace {

namespace fs = std::filesystem;
using namespace zorvalin;

constexpr int kRefused = 1, kUsage = 2, kVerdictFail = 3, kShortSource = 4, kStopped = 5;

volatile std::sig_atomic_t stop_signals = 0;

// The first SIGINT, SIGTERM or SIGHUP asks for a stop between sequences; a second one ends the
// process at once with that signal's default action, removing the temporary file of a report
// or summary being written.
void on_stop_signal(int signal_number) {
  stop_signals = stop_signals + 1;
  platform::forward_signal_to_child(signal_number);   // a view's run (--views) stops as well
  if (stop_signals > 1) {
    platform::remove_temporary_files_now();
    std::signal(signal_number, SIG_DFL);
    std::raise(signal_number);
    return;
  }
  cli::TerminalView::note_interrupt();
}

void install_signal_handlers() {
  struct sigaction action {};
  action.sa_handler = on_stop_signal;
  sigemptyset(&action.sa_mask);
  for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&action.sa_mask, signal_number);
  for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal_number, &action, nullptr);
  // A closed pipe on standard output (| head, a lost SSH session behind | tee) only ends the
  // terminal's copy of the log: the run goes on and writes its files.
  std::signal(SIGPIPE, SIG_IGN);
}

// Set while the battery runs. A generator library that calls exit() then would otherwise end
// the program with status 0 and no report: the exit handler turns that into a failure.
std::atomic<bool> run_in_progress{false};

void on_exit_during_run() {
  if (!run_in_progress.load()) return;
  platform::remove_temporary_files_now();
  static const char text[] =
      "zorvalin-cli: the program was ended during the run (the generator library called exit); "
      "no report was written\n";
  const ssize_t ignored = ::write(STDERR_FILENO, text, sizeof text - 1);
  (void)ignored;
  ::_exit(1);
}

}  // namespace

// _exit and _Exit skip the exit handlers: a generator library calling them during the run would
// end the program with its status (0) and no report. The runner exports its own (see
// cli/CMakeLists.txt), which the dynamic linker gives to the libraries it loads before the C
// library's: during a run it says what happened and turns a status of 0 into 1.
extern "C" [[noreturn]] void _exit(int status) {
  if (run_in_progress.load() && status == 0) {
    platform::remove_temporary_files_now();
    static const char text[] =
        "zorvalin-cli: the program was ended during the run (the generator library called _exit); "
        "no report was written\n";
    const ssize_t ignored = ::write(STDERR_FILENO, text, sizeof text - 1);
    (void)ignored;
    status = 1;
  }
  ::syscall(SYS_exit_group, status);
  __builtin_unreachable();
}

extern "C" [[noreturn]] void _Exit(int status) { _exit(status); }

namespace {

// What testing until failure has found so far.
struct UntilFailProgress {
  cli::StageLimit limit;
  uint32_t n = 0;
  int stages = 0;     // stages judged
  int judged = 0;     // sequences the last judgement covered
  bool failed = false;
  bool climbs = false;   // the limit is the stages before the climb to 1 Mbit (cli/until_fail.h)
};

constexpr const char* kClimbSuffix = "_n1M";   // of the 1 Mbit run's files

int fail(int status, const std::string& text) {
  std::fprintf(stderr, "zorvalin-cli: %s\n", text.c_str());
  return status;
}

// Every output of a run or a merge, named for messages.
std::vector<OutputFile> named_outputs(const fs::path& report, const std::string& pvalues,
                                      const std::string& summary, const std::string& html) {
  std::vector<OutputFile> outputs{{report, "the report"}};
  if (!pvalues.empty()) outputs.push_back({pvalues, "the p-value file"});
  if (!summary.empty()) outputs.push_back({summary, "the summary"});
  if (!html.empty()) outputs.push_back({html, "the HTML report"});
  return outputs;
}

// An output that is a file of the source, or that would join its series, would destroy or
// pollute the data under test; two outputs in one file would destroy each other. Usage errors,
// found before anything is opened for writing.
std::optional<std::string> output_usage_problem(std::span<const OutputFile> outputs,
                                                const std::string& source) {
  if (auto problem = outputs_usage_problem(outputs)) return problem;
  for (const OutputFile& output : outputs)
    if (auto conflict = output_source_conflict(output.path, source, output.what)) return conflict;
  return std::nullopt;
}

// The merge's outputs must not be one of the shard files it reads.
std::optional<std::string> merge_usage_problem(std::span<const OutputFile> outputs,
                                               const std::vector<std::string>& inputs) {
  if (auto problem = outputs_usage_problem(outputs)) return problem;
  for (const OutputFile& output : outputs)
    for (const std::string& input : inputs)
      if (same_output_file(output.path, input))
        return output.what + " \"" + output.path.string() + "\" is the shard file \"" + input + "\"";
  return std::nullopt;
}

// Claims (checks and locks) the outputs for the whole run; the report too when `with_report`
// (a run's report is claimed by the driver, which knows its final name).
std::optional<std::string> claim_outputs(std::span<const OutputFile> outputs, bool with_report,
                                         OutputClaims& claims) {
  for (const OutputFile& output : outputs) {
    if (!with_report && output.what == "the report") continue;
    if (auto problem = claims.claim(output)) return problem;
  }
  return std::nullopt;
}

// The program's own files, which no output may be: its directories' tables, presets, prefs and
// wisdom, the programs beside this one, and the presets file read.
ProgramFiles program_files(const cli::CliOptions& options, const ProgramPaths& paths) {
  return {{paths.program_dir, paths.wisdom_dir, paths.settings_dir, executable_directory()},
          {cli::presets_file(options, paths.program_dir)}};
}

int merge_main(const cli::CliOptions& options, const ProgramPaths& paths) {
  cli::MergeRequest merge{options.merge_inputs,
                          options.report_path.empty() ? paths.report_dir / "_Zorvalin.txt"
                                                      : fs::path(options.report_path),
                          options.summary_path, options.html_path, options.fail_below, paths.program_dir,
                          options.partial, options.quiet};
  const std::vector<OutputFile> outputs =
      named_outputs(merge.report_path, {}, merge.summary_path, merge.html_path);
  if (const auto problem = merge_usage_problem(outputs, merge.inputs)) return fail(kUsage, *problem);
  OutputClaims claims;
  claims.protect(program_files(options, paths));
  if (const auto problem = claim_outputs(outputs, true, claims)) return fail(kRefused, *problem);
  // The shards' views first, each merged as the run's are, when their p-value files are there.
  const std::vector<cli::ViewResult> views = cli::merge_views(
      {merge.inputs, merge.report_path, merge.summary_path, merge.html_path, merge.fail_below, merge.partial,
       merge.quiet});
  merge.views = cli::summary_views(views);
  const int status = cli::merge_command(merge);
  if (!views.empty() && (!merge.quiet || !cli::all_views_passed(views)))
    std::fputs(cli::views_line(views).c_str(), stdout);
  return status == 0 && merge.fail_below && cli::any_view_failed(views) ? kVerdictFail : status;
}

int run_main(int argc, char** argv);

}  // namespace

// Tests that cannot get their memory are left out by the driver; what is left (the tables of a
// huge merge, say) ends here with a message rather than an abort.
int main(int argc, char** argv) {
  try {
    return run_main(argc, argv);
  } catch (const std::bad_alloc&) {
    platform::remove_temporary_files_now();
    return fail(kRefused, "not enough memory; the run is abandoned");
  }
}

namespace {

// --help, --version and --list-tests answer without running anything; none for a run. An
// answer that cannot be written (standard output on a full disk, /dev/full) is a failure.
std::optional<int> answer_without_running(const cli::CliOptions& options, const fs::path& program_dir) {
  std::string answer;
  if (options.help) answer = cli::usage_text();
  else if (options.version) answer = cli::version_text();
  else if (options.list_tests) answer = cli::test_list_text(program_dir);
  else return std::nullopt;
  if (std::fputs(answer.c_str(), stdout) < 0 || std::fflush(stdout) != 0)
    return fail(kRefused, std::string("standard output could not be written: ") + std::strerror(errno));
  return 0;
}

// --resume: reads where the run of the p-value file stopped, checks that it is the run asked
// for, and narrows the run to the sequences it lacks (the file keeps its whole sequences). A
// status when there is nothing to run (the file already whole, or a refusal).
std::optional<int> prepare_resume(cli::CliOptions& options, int requested, cli::AppendedOutputFile& pvalues,
                                  outputs::ResumePoint& point, bool& ended) {
  if (auto problem = outputs::read_resume_point(options.pvalues_path, point))
    return fail(kRefused, "--resume: " + *problem);
  const outputs::RunRecord& run = point.run;
  const uint32_t n = make_run_config(options.tests, options.run).seq_length;
  std::string difference;
  if (run.sequence_length != n) difference = strprintf("n = %u bits, not %u", run.sequence_length, n);
  else if (run.first != options.first || run.requested != requested)
    difference = strprintf("sequences %llu..%llu, not %llu..%llu",
                           static_cast<unsigned long long>(run.first) + 1,
                           static_cast<unsigned long long>(run.first) + run.requested,
                           static_cast<unsigned long long>(options.first) + 1,
                           static_cast<unsigned long long>(options.first) + requested);
  else if (run.shard != options.shard || (options.shard && run.run_sequences != options.run_sequences))
    difference = "another --shard split of another -N";
  else if (run.msb_first != options.run.msb_first || run.selection != options.run.selection)
    difference = "another bit order or bit selection";
  else if (run.digits != options.run.pvalue_digits) difference = "other p-value digits";
  else if (const auto here = fingerprint_source(options.run.input_path);
           run.source_fingerprint && here && *run.source_fingerprint != *here)
    difference = "another source (" + fingerprint_difference(*run.source_fingerprint, *here).value_or("") + ")";
  if (!difference.empty())
    return fail(kRefused, "--resume: \"" + options.pvalues_path + "\" holds another run: " + difference);
  if (options.until_fail && point.end && !point.end->stopped) {
    // Testing until failure that was not stopped ended where it had to: at a failing stage, at
    // its limit or at the end of its source.
    if (!options.quiet)
      std::printf("The p-value file \"%s\" holds a run that ended (%d sequences): nothing to resume\n",
                  options.pvalues_path.c_str(), point.whole);
    ended = true;
    return 0;
  }
  if (point.whole == run.requested) {
    if (!point.end) {
      // Every sequence is there but the end line is not: it is all the file lacks.
      outputs::EndRecord end;
      end.tested = point.whole;
      pvalues.continue_at(static_cast<off_t>(point.offset));
      if (!pvalues.append(outputs::end_line(end)))
        return fail(kRefused, "the p-value file is incomplete: " + pvalues.error());
    }
    if (!options.quiet)
      std::printf("The p-value file \"%s\" holds the whole run (%d sequences): nothing to resume\n",
                  options.pvalues_path.c_str(), point.whole);
    return 0;
  }
  pvalues.continue_at(static_cast<off_t>(point.offset));
  // The rules that depend on N read the whole run's, as the first part of the run did.
  if (!options.run_sequences) options.run_sequences = run.requested;
  options.first += static_cast<uint64_t>(point.whole);
  // Testing until failure keeps its stages of -N sequences; its limit is narrowed instead.
  if (!options.until_fail) options.run.count -= point.whole;
  if (!options.quiet)
    std::printf("Resuming \"%s\": %d whole sequence(s) kept, %s%d to test\n", options.pvalues_path.c_str(),
                point.whole, options.until_fail ? "at most " : "", requested - point.whole);
  return std::nullopt;
}

// The p-value file's first lines: what a merge of the shards needs to know of this one.
std::string pvalue_head(const cli::CliOptions& options, const RunConfig& config, const SlotFlags& enabled,
                        std::string_view log) {
  outputs::RunRecord record;
  record.sequence_length = config.seq_length;
  record.digits = config.pvalue_digits;
  record.source = config.input_path;
  record.msb_first = config.msb_first;
  record.selection = config.selection;
  record.tests = outputs::test_records(config, enabled);
  record.first = options.first;
  record.requested = config.seq_count;
  record.log = std::string(log);
  record.run_sequences = options.run_sequences;
  record.shard = options.shard;
  record.source_fingerprint = fingerprint_source(config.input_path);
  return std::string(outputs::kFileLine) + "\n" + outputs::run_line(record) + outputs::kColumnLine + "\n";
}

StartRequest start_request(const cli::CliOptions& options, const ProgramPaths& paths, ResultTables& tables) {
  StartRequest request;
  request.tests = options.tests;
  request.run = options.run;
  request.enabled = cli::selected_slots(options);
  request.program_dir = paths.program_dir;
  request.report_dir = paths.report_dir;
  request.wisdom_dir = paths.wisdom_dir;
  request.first_sequence = options.first;
  // A shard, and a resumed run, apply the tests' rules that depend on N with the whole run's N.
  if (options.shard || options.resume) request.run_sequences = options.run_sequences.value_or(0);
  if (!options.report_path.empty()) request.report_path = options.report_path;
  request.tables = &tables;
  request.program_files = program_files(options, paths);
  return request;
}

// The bits a file source holds (after --take); none for a generator or standard input.
std::optional<uint64_t> file_source_bits(const cli::CliOptions& options) {
  const std::string& source = options.run.input_path;
  if (source == kStandardInputPath || is_generator_path(source)) return std::nullopt;
  if (const auto files = list_input_files(source))
    return selected_bits_of(options.run.selection, files->total_bytes * 8);
  return std::nullopt;
}

// --until-fail's stages of -N sequences and their limit, from the options.
cli::StagePlan until_fail_plan(const cli::CliOptions& options) {
  const uint32_t n = static_cast<uint32_t>(make_run_config(options.tests, options.run).seq_length);
  std::optional<uint64_t> source_bits = file_source_bits(options);
  if (source_bits) *source_bits -= std::min(*source_bits, options.first * n);   // the bits after --first
  return cli::plan_stages(options.run.count, n, options.max_bits, source_bits,
                          is_generator_path(options.run.input_path));
}

// The bits testing until failure may reach from the stream's start: --max-bits (1 Tbit for a
// generator) after --first, at most a file's size; none for standard input, which cannot climb.
std::optional<uint64_t> until_fail_limit_bits(const cli::CliOptions& options, uint32_t n) {
  if (options.run.input_path == kStandardInputPath) return std::nullopt;
  uint64_t bits = options.first * n + options.max_bits.value_or(cli::kDefaultGeneratorMaxBits);
  if (const std::optional<uint64_t> file = file_source_bits(options)) bits = std::min(bits, *file);
  return bits;
}

// Where the run climbs after its stages at n (cli/until_fail.h), when the limit leaves room for
// its 8N sequences at n and for the climb's first stage.
std::optional<cli::Climb> planned_climb(const cli::CliOptions& options, const cli::StageLimit& limit) {
  const uint32_t n = static_cast<uint32_t>(make_run_config(options.tests, options.run).seq_length);
  const std::optional<uint64_t> limit_bits = until_fail_limit_bits(options, n);
  if (!limit_bits || (options.run.count << (cli::kStagesBeforeClimb - 1)) > limit.sequences) return std::nullopt;
  return cli::climb_of(options.first, options.run.count, n, *limit_bits);
}

// --until-fail: the run asks for its limit's sequences (less those a resumed run tested before)
// and is judged at each stage, which the view reports.
void plan_until_fail(const cli::CliOptions& options, const cli::StageLimit& limit, int earlier,
                     StartRequest& request, cli::TerminalView& view, UntilFailProgress& until_fail) {
  until_fail.limit = limit;
  until_fail.n = static_cast<uint32_t>(make_run_config(options.tests, options.run).seq_length);
  // The stages a resumed run judged before: their numbering goes on.
  for (int stage = options.run.count; stage <= earlier && stage < limit.sequences; stage *= 2) {
    until_fail.stages += 1;
    until_fail.judged = stage;
  }
  request.stage_sequences = options.run.count;
  request.run.count = limit.sequences - earlier;
  view.on_stage([&until_fail, &options, &view](int sequences, const ResultTables& stage) {
    const outputs::Assessment a = outputs::assess(stage.finals, outputs::thresholds_for(options.fail_below));
    until_fail.stages += 1;
    until_fail.judged = sequences;
    until_fail.failed = a.grade == outputs::Grade::fail;
    if (!options.quiet) view.print(cli::stage_line(until_fail.stages, sequences, until_fail.n, a));
    return until_fail.failed;
  });
}

// The p-value file's end line: it marks the file complete and records what a merge needs.
outputs::EndRecord end_record(const StartRequest& request, const outputs::ResumePoint& resumed) {
  outputs::EndRecord end;
  end.tested = request.sequences_tested;   // the earlier sequences included
  end.stopped = request.stopped;
  end.cpu_seconds = request.cpu_seconds;
  end.generation_seconds = request.generation_seconds;
  end.testing_seconds = request.testing_seconds;
  end.running_seconds = request.running_seconds;
  end.threads = platform::hardware_threads();
  end.total_bytes = request.source.total_bytes;
  end.generator_name = request.source.generator_name;
  end.generator_description = request.source.generator_description;
  end.skipped = request.skipped;
  if (resumed.end)   // a stopped run's times are known and add up; a killed run's are lost
    for (int slot = 0; slot < kSlotCount; ++slot) end.cpu_seconds[slot] += resumed.end->cpu_seconds[slot];
  return end;
}

// What a finished run writes besides the report and the HTML page (the summary, the p-value
// file's end line), saying so unless quiet; the refusal's status when one could not be written.
std::optional<int> write_run_outputs(const cli::CliOptions& options, const StartRequest& request,
                                     const ResultTables& tables, const outputs::Assessment& assessment,
                                     const std::string& started, cli::AppendedOutputFile& pvalues,
                                     const cli::TerminalView& view, const outputs::ResumePoint& resumed,
                                     const std::vector<outputs::SummaryView>& views) {
  if (!options.summary_path.empty()) {
    const outputs::SummaryInput summary{outputs::summary_run_of(request), &tables, started,
                                        local_time_text("%Y-%m-%dT%H:%M:%S"), options.fail_below,
                                        &assessment, views};
    const std::string error = replace_file(options.summary_path, outputs::summary_json(summary));
    if (!error.empty()) return fail(kRefused, "the summary could not be written: " + error);
    if (!options.quiet) std::printf("Summary written to %s\n", options.summary_path.c_str());
  }
  if (view.pvalue_error().empty() && pvalues.started() &&
      !pvalues.append(outputs::end_line(end_record(request, resumed))))
    return fail(kRefused, "the p-value file is incomplete: " + pvalues.error());
  if (!view.pvalue_error().empty()) return fail(kRefused, "the p-value file is incomplete");
  if (!options.pvalues_path.empty() && !options.quiet)
    std::printf("P-values written to %s\n", options.pvalues_path.c_str());
  if (request.report_error) return kRefused;
  if (!options.quiet) std::printf("Report written to %s\n", request.report_written.c_str());
  return std::nullopt;
}

// --html; the refusal's status when it could not be written.
std::optional<int> write_html_report(const cli::CliOptions& options, const StartRequest& request,
                                     const ResultTables& tables, const outputs::Assessment& assessment,
                                     const outputs::RunFacts& facts, const std::string& started,
                                     const std::vector<outputs::SummaryView>& views) {
  if (options.html_path.empty()) return std::nullopt;
  const outputs::SummaryRun run = outputs::summary_run_of(request);
  const outputs::HtmlInput html{&run, &tables, &assessment, facts, started,
                                local_time_text("%Y-%m-%dT%H:%M:%S"), views};
  const std::string error = replace_file(options.html_path, outputs::html_report(html));
  if (!error.empty()) return fail(kRefused, "the HTML report could not be written: " + error);
  if (!options.quiet) std::printf("HTML report written to %s\n", options.html_path.c_str());
  return std::nullopt;
}

// Whether the run goes on at 1 Mbit: its stages at n passed up to the climb.
bool climbs_on(const StartRequest& request, const UntilFailProgress& until_fail) {
  return until_fail.climbs && !until_fail.failed && !request.stopped && until_fail.judged == until_fail.limit.sequences;
}

// --until-fail's last lines: the stage of what input that ended inside a stage left, and the
// bits to failure or to the limit.
void report_until_fail(const cli::CliOptions& options, const StartRequest& request,
                       const outputs::Assessment& assessment, UntilFailProgress& until_fail) {
  if (!until_fail.failed && request.sequences_tested > until_fail.judged) {
    until_fail.stages += 1;
    until_fail.judged = request.sequences_tested;
    until_fail.failed = assessment.grade == outputs::Grade::fail;
    if (!options.quiet)
      std::fputs(cli::stage_line(until_fail.stages, until_fail.judged, until_fail.n, assessment).c_str(), stdout);
    if (!until_fail.failed) until_fail.limit.reason = "the end of standard input";
  }
  if (request.stopped && !until_fail.failed) until_fail.limit.reason = "stopped on request";
  if (climbs_on(request, until_fail)) {
    std::printf("No failure up to %s (%d sequences of %s): the same stream goes on at 1 Mbit\n",
                outputs::bits_text(static_cast<uint64_t>(until_fail.judged) * until_fail.n).c_str(),
                until_fail.judged, outputs::bits_text(until_fail.n).c_str());
    return;
  }
  std::fputs((until_fail.failed ? cli::failure_line(until_fail.stages, until_fail.judged, until_fail.n)
                                : cli::no_failure_line(until_fail.judged, until_fail.n, until_fail.limit.reason))
                 .c_str(),
             stdout);
}

// The climb's run (cli/until_fail.h): this program at 1 Mbit from the run's start, with the
// run's options and tests and files of its own (_n1M), testing until failure up to the run's
// limit. It shows its own log, stages and verdict; then a line gives the bits of both.
struct ClimbOutcome {
  int status = 0;
  std::optional<outputs::Grade> grade;
};
ClimbOutcome climb_to_long_sequences(const std::vector<std::string>& args, const cli::CliOptions& options,
                                     const fs::path& report, const cli::Climb& climb, int tested_before) {
  const uint32_t n = static_cast<uint32_t>(make_run_config(options.tests, options.run).seq_length);
  const uint64_t start = climb.first * cli::kClimbLength;
  const uint64_t limit = *until_fail_limit_bits(options, n);   // from the stream's start
  std::vector<std::string> child;
  for (const std::string& arg : args)
    if (arg != "--views" && arg != "--no-views" && arg != "--resume") child.push_back(arg);
  const fs::path child_report = cli::suffixed_path(report, kClimbSuffix);
  const fs::path summary = cli::suffixed_summary_path(options.summary_path, child_report, kClimbSuffix);
  child.insert(child.end(), {"--no-views", "-n", "1M", "-N", std::to_string(climb.first_stage), "--first",
                             std::to_string(climb.first), "--max-bits", std::to_string(limit - start), "-o",
                             child_report.string(), "--summary", summary.string()});
  if (!options.pvalues_path.empty()) {
    const fs::path pvalues = cli::suffixed_path(options.pvalues_path, kClimbSuffix);
    child.insert(child.end(), {"--pvalues", pvalues.string()});
    std::error_code ignored;
    if (options.resume && fs::exists(pvalues, ignored)) child.push_back("--resume");
  }
  if (!options.html_path.empty())
    child.insert(child.end(), {"--html", cli::suffixed_path(options.html_path, kClimbSuffix).string()});
  if (!options.quiet)
    std::printf("== The same stream again in 1 Mbit sequences, from sequence %llu of 1 Mbit ==\n",
                static_cast<unsigned long long>(climb.first) + 1);
  std::fflush(stdout);
  std::string error;
  const int status = platform::run_and_wait(platform::own_executable(), child, error);
  if (status < 0) std::fprintf(stderr, "zorvalin-cli: the 1 Mbit run could not start: %s\n", error.c_str());
  const cli::SummaryFacts facts = cli::summary_facts(summary);
  const std::optional<outputs::Grade> grade = facts.grade;
  if (const std::optional<int> tested = facts.sequences_tested) {
    // Both runs read the stream from the run's start: the bits reached are the larger run's.
    const uint64_t at_n = static_cast<uint64_t>(tested_before) * n;
    const uint64_t at_climb = static_cast<uint64_t>(*tested) * cli::kClimbLength;
    std::printf("%s %s in all (%s at %s, %s at 1 Mbit)\n",
                grade == outputs::Grade::fail ? "Bits to failure:" : "No failure up to",
                outputs::bits_text(std::max(at_n, at_climb)).c_str(), outputs::bits_text(at_n).c_str(),
                outputs::bits_text(n).c_str(), outputs::bits_text(at_climb).c_str());
  }
  return {status, grade};
}

// The run's status after its climb: the climb's run's (3 when it failed under --fail-below, 5
// when it was stopped, 1 when it could not run).
int climb_status(const cli::CliOptions& options, const ClimbOutcome& climbed) {
  if (climbed.status < 0) return kRefused;
  if (options.fail_below && climbed.grade == outputs::Grade::fail) return kVerdictFail;
  return climbed.status;
}

outputs::RunFacts run_facts(const StartRequest& request) {
  outputs::RunFacts facts;
  facts.tests = static_cast<int>(std::count(request.tests_run.begin(), request.tests_run.end(), true));
  facts.sequences = request.sequences_tested;
  facts.sequence_length = request.config_used.seq_length;
  facts.selection = selection_text(request.config_used.selection);
  return facts;
}

// The report of --resolve's rounds: the run's report name with "_resolve" before its extension.
fs::path resolve_report_path(const fs::path& report) {
  return report.parent_path() / (report.stem().string() + "_resolve" + report.extension().string());
}

// --resolve after a suspicious run: rounds of fresh sequences (cli/resolve.h), each a quiet run of
// the tests still open from the sequence after the last one tested; prints each value's outcome
// and the resolved grade.
outputs::Grade resolve_suspicious(const cli::CliOptions& options, const ProgramPaths& paths,
                                  const StartRequest& run, const outputs::Assessment& assessment) {
  const std::vector<cli::ResolveSubject> subjects = cli::suspicious_subjects(assessment);
  std::vector<cli::ResolveOutcome> outcomes(subjects.size());
  const std::vector<int> rounds = cli::resolve_rounds(options.run.count);
  if (!options.quiet)
    std::printf("Resolving %zu suspicious value%s on fresh sequences (rounds of %d, %d and %d, each judged "
                "on its own):\n",
                subjects.size(), subjects.size() == 1 ? "" : "s", rounds[0], rounds[1], rounds[2]);
  std::fflush(stdout);
  uint64_t next = options.first + static_cast<uint64_t>(run.sequences_tested);
  int fresh = 0;
  std::string stop;
  const fs::path report = resolve_report_path(run.report_written);
  for (const int count : rounds) {
    if (cli::all_settled(outcomes)) break;
    cli::CliOptions round = options;
    round.only = cli::round_slots(subjects, outcomes, run.tests_run);
    round.first = next;
    round.run.count = count;
    round.report_path = report.string();
    ResultTables tables;
    StartRequest request = start_request(round, paths, tables);
    RunState state;
    cli::TerminalView view(state, stdout, stderr, false);
    view.set_quiet();
    run_in_progress = true;
    const int status = start_run(request, view, state);
    run_in_progress = false;
    if (status != 0 || request.sequences_tested == 0) {
      stop = request.input_problem.empty() ? "a round could not run (see " + report.string() + ")"
                                           : request.input_problem;
      break;
    }
    cli::judge_round(subjects, tables.finals, request.sequences_tested,
                     outputs::thresholds_for(options.fail_below), outcomes);
    next += static_cast<uint64_t>(request.sequences_tested);
    fresh += request.sequences_tested;
    if (request.stopped) {
      stop = "stopped on request";
      break;
    }
    if (!request.input_problem.empty()) {
      stop = request.input_problem;
      break;
    }
  }
  const std::string text = cli::resolve_text(subjects, outcomes, fresh, stop);
  std::fputs(options.quiet ? text.substr(text.rfind("Resolved:")).c_str() : text.c_str(), stdout);
  if (fresh > 0 && !options.quiet) std::printf("The last round's report: %s\n", report.c_str());
  return cli::resolved_grade(outcomes);
}

// One view's run before the stream's: its count from the whole run's, its files named after
// the run's.
cli::ViewResult test_view(const std::vector<std::string>& args, const cli::CliOptions& options,
                          const fs::path& report, const cli::View& view) {
  const uint64_t n = make_run_config(options.tests, options.run).seq_length;
  // A shard's views are the same shard of the whole run's views.
  const int count =
      cli::view_count(view, n, options.run_sequences.value_or(options.run.count), file_source_bits(options));
  cli::ViewResult result{&view};
  if (count == 0) {
    result.not_tested = "the source holds less than one " + outputs::bits_text(cli::view_length(view, n)) +
                        " sequence of it";
    return result;
  }
  if (view.linear_complexity && options.shard && options.shard->first != 0) {
    result.not_tested = "tested whole by shard 0";
    return result;
  }
  cli::ViewOutputs outputs;
  outputs.report = cli::view_path(report, view);
  outputs.summary = cli::suffixed_summary_path(options.summary_path, outputs.report, view.suffix);
  if (!options.pvalues_path.empty()) outputs.pvalues = cli::view_path(options.pvalues_path, view).string();
  if (!options.html_path.empty()) outputs.html = cli::view_path(options.html_path, view).string();
  // A resumed run resumes its views' runs that wrote their p-value files; the others run afresh.
  std::error_code ignored;
  outputs.resume = options.resume && fs::exists(outputs.pvalues, ignored);
  if (!options.quiet)
    std::printf("View %s of each 32-bit word (--take %s), %d sequence%s of %s:\n", view.name, view.take, count,
                count == 1 ? "" : "s", outputs::bits_text(cli::view_length(view, n)).c_str());
  // The view's run is quiet: its verdict line comes back here and is shown indented, under the
  // view's name, so that the run's own verdict is the one that starts a line.
  return cli::run_view(view, cli::view_arguments(args, view, n, count, outputs), outputs.report, outputs.summary,
                       outputs.html, options.quiet);
}

int run_main(int argc, char** argv) {
  // A file-size limit (ulimit -f) makes a write fail with EFBIG, which every output handles
  // (cut back to whole rows, a message, status 1), instead of killing the program mid-row.
  std::signal(SIGXFSZ, SIG_IGN);
  const std::vector<std::string> args(argv + 1, argv + argc);
  const cli::ParseResult parsed = cli::parse_command_line(args, platform::hardware_threads());
  if (!parsed.options) {
    // One line: what was wrong; the whole text is one --help away.
    std::fprintf(stderr, "zorvalin-cli: %s (see zorvalin-cli --help)\n", parsed.error.c_str());
    return kUsage;
  }
  cli::CliOptions options = *parsed.options;
  const ProgramPaths paths = program_paths(
      options.program_dir.empty() ? std::nullopt : std::optional<fs::path>(options.program_dir),
      executable_directory());
  if (const std::optional<int> answered = answer_without_running(options, paths.program_dir)) return *answered;
  if (options.merge) return merge_main(options, paths);
  if (const std::string error = cli::apply_preset(options, paths.program_dir); !error.empty())
    return fail(kUsage, error);

  const fs::path report =
      options.report_path.empty() ? paths.report_dir / "_Zorvalin.txt" : fs::path(options.report_path);
  if (options.run.input_path == kStandardInputPath && isatty(STDIN_FILENO))
    return fail(kUsage, "-s - reads standard input, which is a terminal here: nothing to read (pipe the "
                        "bits in, e.g. mygen | zorvalin-cli -s - -n 1M, or redirect a file)");
  const std::vector<OutputFile> outputs =
      named_outputs(report, options.pvalues_path, options.summary_path, options.html_path);
  if (const auto problem = output_usage_problem(outputs, options.run.input_path))
    return fail(kUsage, *problem);
  OutputClaims claims;
  claims.protect(program_files(options, paths));
  if (const auto problem = claim_outputs(outputs, false, claims)) return fail(kRefused, *problem);
  cli::AppendedOutputFile pvalues;
  pvalues.set_path(options.pvalues_path, &claims);

  // --views: the views first, each by a run of its own; testing until failure ends at a view that
  // fails, as at a failing stage (a view is judged once, over the first stage's bytes).
  std::vector<cli::ViewResult> views;
  if (options.views && options.shard) {
    const uint64_t n = make_run_config(options.tests, options.run).seq_length;
    options.views_off =
        cli::views_unsplittable(n, *options.run_sequences, options.shard->second, file_source_bits(options));
    options.views = options.views_off.empty();
  }
  if (options.views) {
    // The views' files are named after the report: a report that could not be written (a
    // program file, another run's) is refused before any view runs.
    {
      OutputClaims probe;
      probe.protect(program_files(options, paths));
      if (const auto problem = probe.claim({report, "the report"})) return fail(kRefused, *problem);
    }
    install_signal_handlers();
    for (const cli::View& v : cli::default_views()) {
      views.push_back(test_view(args, options, report, v));
      if (stop_signals > 0) return kStopped;
      // A view's run refused for the source or the outputs: the stream's run would be too.
      if (const cli::ViewResult& last = views.back(); !last.grade && (last.status == kRefused || last.status == kUsage))
        return last.status;
      if (options.until_fail && cli::any_view_failed(views)) {
        std::fputs(cli::views_line(views).c_str(), stdout);
        std::printf("The run ends at the failing view: the stream itself was not tested.\n");
        return options.fail_below ? kVerdictFail : 0;
      }
    }
    if (!options.quiet) std::printf("== The stream as it comes ==\n");
    std::fflush(stdout);
  }

  RunState state;
  cli::TerminalView view(state, stdout, stderr, isatty(STDERR_FILENO) != 0);
  if (options.quiet) view.set_quiet();
  std::optional<cli::StageLimit> stage_limit;
  std::optional<cli::Climb> climb;   // testing until failure below 1 Mbit climbs to it
  if (options.until_fail) {
    const cli::StagePlan plan = until_fail_plan(options);
    if (!plan.limit) return fail(kUsage, plan.error);
    stage_limit = plan.limit;
    climb = planned_climb(options, *stage_limit);
    if (climb) *stage_limit = {options.run.count << (cli::kStagesBeforeClimb - 1), "the climb to 1 Mbit"};
    // The run's N is its limit (-N is the first stage), as its p-value file records it.
    options.run_sequences = stage_limit->sequences;
  }
  outputs::ResumePoint resumed;
  if (options.resume) {
    bool ended = false;
    if (const std::optional<int> status = prepare_resume(
            options, stage_limit ? stage_limit->sequences : options.run.count, pvalues, resumed, ended)) {
      // Stages at n that ended at the climb go on with the climb's run, resumed where it stopped.
      std::error_code ignored;
      if (ended && climb && resumed.whole == stage_limit->sequences &&
          fs::exists(cli::suffixed_path(options.pvalues_path, kClimbSuffix), ignored))
        return climb_status(options, climb_to_long_sequences(args, options, report, *climb, resumed.whole));
      return *status;
    }
  }
  if (pvalues.has_path()) {
    view.write_pvalues_to(&pvalues);
    view.set_pvalue_head([&options, &resumed, &pvalues](const RunConfig& config, const SlotFlags& enabled,
                                                        std::string_view log) {
      if (!options.resume) return pvalue_head(options, config, enabled, log);
      // A resumed file keeps its head; the tests and parameters must be those it records.
      if (outputs::test_records(config, enabled) != resumed.run.tests)
        pvalues.refuse("--resume: the tests or their parameters are not those of the run in \"" +
                       options.pvalues_path + "\"");
      return std::string();
    });
  }
  ResultTables tables;
  StartRequest request = start_request(options, paths, tables);
  // A resumed run's earlier sequences come first in its summary, stages and report.
  if (resumed.whole > 0) request.earlier_values = &resumed.values;
  UntilFailProgress until_fail;
  if (stage_limit) plan_until_fail(options, *stage_limit, resumed.whole, request, view, until_fail);
  until_fail.climbs = climb.has_value();

  install_signal_handlers();
  std::atexit(on_exit_during_run);
  const std::string started = local_time_text("%Y-%m-%dT%H:%M:%S");
  run_in_progress = true;
  const int status = start_run(request, view, state);
  run_in_progress = false;
  view.finish_progress();

  if (status != 0) return status;
  if (request.sequences_tested == 0)
    return fail(kRefused, "no sequence was tested: " +
                              (request.input_problem.empty() ? std::string("see the log above")
                                                             : request.input_problem) +
                              "; no output was written");
  const outputs::Assessment assessment =
      outputs::assess(tables.finals, outputs::thresholds_for(options.fail_below));
  if (const std::optional<int> refused =
          write_run_outputs(options, request, tables, assessment, started, pvalues, view, resumed,
                            cli::summary_views(views)))
    return *refused;
  // A source that ran out before N sequences gives a run that is not the one asked for: a
  // status of its own, so that a script cannot take it for a complete run.
  // Standard input that ends is the natural end of testing until failure.
  const bool ran_short = !request.input_problem.empty() &&
                         !(options.until_fail && options.run.input_path == kStandardInputPath);
  if (ran_short) {
    std::fflush(stdout);
    std::fprintf(stderr, "zorvalin-cli: only %d of the %d sequences asked were tested: %s\n",
                 request.sequences_tested, request.earlier_sequences() + request.run.count,
                 request.input_problem.c_str());
  }
  const int completed = ran_short ? kShortSource : 0;
  const outputs::RunFacts facts = run_facts(request);
  if (const std::optional<int> refused = write_html_report(options, request, tables, assessment, facts, started,
                                                                     cli::summary_views(views)))
    return *refused;
  cli::print_verdict(assessment, facts, request.report_written.string(), options.quiet);
  if (options.until_fail) report_until_fail(options, request, assessment, until_fail);
  if (options.fail_below && !options.quiet)
    std::fputs(outputs::verdict_line(assessment.worst, *options.fail_below).c_str(), stdout);
  // A resolved failure is a failure of the source; a resolved pass leaves the run as it was.
  const bool resolved_fail = options.resolve && !request.stopped &&
                             assessment.grade == outputs::Grade::suspicious &&
                             resolve_suspicious(options, paths, request, assessment) == outputs::Grade::fail;
  std::optional<ClimbOutcome> climbed;
  if (options.until_fail && climbs_on(request, until_fail))
    climbed = climb_to_long_sequences(args, options, report, *climb, until_fail.judged);
  // Quiet, the views' line comes only when one of them did not pass.
  if (!views.empty() && (!options.quiet || !cli::all_views_passed(views))) std::fputs(cli::views_line(views).c_str(), stdout);
  else if (!options.views_off.empty() && !options.quiet)
    std::printf("Views: not tested: %s (--no-views says so quietly)\n", options.views_off.c_str());
  // A verdict without its panel is not a whole answer; a run stopped by a signal did not test
  // what was asked (batch systems and job runners must see that it did not finish).
  if (!assessment.panel_missing.empty()) return kRefused;
  if (request.stopped) return kStopped;
  if (climbed) {
    const int status = climb_status(options, *climbed);
    if (status != 0 || !options.fail_below || !cli::any_view_failed(views)) return status;
  }
  if (options.fail_below && (assessment.worst.failed || resolved_fail || cli::any_view_failed(views))) return kVerdictFail;
  return completed;
}

}  // namespace
