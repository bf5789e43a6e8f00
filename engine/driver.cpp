#include "engine/driver.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "battery/battery_table.h"
#include "core/display_text.h"
#include "core/current_sequence.h"
#include "core/result_list.h"
#include "core/test_thread.h"
#include "engine/fft_setup.h"
#include "engine/format.h"
#include "engine/generator_report.h"
#include "engine/length_rules.h"
#include "engine/output_paths.h"
#include "engine/report.h"
#include "engine/run_ending.h"
#include "engine/summary.h"
#include "engine/summary_pace.h"
#include "engine/validation.h"
#include "platform/auto_reset_event.h"
#include "platform/thread_clock.h"
#include "sources/bit_file_reader.h"
#include "sources/bit_selection.h"
#include "sources/generator_library.h"
#include "stats/tail_functions.h"
#include "stats/uniformity_panel.h"

namespace zorvalin {
namespace {

using platform::AutoResetEvent;
using platform::WaitStatus;
constexpr std::chrono::milliseconds kWaitSlice{100};
constexpr const char* kCaption = "Zorvalin_MT";
// The shortest time between two updates of the running summary, in seconds.
constexpr double kSummaryInterval = 0.25;
// --take reads the source in chunks of this many words (32 KiB of 64-bit words).
constexpr uint64_t kRawChunkWords = 4096;
// A sequence that takes longer than this to fill and test shows its own progress, this often.
constexpr double kSequenceProgressAfter = 2.0;
constexpr double kSequenceProgressEvery = 1.0;

// Every log line of a run goes to the view and into a copy that the report ends with; test
// threads log through it too.
class RunLog : public MessageSink {
 public:
  explicit RunLog(RunView& view) : view_(view) {}
  void append(std::string_view text) override {
    {
      std::lock_guard lock(mutex_);
      text_.append(text);
    }
    view_.append(text);
  }
  std::string text() const {
    std::lock_guard lock(mutex_);
    return text_;
  }

 private:
  RunView& view_;
  mutable std::mutex mutex_;
  std::string text_;
};

// One run from entry to return. Every resource it makes (events, threads, test objects, the
// sequence buffer) is owned here and released on every exit path by the destructor.
class Run {
 public:
  Run(RunRequest& request, RunView& view, RunState& state)
      : config_(request.config),
        enabled_(request.enabled),
        display_order_(request.display_order),
        program_dir_(request.program_dir),
        battery_(*request.battery),
        generator_(request.generator),
        view_(view),
        state_(state),
        request_(request),
        tables_(request.tables ? *request.tables : own_tables_),
        format_(request.config.pvalue_digits),
        summary_(tables_, format_),
        log_(view),
        reader_(log_) {
    ProgramFiles protected_files = request.program_files;
    protected_files.directories.push_back(request.program_dir);
    if (!request.wisdom_dir.empty()) protected_files.directories.push_back(request.wisdom_dir);
    report_claims_.protect(std::move(protected_files));
  }
  ~Run() { stop_threads(); }

  int execute();

 private:
  enum class Step { go_on, refused, abandoned };

  bool resolve_source();
  bool resolve_standard_input();
  std::filesystem::path planned_report_path() const;
  bool check_report_path();
  std::optional<std::string> chosen_report_problem(const std::filesystem::path& path);
  std::optional<std::filesystem::path> report_path_at_end();
  void validate_and_construct();
  std::filesystem::path report_dir() const {
    return request_.report_dir.empty() ? program_dir_ : request_.report_dir;
  }
  void announce_short_source();
  void report_skipped_tests();
  const char* name_of(int slot) const {
    return battery_[slot].name ? battery_[slot].name : battery_table()[slot].name;
  }
  void start_spectral_threads();
  bool start_testing();
  void take_earlier_values();
  bool skip_to_first();
  Step test_sequence();
  bool fill_sequence();
  ReadResult fill_selected();
  Step dispatch_tests();
  Step collect_remaining();
  void collect_results();
  bool keeps_its_labels(int slot);
  void update_cpu_times();
  void sort_dispatch_order();
  void summarise_if_due();
  bool stage_ends(int sequences) const;
  bool judge_stage();
  void show_progress();
  void show_sequence_progress(double filled = 1);
  void send_sequence_progress(double filled, double now);
  void end_testing();
  void log_cpu_table();
  void log_closing_lines();
  void write_report();
  void write_statistical_tests();
  int abandon();
  void stop_threads();

  void refuse(const std::string& text) { view_.message_box(kCaption, text, MessageIcon::error); }
  void log(const std::string& text) { log_.append(text); }
  double running_seconds() const { return platform::monotonic_seconds() - run_start_; }
  TESTthd* test(int slot) { return tests_[slot].get(); }
  // Every wait of the driver comes here at least every 100 ms.
  void pump_events() {
    view_.process_pending_events();
    show_sequence_progress();
  }
  void mark_collected(int slot) {
    test(slot)->command = command::idle;
    --running_;
    ++tests_done_;
  }

  RunConfig& config_;
  SlotFlags& enabled_;
  const SlotOrder& display_order_;
  std::filesystem::path program_dir_;
  const std::array<TestDescriptor, kSlotCount>& battery_;
  const GeneratorLibrary* generator_;
  RunView& view_;
  RunState& state_;
  RunRequest& request_;
  ResultTables own_tables_;
  ResultTables& tables_;
  PvalueFormat format_;
  RunSummary summary_;
  RunLog log_;
  OutputClaims report_claims_;   // the report's path (and a generator's choice) for the run
  SummaryPace summary_pace_{kSummaryInterval};

  BitFileReader reader_;
  BitSelector selector_;      // --take: the kept bits of each source word
  CurrentSequence raw_;       // --take: a chunk of source words
  LogFactorials log_factorials_;
  CurrentSequence sequence_;
  std::array<std::unique_ptr<TESTthd>, kSlotCount> tests_;
  std::array<ResultList, kSlotCount> results_;
  std::array<std::vector<std::string>, kSlotCount> run_labels_;   // each test's, from sequence 1
  std::array<int, kSlotCount> label_errors_{};   // sequences whose labels differed from those
  std::unique_ptr<std::array<AutoResetEvent, kSlotCount>> start_events_;
  std::unique_ptr<std::array<AutoResetEvent, kSlotCount>> done_events_;
  std::array<bool, kSlotCount> thread_started_{};
  std::array<double, kSlotCount> cpu_seconds_{};
  SlotOrder dispatch_order_{};

  double run_start_ = 0;            // T0
  double loop_start_ = 0;           // loop reference time: the testing phase starts here
  double progress_start_ = 0;       // the progress estimate's reference: the end of sequence 1
  double first_sequence_seconds_ = 0;
  double testing_end_ = 0;
  uint64_t total_bytes_ = 0;
  double generation_seconds_ = 0;
  int requested_count_ = 0;
  int earlier_ = 0;                 // a resumed run's sequences tested before, which come first
  int current_ = 1;                 // 1-based number of the sequence under test
  int running_ = 0;                 // tests holding command = 1
  int tests_done_ = 0;              // tests collected for the current sequence
  std::optional<double> sequence_start_;   // when the sequence under way began to be filled
  std::optional<double> sequence_progress_shown_;   // when it was last shown, for this sequence
  int length_errors_ = 0;
  bool reported_misaligned_ = false;
  SlotFlags asked_{};                 // the tests enabled for the run, before its checks
  RunConfig asked_config_;            // the configuration before the checks narrowed it
  bool stopped_ = false;            // a stop request was honoured
};

int Run::execute() {
  state_.set(RunState::idle);
  run_start_ = platform::monotonic_seconds();
  reader_.reset();
  log_factorials_.release();
  for (int slot = 0; slot < kSlotCount; ++slot) dispatch_order_[slot] = slot;

  if (config_.low_priority && !platform::set_idle_priority()) log("\n\tPriority not changed\n");
  if (!resolve_source() || !check_report_path()) return 1;
  for (int slot = 0; slot < kSlotCount; ++slot) asked_[slot] = enabled_[slot] && battery_[slot].factory;
  asked_config_ = config_;
  validate_and_construct();
  if (!start_testing()) return abandon();
  if (!skip_to_first()) return abandon();
  view_.testing_started(config_, enabled_, log_.text());

  while (current_ <= config_.seq_count) {
    const Step step = test_sequence();
    if (step == Step::abandoned) return abandon();
    if (step == Step::refused) break;   // the input ran short; N already lowered
  }
  end_testing();
  summary_.summarise_final(earlier_ + config_.seq_count);
  write_statistical_tests();
  view_.tables_updated(tables_);
  if (config_.seq_count > 0) log_cpu_table();   // nothing tested: no table of zeros
  log_closing_lines();
  write_report();
  tests_ = {};
  sequence_.release();
  log_factorials_.release();
  view_.set_status(2, "DONE.");
  if (config_.seq_count == 0) {
    // Nothing was tested: say so where the user looks, and show why.
    view_.set_status(RunView::kStatusFields - 1, "No sequence tested: see the Messages page.");
    view_.show_page(ViewPage::messages);
  }
  state_.set(RunState::idle);
  return 0;
}

// File mode: list the input files and derive n from their size when it is 0. Generator mode
// needs a length.
bool Run::resolve_source() {
  if (generator_) {
    if (config_.seq_length != 0) return true;
    refuse("\n\t!! ERROR !!\n\nSequence length = 0 is only allowed when an input file is specified.");
    return false;
  }
  reader_.set_msb_first(config_.msb_first);
  if (config_.input_path == kStandardInputPath) return resolve_standard_input();
  std::error_code error;
  if (std::filesystem::is_directory(config_.input_path, error)) {
    refuse(strprintf("\n\t!! ERROR !!\n\n\"%s\" is a directory.\nName a file in it, or a series of "
                     "its files with a pattern such as \"%s/*.bin\".",
                     config_.input_path.c_str(), config_.input_path.c_str()));
    return false;
  }
  std::optional<InputFileList> files = list_input_files(config_.input_path);
  if (!files) {
    // A device or a FIFO named as such exists, but is no file of bits to cut into sequences.
    if (std::filesystem::exists(config_.input_path, error))
      refuse(strprintf("\n\t!! ERROR !!\n\n\"%s\" is not a regular file (a device, a FIFO or a "
                       "socket).\nA generator's output is read through standard input (-s -) or "
                       "a generator library.",
                       config_.input_path.c_str()));
    else
      refuse(strprintf("\n\t!! ERROR !!\n\nNo matching file for:\n%s\n", config_.input_path.c_str()));
    return false;
  }
  // The first file is opened at once: a run that cannot read it says why before it starts.
  const std::string first_file = files->directory + files->names.front();
  if (const auto reason = unreadable_reason(first_file)) {
    refuse(strprintf("\n\t!! ERROR !!\n\nThe file \"%s\" cannot be read:\n%s.",
                     first_file.c_str(), reason->c_str()));
    return false;
  }
  if (files->count() == 1)
    log(strprintf("File: %s\n", config_.input_path.c_str()));
  else
    log(strprintf("Files: %s (%d files)\n", config_.input_path.c_str(),
                  static_cast<int>(files->count())));
  if (config_.seq_length == 0) {
    const uint64_t derived =
        derive_sequence_length(files->total_bytes, static_cast<uint64_t>(config_.seq_count));
    if (derived > UINT32_MAX) {
      refuse(strprintf("\n\t!! ERROR !!\n\nThe derived sequence length (%llu bits) is above the "
                       "largest supported length of 4294967295 bits.\nSet \"Seq. len.\" or test "
                       "more sequences.",
                       static_cast<unsigned long long>(derived)));
      return false;
    }
    config_.seq_length = static_cast<uint32_t>(derived);
  }
  if (config_.seq_length == 0) {
    refuse("\n\t!! ERROR !!\n\nThe input files hold less than one byte per sequence: the "
           "sequence length would be 0.");
    return false;
  }
  total_bytes_ = files->total_bytes;
  reader_.reset(std::move(*files));
  return true;
}

// Standard input is one stream of unknown size: n must be given.
bool Run::resolve_standard_input() {
  if (config_.seq_length == 0) {
    refuse("\n\t!! ERROR !!\n\nSequence length = 0 is only allowed when an input file is specified.");
    return false;
  }
  log(strprintf("Input: %s\n", kStandardInputName));
  reader_.reset(standard_input_list());
  return true;
}

// The report's path as known before the run: the one asked for, else the default name in the
// program directory (a generator library may choose another name there at the end).
std::filesystem::path Run::planned_report_path() const {
  return request_.report_path ? *request_.report_path : report_dir() / "_Zorvalin.txt";
}

// Before anything is tested: the report must not replace a file of the source, and it must be
// writable where it goes. A name known now is claimed for the whole run; a generator library
// may still choose another at the end (report_path_at_end).
bool Run::check_report_path() {
  const std::filesystem::path path = planned_report_path();
  if (const auto conflict = output_source_conflict(path, config_.input_path, "The report")) {
    refuse("\n\t!! ERROR !!\n\n" + *conflict + ".\nChoose another report path or another source.");
    return false;
  }
  const bool name_known = request_.report_path || !generator_;
  std::optional<std::string> problem;
  if (name_known)
    problem = report_claims_.claim({path, "The report"});
  else if (const auto unwritable = replaced_output_problem(path))
    problem = strprintf("The report cannot be written to \"%s\": %s", path.c_str(), unwritable->c_str());
  if (problem) {
    refuse("\n\t!! ERROR !!\n\n" + *problem + ".");
    return false;
  }
  return true;
}

// Why the report must not go to `path`, a name chosen by the generator library in the program
// directory: it is a file of the source, an existing file that is not one of our reports (a data
// table, presets.ini, a library, the executable), or it cannot be written or claimed.
std::optional<std::string> Run::chosen_report_problem(const std::filesystem::path& path) {
  if (const auto conflict = output_source_conflict(path, config_.input_path, "it")) return *conflict;
  std::error_code error;
  if (std::filesystem::exists(path, error) && !looks_like_report(path))
    return "an existing file of that name is not a report";
  return report_claims_.claim({path, "the report"});
}

// The report's path at the end of the run: the planned one, or the name the generator library
// chooses when it is fit to be written; a refused name is logged and the default name serves.
std::optional<std::filesystem::path> Run::report_path_at_end() {
  const std::filesystem::path planned = planned_report_path();
  if (!generator_ || request_.report_path) return planned;
  const GeneratorLibrary::OutFileName chosen = generator_->report_file_name();
  if (!chosen.log_line.empty()) log(chosen.log_line);
  if (chosen.name) {
    const std::filesystem::path path = report_dir() / *chosen.name;
    const auto problem = chosen_report_problem(path);
    if (!problem) return path;
    log(strprintf("\n\t!! WARNING !!\nThe report name \"%s\" chosen by the generator library is "
                  "not used: %s.\nThe report is written to \"%s\".\n\n",
                  escaped_for_display(*chosen.name).c_str(), problem->c_str(), planned.c_str()));
  }
  if (const auto problem = report_claims_.claim({planned, "The report"})) {
    log(strprintf("\n\t!! ERROR !!\n%s.\n", problem->c_str()));
    request_.report_error = *problem;
    return std::nullopt;
  }
  return planned;
}

// The two spectral tests run their long transforms on the FFT library's threads, up to half the
// hardware threads each; without thread support both are left out.
void Run::start_spectral_threads() {
  if (!enabled_[slot::dft] && !enabled_[slot::peak]) return;
  const int threads = std::max(platform::hardware_threads(), 1) / 2;
  if (start_fft_threads(std::max(threads, 1))) return;
  enabled_[slot::dft] = enabled_[slot::peak] = false;
  view_.message_box("Zorvalin - ERROR",
                    "Failed to execute fftw_init_threads.\nThe tests based of FFTW will be disabled.",
                    MessageIcon::warning);
}

void Run::validate_and_construct() {
  ValidationContext context{config_, enabled_, log_factorials_, log_, program_dir_};
  // The tables' checks are kept beside the FFT wisdom, where the run may write.
  if (!request_.wisdom_dir.empty()) context.verified_tables = request_.wisdom_dir / "verified-tables.txt";
  if (validate_parameters(context) != 0) {
    view_.show_page(ViewPage::messages);
    log("  ERROR in the test parameters.\nThe tests with the invalid parameters will be "
        "disabled.\n\n");
    view_.message_box(kCaption,
                      "ERROR in the test parameters.\nThe tests with the invalid parameters will "
                      "be disabled.",
                      MessageIcon::warning);
  }
  length_errors_ = check_lengths(context);
  start_spectral_threads();

  const TestEnvironment environment{
      config_, sequence_, log_factorials_, log_, program_dir_,
      [this](const std::string& caption, const std::string& text) {
        view_.message_box(caption, text, MessageIcon::warning);
      },
      request_.wisdom_dir};
  for (int slot = 0; slot < kSlotCount; ++slot) {
    if (!enabled_[slot]) continue;
    const TestDescriptor& entry = battery_[slot];
    if (!entry.factory) {
      log(strprintf("%s: %s\n\n", entry.name, "not available in this version"));
      enabled_[slot] = false;
      continue;
    }
    try {
      tests_[slot] = entry.factory(environment);
    } catch (const std::bad_alloc&) {
      // Tests that size their tables in the constructor and do not catch this themselves.
      log(strprintf("%s: not enough memory for the parameters of this run\n\n", entry.name));
      enabled_[slot] = false;
      continue;
    }
    if (tests_[slot]->status != 0) {
      tests_[slot].reset();
      enabled_[slot] = false;
    }
  }
}

bool Run::start_testing() {
  if (std::none_of(enabled_.begin(), enabled_.end(), [](bool e) { return e; })) {
    if (length_errors_ > 0) view_.show_page(ViewPage::messages);
    refuse("\n\t!! ERROR !!\n\n\tNo test enabled.");
    return false;
  }
  const uint32_t n = config_.seq_length;
  std::string start = strprintf("n= %u bits", n);
  if (n > 1023) {
    double scaled = n / 1024.0;
    char unit = 'K';
    if (scaled > 1023) scaled /= 1024.0, unit = 'M';
    if (scaled > 1023) scaled /= 1024.0, unit = 'G';
    start += strprintf(" (%.3f %cb)     ", scaled, unit);
  } else {
    start += "     ";
  }
  log(start + local_time_text("Started: %Y-%m-%d %H:%M:%S\n\n"));
  announce_short_source();

  try {
    sequence_.allocate(n);
    selector_ = BitSelector(config_.selection);
    if (config_.selection.active())
      raw_.allocate(static_cast<uint32_t>(kRawChunkWords * static_cast<unsigned>(config_.selection.word_bits)));
  } catch (const std::bad_alloc&) {
    refuse("\n\t!! ERROR !!\n\nFailed to allocate the memory for the sequence to test.");
    return false;
  }
  requested_count_ = config_.seq_count;
  cpu_seconds_ = {};
  tables_.reset();
  view_.clear_results();
  view_.show_page(ViewPage::table);
  take_earlier_values();

  start_events_ = std::make_unique<std::array<AutoResetEvent, kSlotCount>>();
  done_events_ = std::make_unique<std::array<AutoResetEvent, kSlotCount>>();
  for (int slot = 0; slot < kSlotCount; ++slot) {
    if (!enabled_[slot]) continue;
    test(slot)->attach(slot, results_[slot], (*start_events_)[slot], (*done_events_)[slot]);
    if (!test(slot)->start()) {
      refuse("\n\t!! ERROR !!\nCan't create thread!");
      return false;
    }
    thread_started_[slot] = true;
  }
  config_.max_concurrent = std::max(config_.max_concurrent, 1);
  state_.set(RunState::running);
  loop_start_ = platform::monotonic_seconds();
  current_ = 1;
  return true;
}

// A resumed run's earlier sequences go into the summary first, as its sequences 1..K.
void Run::take_earlier_values() {
  const PvalueMatrix* earlier = request_.earlier_values;
  if (!earlier || earlier->sequences() == 0) return;
  std::vector<double> values(earlier->subtests());
  for (std::size_t s = 0; s < earlier->sequences(); ++s) {
    for (std::size_t x = 0; x < values.size(); ++x) values[x] = earlier->value(s, x);
    summary_.collect_sequence(static_cast<int>(s + 1), earlier->labels(), values);
  }
  earlier_ = static_cast<int>(earlier->sequences());
  log(strprintf("Resumed: the %d sequence(s) tested before come first; testing goes on with the next.\n\n",
                earlier_));
}

// A shard starts at sequence first_sequence (0-based) of the source: a file series is entered
// there directly; a generator is advanced past the words of the earlier sequences.
bool Run::skip_to_first() {
  const uint64_t first = config_.first_sequence;
  if (first == 0) return true;
  if (config_.input_path == kStandardInputPath) {
    refuse("\n\t!! ERROR !!\n\nStandard input cannot start at a later sequence.");
    return false;
  }
  if (config_.selection.active()) {
    // The selected stream's bit first·n lies in source word first·n / S, at bit first·n mod S of
    // its field.
    const uint64_t bit = first * config_.seq_length;
    const auto keep = static_cast<uint64_t>(config_.selection.keep);
    const uint64_t words = bit / keep;
    if (generator_) {
      generator_->skip(words * static_cast<uint64_t>(config_.selection.word_bits / 32));
    } else {
      reader_.seek_bit(words * static_cast<uint64_t>(config_.selection.word_bits));
    }
    selector_.discard(bit % keep);
    log(strprintf("Skipped %llu sequence(s) (%llu words of %d bits)\n\n", static_cast<unsigned long long>(first),
                  static_cast<unsigned long long>(words), config_.selection.word_bits));
    return true;
  }
  if (generator_) {
    const uint64_t words = first * ((static_cast<uint64_t>(config_.seq_length) + 31) / 32);
    const double start = platform::monotonic_seconds();
    const bool direct = generator_->skip(words);
    log(strprintf("Skipped %llu sequence(s) (%llu words) %s in %s\n\n",
                  static_cast<unsigned long long>(first), static_cast<unsigned long long>(words),
                  direct ? "by RND_Skip" : "by drawing them",
                  format_duration(platform::monotonic_seconds() - start, 2).c_str()));
    return true;
  }
  reader_.seek_bit(first * config_.seq_length);
  return true;
}

// A file or series that holds fewer sequences than the run asks for is named before the first
// sequence, not only when it runs out.
void Run::announce_short_source() {
  if (generator_ || config_.input_path == kStandardInputPath || config_.seq_length == 0) return;
  const uint64_t held = selected_bits_of(config_.selection, total_bytes_ * 8) / config_.seq_length;
  const uint64_t first = config_.first_sequence;
  const uint64_t available = held > first ? held - first : 0;
  if (available >= static_cast<uint64_t>(config_.seq_count)) return;
  request_.sequences_available = available;
  const uint32_t n = config_.seq_length;
  const std::string length = n % (1024 * 1024) == 0 ? strprintf("%u Mbit", n / (1024 * 1024))
                             : n % 1024 == 0        ? strprintf("%u kbit", n / 1024)
                                                    : strprintf("%u bits", n);
  const std::size_t files = reader_.files().count();
  std::string text = files == 1 ? "the file holds " : strprintf("the %zu files hold ", files);
  text += strprintf("%llu sequence%s of %s", static_cast<unsigned long long>(available),
                    available == 1 ? "" : "s", length.c_str());
  if (first > 0) text += strprintf(" after the first %llu", static_cast<unsigned long long>(first));
  text += strprintf("; %d were asked", config_.seq_count);
  log("Short source: " + text + ".\n\n");
  view_.warning(text);
}

// After the first sequence: every test enabled for the run that gave no sub-test (its checks
// disabled it, its set-up failed, or its own rule found the sequence too short) is named in the
// log and as a warning, with the length that would give it one when length is the reason.
void Run::report_skipped_tests() {
  std::vector<SkippedTest> skipped;
  for (int slot = 0; slot < kSlotCount; ++slot) {
    if (!asked_[slot] || (enabled_[slot] && !results_[slot].labels.empty())) continue;
    SkippedTest test{slot, name_of(slot), {}, std::nullopt};
    const std::optional<uint32_t> needed = shortest_sequence(slot, asked_config_, program_dir_);
    if (needed && config_.seq_length < *needed) {
      test.minimum_bits = *needed;
      test.text = strprintf("%s: needs at least %s bits per sequence; skipped", test.name.c_str(),
                            grouped_count(*needed).c_str());
    } else if (!needed) {
      test.text = strprintf("%s: no sequence length gives it a sub-test at its parameters and "
                            "N = %d; skipped", test.name.c_str(), asked_config_.whole_run_count());
    } else {
      test.text = strprintf("%s: gave no sub-test (the log says why); skipped", test.name.c_str());
    }
    skipped.push_back(std::move(test));
  }
  if (skipped.empty()) return;
  log(skipped_tests_text(config_.seq_length, asked_config_.whole_run_count(), skipped));
  for (const SkippedTest& test : skipped) view_.warning(test.text);
  request_.skipped = std::move(skipped);
}

Run::Step Run::test_sequence() {
  sequence_start_ = platform::monotonic_seconds();
  sequence_progress_shown_.reset();
  tests_done_ = 0;
  const bool filled = fill_sequence();
  const bool tested = filled && dispatch_tests() != Step::abandoned && collect_remaining() != Step::abandoned;
  // A sequence that showed its progress ends it with every test done, not with the last state.
  if (tested && sequence_progress_shown_) send_sequence_progress(1, platform::monotonic_seconds());
  sequence_start_.reset();
  if (!filled) return Step::refused;
  if (!tested) return Step::abandoned;
  collect_results();
  if (current_ == 1) report_skipped_tests();
  update_cpu_times();
  sort_dispatch_order();
  summarise_if_due();
  for (ResultList& list : results_) list.clear();
  show_progress();
  pump_events();
  if (stage_ends(earlier_ + current_) && judge_stage()) {
    log(strprintf("\nTesting until failure: the stage of %d sequence(s) failed; the run ends there.\n",
                  current_));
    config_.seq_count = current_;
    request_.ended_by_stage = true;
  } else if (state_.get() == RunState::stop_requested) {
    config_.seq_count = current_;
    stopped_ = true;
  }
  ++current_;
  return Step::go_on;
}

// --take: source words are read in chunks and their kept fields packed into the sequence; only
// whole words count, so a file that ends inside a word ends the stream before it.
ReadResult Run::fill_selected() {
  const int word_bits = config_.selection.word_bits;
  selector_.begin(sequence_.words(), config_.seq_length);
  ReadResult read;
  while (!selector_.full()) {
    const uint64_t words = std::min<uint64_t>(selector_.words_needed(), kRawChunkWords);
    const std::size_t units = static_cast<std::size_t>(words) * static_cast<std::size_t>(word_bits / 32);
    if (generator_) {
      generation_seconds_ += generator_->words(raw_.words(), units);
      selector_.add(raw_.words(), static_cast<std::size_t>(words));
      continue;
    }
    read = reader_.read_sequence(raw_, units * 32);
    selector_.add(raw_.words(), static_cast<std::size_t>(read.bits / static_cast<uint64_t>(word_bits)));
    if (read.outcome != ReadOutcome::complete) break;
  }
  sequence_.clear_tail();
  read.bits = selector_.filled();
  return read;
}

bool Run::fill_sequence() {
  sequence_.set_number(config_.first_sequence + static_cast<uint64_t>(current_));
  if (generator_ && !config_.selection.active()) {
    generation_seconds_ += generator_->fill(sequence_, [this](double share) {
      view_.process_pending_events();
      show_sequence_progress(share);
    });
    return true;
  }
  const ReadResult read = config_.selection.active() ? fill_selected()
                                                      : reader_.read_sequence(sequence_, config_.seq_length);
  if (read.outcome == ReadOutcome::complete) return true;
  request_.input_problem =
      read.outcome == ReadOutcome::not_opened
          ? strprintf("the file \"%s%s\" could not be opened", reader_.files().directory.c_str(),
                      reader_.current_file_name().c_str())
          : strprintf("the source ended after %llu of the %u bits of sequence %d",
                      static_cast<unsigned long long>(read.bits), config_.seq_length, current_);
  if (read.outcome != ReadOutcome::not_opened) {
    log(strprintf("\n\n\t!! LOADING ERROR !!\nFile \"%s%s\"\n", reader_.files().directory.c_str(),
                  reader_.current_file_name().c_str()));
    log(strprintf("Only %llu bits have been read instead of %u\n\n",
                  static_cast<unsigned long long>(read.bits), config_.seq_length));
  }
  config_.seq_count = current_ - 1;
  return false;
}

Run::Step Run::dispatch_tests() {
  std::array<AutoResetEvent*, kSlotCount> done{};
  for (int slot = 0; slot < kSlotCount; ++slot) done[slot] = &(*done_events_)[slot];

  for (const int slot : dispatch_order_) {
    if (!enabled_[slot]) continue;
    view_.set_status(0, strprintf("%d:%d", config_.seq_count - current_, slot));
    pump_events();
    test(slot)->command = command::test;
    if (const int error = (*start_events_)[slot].set(); error != 0) {
      log(strprintf("SetEvent hINI failed, i= %d (%d)\n", error, slot));
      return Step::abandoned;
    }
    if (++running_ < config_.max_concurrent) continue;

    platform::WaitResult wait;
    do {
      wait = AutoResetEvent::wait_any(done, kWaitSlice);
      pump_events();
    } while (wait.status == WaitStatus::timed_out);
    if (wait.status == WaitStatus::failed) {
      log(strprintf("WaitForMultipleObjects hEND failed (%d)\n", wait.error_code));
      return Step::abandoned;
    }
    mark_collected(static_cast<int>(wait.index));
    for (int other = 0; other < kSlotCount; ++other)
      if (enabled_[other] && test(other)->command == command::test &&
          (*done_events_)[other].try_consume())
        mark_collected(other);
  }
  return Step::go_on;
}

Run::Step Run::collect_remaining() {
  for (int slot = 0; slot < kSlotCount; ++slot) {
    if (!enabled_[slot] || test(slot)->command != command::test) continue;
    platform::WaitResult wait;
    do {
      wait = (*done_events_)[slot].wait(kWaitSlice);
      pump_events();
    } while (wait.status == WaitStatus::timed_out);
    if (wait.status == WaitStatus::failed) {
      log(strprintf("WaitForSingleObject hEND failed (%d)\n", wait.error_code));
      return Step::abandoned;
    }
    mark_collected(slot);
  }
  return Step::go_on;
}

// Every sequence of a run must give each test's labels of sequence 1, in their order. A test
// whose labels differ has erred on this sequence: the difference is logged (the first few times
// per test) and its values are replaced by the short marker under the run's labels, so that no
// p-value is ever stored under another sub-test's label.
bool Run::keeps_its_labels(int slot) {
  ResultList& got = results_[slot];
  const std::vector<std::string>& expected = run_labels_[slot];
  if (current_ == 1) {
    run_labels_[slot] = got.labels;
    return true;
  }
  if (got.labels == expected) return true;
  constexpr int kLoggedPerTest = 5;
  if (++label_errors_[slot] <= kLoggedPerTest) {
    std::size_t at = 0;
    while (at < got.labels.size() && at < expected.size() && got.labels[at] == expected[at]) ++at;
    const std::string given = at < got.labels.size() ? "\"" + got.labels[at] + "\"" : "nothing";
    const std::string wanted = at < expected.size() ? "\"" + expected[at] + "\"" : "nothing";
    log(strprintf("\n\t!! ERROR !!\n%s gave %zu sub-tests in sequence %llu where the run has %zu: "
                  "sub-test %zu is %s instead of %s. Its p-values of this sequence are marked "
                  "short.%s\n\n",
                  name_of(slot), got.labels.size(),
                  static_cast<unsigned long long>(config_.first_sequence) + current_,
                  expected.size(), at + 1, given.c_str(), wanted.c_str(),
                  label_errors_[slot] == kLoggedPerTest ? " Later such sequences of this test are not logged." : ""));
  }
  if (label_errors_[slot] == 1)
    view_.warning(strprintf("%s gave other sub-tests than in the first sequence; those p-values "
                            "are marked short (the log says where)", name_of(slot)));
  got.labels = expected;
  got.pvalues.assign(expected.size(), kShortMarker);
  return false;
}

// All results of the sequence in collection order: enabled slots in display order, each
// slot's pairs in the order it appended them.
void Run::collect_results() {
  std::vector<std::string> labels;
  std::vector<double> values;
  for (const int slot : display_order_) {
    if (!enabled_[slot]) continue;
    keeps_its_labels(slot);
    labels.insert(labels.end(), results_[slot].labels.begin(), results_[slot].labels.end());
    values.insert(values.end(), results_[slot].pvalues.begin(), results_[slot].pvalues.end());
  }
  if (!summary_.collect_sequence(earlier_ + current_, labels, values) && !reported_misaligned_) {
    log(strprintf("\n\t!! ERROR !!\nSequence %d produced %zu results instead of %zu; the "
                  "missing ones are marked short.\n\n",
                  current_, values.size(), summary_.matrix().subtests()));
    reported_misaligned_ = true;
  }
  const PvalueMatrix& matrix = summary_.matrix();
  std::vector<double> stored(matrix.subtests());
  for (std::size_t x = 0; x < stored.size(); ++x) stored[x] = matrix.value(matrix.sequences() - 1, x);
  view_.sequence_results(static_cast<int>(config_.first_sequence) + current_, matrix.labels(), stored);
}

// The running summary at the pace SummaryPace sets; the view shows the tables then.
void Run::summarise_if_due() {
  const double now = platform::monotonic_seconds();
  if (!summary_pace_.due(now)) return;
  summary_.summarise_so_far();
  summary_pace_.updated(now, platform::monotonic_seconds());
  view_.tables_updated(tables_);
}

// Stages end after stage_sequences·2^k sequences and after the last sequence asked for.
bool Run::stage_ends(int sequences) const {
  const int stage = request_.stage_sequences;
  if (stage <= 0) return false;
  if (sequences == earlier_ + requested_count_) return true;
  if (sequences % stage != 0) return false;
  const int multiple = sequences / stage;
  return (multiple & (multiple - 1)) == 0;
}

// The stage's judgement covers every sequence so far: the run's values are summarised whole into
// tables of their own (the run's tables go on collecting), as a merge of shards would.
bool Run::judge_stage() {
  ResultTables stage;
  stage.reset();
  RunSummary summary(stage, format_);
  summary.adopt_matrix(summary_.matrix());
  summary.summarise_whole();
  if (const auto problem = zorvalin::write_statistical_tests(stage, program_dir_, platform::hardware_threads()))
    log(strprintf("\n\t!! ERROR !!\nThe statistical tests of the stage are left out: %s\n\n", problem->c_str()));
  return view_.stage_judged(earlier_ + current_, stage);
}

void Run::update_cpu_times() {
  for (int slot = 0; slot < kSlotCount; ++slot)
    if (enabled_[slot])
      cpu_seconds_[slot] = test(slot)->thread_cpu_seconds() + test(slot)->pool_cpu_seconds;
}

void Run::sort_dispatch_order() { sort_by_cpu_time(dispatch_order_, cpu_seconds_); }

void Run::show_progress() {
  const int total = config_.seq_count;
  if (total <= 2) return;
  const double now = platform::monotonic_seconds();
  if (current_ == 1) {
    first_sequence_seconds_ = now - run_start_;
    progress_start_ = now;
    return;
  }
  const double t = now - progress_start_;
  const double left = t / (current_ - 1) * (total - current_);
  view_.set_status(1, "Elapsed: " + format_duration(t + first_sequence_seconds_, 0));
  view_.set_status(2, "Left: " + format_duration(left, 0));
  view_.set_status(3, local_time_text("Date end: %Y-%m-%d %H:%M", static_cast<double>(
                                                                      static_cast<int64_t>(left))));
}

// The current sequence's own progress, once it has taken kSequenceProgressAfter seconds: the
// share filled, or the tests done and those still running.
void Run::show_sequence_progress(double filled) {
  if (!sequence_start_) return;
  const double now = platform::monotonic_seconds();
  if (now - *sequence_start_ < kSequenceProgressAfter) return;
  if (sequence_progress_shown_ && now - *sequence_progress_shown_ < kSequenceProgressEvery) return;
  send_sequence_progress(filled, now);
}

void Run::send_sequence_progress(double filled, double now) {
  sequence_progress_shown_ = now;
  SequenceProgress progress;
  progress.sequence = current_;
  progress.sequences = config_.seq_count;
  progress.filled = filled;
  progress.tests_done = tests_done_;
  progress.seconds = now - *sequence_start_;
  for (int slot = 0; slot < kSlotCount; ++slot) {
    if (!enabled_[slot]) continue;
    ++progress.tests;
    if (filled >= 1 && test(slot)->command == command::test) progress.running.push_back(name_of(slot));
  }
  view_.sequence_progress(progress);
}

void Run::end_testing() {
  stop_threads();
  update_cpu_times();
  testing_end_ = platform::monotonic_seconds();
  reader_.reset();
}

// Gives every started thread the quit command and joins it. Safe to call more than once.
void Run::stop_threads() {
  for (int slot = 0; slot < kSlotCount; ++slot) {
    if (!thread_started_[slot]) continue;
    thread_started_[slot] = false;
    test(slot)->command = command::quit;
    if (const int error = (*start_events_)[slot].set(); error != 0)
      log(strprintf("SetEvent hINI failed, idx= %d (%d)\n", error, slot));
    if (!test(slot)->join()) log(strprintf("ERROR Wait thread #%d\n", slot));
  }
}

void Run::log_cpu_table() {
  log(cpu_table_text(enabled_, dispatch_order_, cpu_seconds_, testing_end_ - loop_start_,
                     platform::hardware_threads(), battery_));
}

// The third-level panel over the sub-tests' KS and AD p-values, from the critical-value
// tables installed beside the executable; they are loaded only for this and released at once.
void Run::write_statistical_tests() {
  if (const auto problem =
          zorvalin::write_statistical_tests(tables_, program_dir_, platform::hardware_threads())) {
    log(strprintf("\n\t!! ERROR !!\nThe statistical tests are left out: %s\n\n", problem->c_str()));
    tables_.finals.panel_missing = *problem;
  }
}

void Run::write_report() {
  const int tested = config_.seq_count;
  std::optional<std::string> running_time;
  if (tested > 0) {
    request_.running_seconds = running_seconds();
    running_time = format_duration(request_.running_seconds, 2);
    view_.set_status(1, "Running time: " + *running_time + "\n");
  }
  if (tested == 0) {
    // Nothing to report: an earlier report of the same name is left as it was.
    log("\nNo sequence was tested: no report is written.\n");
    return;
  }
  // The library is asked for the report's name first, then for its name and description.
  const std::optional<std::filesystem::path> chosen_path = report_path_at_end();
  if (!chosen_path) return;
  std::filesystem::path path = *chosen_path;
  ReportInput input;
  input.source.generator = generator_ != nullptr;
  input.source.source_text = config_.input_path;
  input.source.standard_input = config_.input_path == kStandardInputPath;
  input.source.msb_first = config_.msb_first;
  input.source.selection = selection_text(config_.selection);
  if (generator_) {
    input.source.generator_name = generator_->name();
    input.source.generator_description = generator_->description();
  }
  input.source.total_bytes = total_bytes_;
  request_.source = input.source;
  input.sequence_length = config_.seq_length;
  input.sequences = earlier_ + tested;
  input.date_time = local_time_text("%Y-%m-%d %H:%M:%S");
  input.running_time = running_time;
  input.tables = &tables_;
  input.matrix = &summary_.matrix();
  input.format = format_;
  input.log = log_.text();
  request_.report_error = write_report_file(path, input);
  const std::filesystem::path default_path = planned_report_path();
  if (request_.report_error && path != default_path && !request_.report_path &&
      !report_claims_.claim({default_path, "The report"})) {
    // The generator's own name could not be created: the default name serves.
    path = default_path;
    request_.report_error = write_report_file(path, input);
  }
  if (!request_.report_error) {
    request_.report_written = path;
    return;
  }
  std::error_code ignored;
  const bool kept = std::filesystem::exists(path, ignored);
  log(strprintf("\n\t!! ERROR !!\nThe report \"%s\" could not be written: %s\n%s", path.c_str(),
                request_.report_error->c_str(),
                kept ? "The previous report is left as it was.\n" : ""));
}

void Run::log_closing_lines() {
  request_.stopped = stopped_;
  ClosingFigures figures;
  figures.generator = generator_ != nullptr;
  figures.generation_seconds = generation_seconds_;
  figures.sequence_length = config_.seq_length;
  figures.tested = config_.seq_count;
  figures.requested = requested_count_;
  figures.earlier = earlier_;
  figures.stopped = stopped_;
  figures.testing_seconds = testing_end_ - loop_start_;
  log(closing_lines_text(figures));
  request_.cpu_seconds = cpu_seconds_;
  request_.dispatch_order = dispatch_order_;
  request_.generation_seconds = generation_seconds_;
  request_.testing_seconds = figures.testing_seconds;
}

int Run::abandon() {
  stop_threads();
  tests_ = {};
  log_factorials_.release();
  state_.set(RunState::idle);
  return 1;
}

}  // namespace

int run(RunRequest& request, RunView& view, RunState& state) {
  Run one_run(request, view, state);
  return one_run.execute();
}

std::string skipped_tests_text(uint32_t n, int sequences, const std::vector<SkippedTest>& skipped) {
  if (skipped.empty()) return {};
  std::string text = strprintf("Tests without a sub-test at n = %u bits and N = %d:\n", n, sequences);
  for (const SkippedTest& test : skipped) text += "  " + test.text + "\n";
  return text + "\n";
}

}  // namespace zorvalin
