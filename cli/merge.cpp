/*
 * Joins the p-value files of a run's shards into one matrix and writes the report, and on request
 * a summary and verdict, from it. read_shards works in two phases: it first checks the opening
 * lines and end line of the files, sorts the shards and proves that they cover the sequences from
 * 1 without gap or overlap, and only then has read_rows fill the matrix. The shards must be read
 * in sorted order, because the first sequence of the first shard fixes the labels that the later
 * rows are compared with. merge_command hands the matrix to RunSummary, builds log, report and
 * summary from the result and turns the outcome into an exit status. Problems travel upwards as
 * text, and an empty optional means that none was found.
 */
#include "cli/merge.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>

#include "battery/battery_table.h"
#include "cli/json_summary.h"
#include "cli/verdict.h"
#include "engine/format.h"
#include "engine/report.h"
#include "engine/run_ending.h"
#include "engine/summary.h"
#include "platform/thread_clock.h"
#include "platform/whole_file.h"
#include "sources/generator_library.h"

namespace zorvalin::cli {
namespace {

// A file read line by line through one buffer, so that a shard of any size costs the buffer.
class LineReader {
 public:
  explicit LineReader(const std::string& path) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {}
  ~LineReader() {
    if (fd_ >= 0) ::close(fd_);
  }
  // The reader owns its descriptor, so a copy would close the same one twice.
  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;
  bool is_open() const { return fd_ >= 0; }
  // A read error also makes next() return false, so a caller that has to tell it from the end of
  // the file asks here afterwards.
  bool failed() const { return failed_; }

  // The next line without its line feed; false at the end of the file. `terminated` says
  // whether the line ended with a line feed.
  bool next(std::string_view& line, bool& terminated) {
    // Looks for a line feed in the unread bytes and refills until there is one or the file ends.
    // The start pointer is computed anew on each turn, since refill() can move the bytes or
    // reallocate the buffer.
    for (;;) {
      const char* start = buffer_.data() + begin_;
      const void* newline = std::memchr(start, '\n', end_ - begin_);
      if (newline) {
        const std::size_t length = static_cast<const char*>(newline) - start;
        // The view points into buffer_, so it holds only until the next call of next(); a caller
        // that keeps the text must copy it.
        line = std::string_view(start, length);
        begin_ += length + 1;
        terminated = true;
        return true;
      }
      // Without a line feed, what remains at the end of the file is a last, unterminated line;
      // nothing remaining means that all lines were handed out.
      if (eof_) {
        if (begin_ == end_) return false;
        line = std::string_view(start, end_ - begin_);
        begin_ = end_;
        terminated = false;
        return true;
      }
      refill();
    }
  }

 private:
  // Moves the unread bytes to the front and reads more behind them. Keeps begin_ <= end_ <=
  // buffer_.size(), with the unread bytes in [begin_, end_).
  void refill() {
    if (begin_ > 0) {
      std::memmove(buffer_.data(), buffer_.data() + begin_, end_ - begin_);
      end_ -= begin_;
      begin_ = 0;
    }
    // After the move, a full buffer holds nothing but one unfinished line, so it must grow;
    // otherwise read() would be asked for zero bytes and its 0 taken for the end of the file.
    if (end_ == buffer_.size()) buffer_.resize(buffer_.size() * 2);   // a very long line
    const ssize_t got = ::read(fd_, buffer_.data() + end_, buffer_.size() - end_);
    // An interrupted read is no error and leaves the state as it was; the loop in next() simply
    // calls again.
    if (got < 0 && errno == EINTR) return;
    // An error sets both flags: eof_ ends the loop in next(), failed_ keeps the cause apart from a
    // normal end.
    if (got < 0) failed_ = true;
    if (got <= 0) eof_ = true;
    else end_ += static_cast<std::size_t>(got);
  }

  int fd_;
  std::vector<char> buffer_ = std::vector<char>(std::size_t{1} << 22);
  // The unread bytes are those from begin_ up to, not including, end_.
  std::size_t begin_ = 0, end_ = 0;
  bool eof_ = false, failed_ = false;
};

// The last line of a file (without its line feed) and whether the file ends with a line feed.
std::optional<std::string> last_line(const std::string& path, bool& terminated) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  const off_t size = ::lseek(fd, 0, SEEK_END);
  std::string tail;
  // The end line is short; it ends the file, so reading back from the end finds it.
  for (off_t back = 4096; size > 0; back *= 4) {
    const off_t from = std::max<off_t>(0, size - back);
    tail.resize(static_cast<std::size_t>(size - from));
    if (::pread(fd, tail.data(), tail.size(), from) != static_cast<ssize_t>(tail.size())) break;
    terminated = tail.back() == '\n';
    // `end` leaves out the closing line feed, and the search starts before it, so that the line
    // feed found is the one that ends the previous line. For "a\nb\n" end is 3, the search from
    // index 2 finds index 1, and the result is the one character at index 2, "b".
    const std::size_t end = terminated ? tail.size() - 1 : tail.size();
    const std::size_t start = tail.rfind('\n', end == 0 ? 0 : end - 1);
    // Without an earlier line feed the block may start in the middle of the line, so the line is
    // accepted only when the block reaches back to the start of the file.
    if (start != std::string::npos || from == 0) {
      ::close(fd);
      const std::size_t first = start == std::string::npos ? 0 : start + 1;
      return tail.substr(first, end - first);
    }
  }
  ::close(fd);
  terminated = false;
  return std::string();
}

// Both bounds are 1-based and inclusive.
std::string range_text(uint64_t first, uint64_t last) {
  return first == last ? strprintf("sequence %llu", static_cast<unsigned long long>(first))
                       : strprintf("sequences %llu..%llu", static_cast<unsigned long long>(first),
                                   static_cast<unsigned long long>(last));
}

// "sequence 5 is missing", "sequences 5..7 are missing".
std::string missing_text(uint64_t first, uint64_t last) {
  return range_text(first, last) + (first == last ? " is missing" : " are missing");
}

std::string quoted(const std::string& path) { return "\"" + path + "\""; }

std::string parameters_text(const TestRecord& test) {
  std::string text;
  for (const auto& [name, value] : test.parameters)
    text += (text.empty() ? "" : " ") + name + "=" + std::to_string(value);
  return text.empty() ? "none" : text;
}

std::string test_names(const std::vector<TestRecord>& tests) {
  std::string text;
  for (const TestRecord& test : tests) text += (text.empty() ? "" : ", ") + test.name;
  return text.empty() ? "none" : text;
}

// Why two shards' runs cannot be one run, or nothing.
std::optional<std::string> mismatch(const std::string& a, const RunRecord& ra, const std::string& b,
                                    const RunRecord& rb) {
  // The checks run from the run-wide settings to the single tests, and the first difference found
  // is the one reported.
  const std::string both = quoted(a) + " and " + quoted(b);
  if (ra.sequence_length != rb.sequence_length)
    return strprintf("%s differ in the sequence length n: %u and %u bits", both.c_str(),
                     ra.sequence_length, rb.sequence_length);
  if (ra.msb_first != rb.msb_first) return both + " differ in the bit order (--bit-order)";
  if (ra.digits != rb.digits)
    return strprintf("%s differ in the p-value digits: %d and %d", both.c_str(), ra.digits, rb.digits);
  // The slots are compared in their listed order, so the same tests in another order count as a
  // difference.
  std::vector<int> slots_a, slots_b;
  for (const TestRecord& t : ra.tests) slots_a.push_back(t.slot);
  for (const TestRecord& t : rb.tests) slots_b.push_back(t.slot);
  if (slots_a != slots_b)
    return both + " differ in the tests: " + test_names(ra.tests) + " and " + test_names(rb.tests);
  // The indexing into rb.tests relies on the slot check above, which has shown both lists to be
  // equally long.
  for (std::size_t i = 0; i < ra.tests.size(); ++i)
    if (ra.tests[i].parameters != rb.tests[i].parameters)
      return both + " differ in the parameters of " + ra.tests[i].name + ": " +
             parameters_text(ra.tests[i]) + " and " + parameters_text(rb.tests[i]);
  return std::nullopt;
}

// One input file with what its run line and end line say; its rows are read later, by read_rows.
struct Shard {
  std::string path;
  RunRecord run;
  EndRecord end;
  // run.first counts the sequences before the shard: with run.first 10 and 5 tested, the shard
  // holds sequences 11..15.
  uint64_t first() const { return run.first + 1; }   // 1-based, as the file numbers them
  // Inclusive. For a shard without sequences this is first() - 1, which is why read_shards drops
  // such shards before it compares ranges.
  uint64_t last() const { return run.first + static_cast<uint64_t>(end.tested); }
};

struct Row {
  long long sequence = 0;
  // Points into the reader's line or into `unquoted`, so it is valid only until the next line is
  // read or the next row parsed.
  std::string_view label;
  std::string unquoted;   // the label when it was quoted
  double value = 0;
};

// "sequence,label,pvalue" with the label quoted when it holds a comma or a quote.
bool parse_row(std::string_view line, Row& row) {
  const char* p = line.data();
  const char* end = p + line.size();
  // The number must be followed directly by a comma; a line that ends after the number is refused.
  auto [after, ec] = std::from_chars(p, end, row.sequence);
  if (ec != std::errc() || after == end || *after != ',') return false;
  p = after + 1;
  const char* label_end = nullptr;
  if (p < end && *p == '"') {
    row.unquoted.clear();
    for (++p; p < end; ++p) {
      // Inside quotes a doubled quote stands for one quote and a single one closes the label:
      // "a,""b""" gives a,"b". When the loop breaks, p is at the closing quote.
      if (*p == '"') {
        if (p + 1 < end && p[1] == '"') {
          row.unquoted += '"';
          ++p;
        } else {
          break;
        }
      } else {
        row.unquoted += *p;
      }
    }
    // The end of the line came before a closing quote.
    if (p >= end) return false;
    label_end = ++p;
    row.label = row.unquoted;
  } else {
    const char* comma = static_cast<const char*>(std::memchr(p, ',', end - p));
    if (!comma) return false;
    label_end = comma;
    row.label = std::string_view(p, comma - p);
  }
  if (label_end >= end || *label_end != ',') return false;
  // The value must take up the whole rest of the line, so trailing characters make the row
  // malformed.
  const auto [value_end, value_ec] = std::from_chars(label_end + 1, end, row.value);
  return value_ec == std::errc() && value_end == end;
}

// Reads one shard's rows into `merged.matrix` (allocated once the first shard's first sequence
// has given the labels).
std::optional<std::string> read_rows(const Shard& shard, MergedShards& merged,
                                     std::vector<std::string>& labels) {
  LineReader reader(shard.path);
  if (!reader.is_open()) return quoted(shard.path) + " cannot be opened: " + std::strerror(errno);
  const std::string name = quoted(shard.path);
  std::string_view line;
  bool terminated = false;
  reader.next(line, terminated);   // the file line and the run line, already read
  reader.next(line, terminated);
  if (!reader.next(line, terminated) || line != kColumnLine)
    return name + ": the third line is not \"" + kColumnLine + "\"";
  Row row;
  long long expected = static_cast<long long>(shard.first());
  // Rows seen so far of the sequence `expected`, and so also the column of the next value.
  std::size_t x = 0;
  // True only while the run's very first sequence is being read: `labels` is shared by the calls
  // for all shards and stays filled from then on.
  bool first_sequence_of_run = labels.empty();
  const std::size_t total = static_cast<std::size_t>(merged.sequences);
  // Ends the sequence `expected` and moves on to the next one. For the run's first sequence the
  // number of labels becomes known here, so the matrix is allocated here; later sequences must
  // have exactly as many values.
  auto close_sequence = [&]() -> std::optional<std::string> {
    if (first_sequence_of_run) {
      if (x == 0) return name + ": sequence " + std::to_string(expected) + " has no p-values";
      merged.matrix.assign(labels, total);
      first_sequence_of_run = false;
    } else if (x != labels.size()) {
      return strprintf("%s: sequence %lld has %zu p-values instead of %zu", name.c_str(), expected, x,
                       labels.size());
    }
    ++expected;
    x = 0;
    return std::nullopt;
  };
  std::vector<double> pending;   // the first sequence's values until its length is known
  while (reader.next(line, terminated)) {
    if (line.starts_with("#")) {
      // Other lines starting with "#" are skipped; the end line stops the reading, and its count
      // is checked after the loop.
      if (line.starts_with(kEndLinePrefix)) break;
      continue;
    }
    if (!parse_row(line, row))
      return name + ": malformed row \"" + std::string(line.substr(0, 80)) + "\"";
    // A new number is accepted only if it is the next one and the current sequence has rows. With
    // expected 5 and some rows read, 6 closes sequence 5 while 7 is refused; with no row of 5 read
    // yet, 6 is refused too.
    if (row.sequence != expected) {
      if (row.sequence != expected + 1 || x == 0)
        return strprintf("%s: sequence %lld found where sequence %lld was expected", name.c_str(),
                         row.sequence, x == 0 ? expected : expected + 1);
      if (auto problem = close_sequence()) return problem;
      // The matrix exists now, so the held-back values can go in. close_sequence has already
      // advanced `expected`, hence the 2: after sequence 1 it is 2, and the values go to row 0.
      if (!pending.empty()) {
        std::copy(pending.begin(), pending.end(), merged.matrix.row(static_cast<std::size_t>(expected - 2)));
        pending.clear();
      }
    }
    // Keeps the row index below inside the matrix, which has rows only for the sequences that the
    // end lines count.
    if (row.sequence > static_cast<long long>(shard.last()))
      return name + ": it holds " + range_text(row.sequence, row.sequence) +
             ", beyond the sequences its end line counts";
    if (first_sequence_of_run) {
      // Copies the label, because the view dies with the next line.
      labels.emplace_back(row.label);
      pending.push_back(row.value);
    } else {
      // Labels must match by position and not just as a set, since a column of the matrix stands
      // for one sub-test in all sequences. The bounds check comes first, so that an extra row does
      // not index past the labels.
      if (x >= labels.size() || row.label != labels[x])
        return strprintf("%s: sequence %lld does not have the sub-tests of sequence 1 (\"%s\" at "
                         "position %zu)",
                         name.c_str(), row.sequence, std::string(row.label).c_str(), x + 1);
      merged.matrix.row(static_cast<std::size_t>(row.sequence - 1))[x] = row.value;
    }
    ++x;
  }
  if (reader.failed()) return name + " could not be read to its end";
  // No following row closes the last sequence, so it is closed here. In a run of a single
  // sequence, this is also where the matrix is allocated and filled.
  if (x > 0) {
    if (auto problem = close_sequence()) return problem;
    if (!pending.empty())
      std::copy(pending.begin(), pending.end(), merged.matrix.row(static_cast<std::size_t>(expected - 2)));
  }
  // `expected` is one past the last closed sequence. For a shard of 11..15 it must be 16; if it is
  // 13, the message says that 5 are counted but 2 held.
  if (expected != static_cast<long long>(shard.last()) + 1)
    return name + ": its end line counts " + std::to_string(shard.end.tested) +
           " sequences but it holds " + std::to_string(expected - static_cast<long long>(shard.first()));
  return std::nullopt;
}

}  // namespace

// Goes from cheap to costly: opening and end lines of each file, agreement between the runs,
// coverage, size, and the rows last. The result holds either `merged` or an `error`, and the first
// problem ends the work.
MergeRead read_shards(const std::vector<std::string>& paths) {
  if (paths.empty()) return {std::nullopt, "no p-value files to merge"};
  std::vector<Shard> shards;
  for (const std::string& path : paths) {
    Shard shard{path, {}, {}};
    const std::string name = quoted(path);
    {
      LineReader reader(path);
      if (!reader.is_open()) return {std::nullopt, name + " cannot be opened: " + std::strerror(errno)};
      std::string_view line;
      bool terminated = false;
      if (!reader.next(line, terminated)) return {std::nullopt, name + " is empty"};
      if (line != kFileLine || !reader.next(line, terminated))
        return {std::nullopt, name + " is not a shard's p-value file (written by zorvalin-cli "
                                     "--pvalues): it does not start with \"" + kFileLine + "\""};
      if (auto problem = parse_run_line(std::string(line), shard.run))
        return {std::nullopt, name + " is not a shard's p-value file (written by zorvalin-cli "
                                     "--pvalues): its second line: " + *problem};
    }
    bool terminated = false;
    const std::optional<std::string> tail = last_line(path, terminated);
    if (!tail) return {std::nullopt, name + " cannot be read"};
    // The line feed is checked before the content, because a cut end line might still parse, for
    // instance with a number that lost its last digits.
    if (!terminated)
      return {std::nullopt, name + " is truncated: its last line is cut (\"" + tail->substr(0, 60) + "\")"};
    if (auto problem = parse_end_line(*tail, shard.end))
      return {std::nullopt, name + " is incomplete: it does not end with its end line (the run "
                                   "did not finish, or the file was cut)"};
    // A shard must have tested all it was asked for. With run.first 10, 5 requested and 2 tested,
    // the message names sequences 11..12 of 11..15 and says that 13..15 are missing.
    if (shard.end.tested < shard.run.requested)
      return {std::nullopt, name + " tested " +
                                (shard.end.tested == 0 ? std::string("no sequence")
                                                       : range_text(shard.first(), shard.last())) +
                                " of " +
                                range_text(shard.first(), shard.run.first + shard.run.requested) +
                                (shard.end.stopped ? " (it was stopped)" : " (its source ran short)") +
                                ": " +
                                missing_text(shard.last() + 1, shard.run.first + shard.run.requested)};
    shards.push_back(std::move(shard));
  }
  // Comparing each run with the first is enough: runs that equal the same one also equal each
  // other.
  for (std::size_t i = 1; i < shards.size(); ++i)
    if (auto problem = mismatch(shards[0].path, shards[0].run, shards[i].path, shards[i].run))
      return {std::nullopt, *problem};

  // The files may be given in any order; the coverage check and the label check both need them by
  // first sequence.
  std::stable_sort(shards.begin(), shards.end(),
                   [](const Shard& a, const Shard& b) { return a.run.first < b.run.first; });
  std::erase_if(shards, [](const Shard& s) { return s.end.tested == 0; });
  if (shards.empty()) return {std::nullopt, "the p-value files hold no sequence"};
  // The lowest sequence that no shard so far covers. A shard must start exactly there: after 1..4
  // it is 5, so a shard 7..9 leaves 5..6 missing and a shard 4..6 overlaps in sequence 4.
  uint64_t next = 1;
  const Shard* previous = nullptr;
  for (const Shard& shard : shards) {
    if (shard.first() > next)
      return {std::nullopt, missing_text(next, shard.first() - 1) + ": no file holds " +
                                (next == shard.first() - 1 ? "it (" : "them (") +
                                (previous ? "between " + quoted(previous->path) + " and "
                                          : std::string("before ")) +
                                quoted(shard.path) + ")"};
    // `previous` is set whenever this holds: `next` starts at 1 and no shard starts below that, so
    // the first shard cannot get here. The same file given twice ends here as well.
    if (shard.first() < next)
      return {std::nullopt, quoted(previous->path) + " (" +
                                range_text(previous->first(), previous->last()) + ") and " +
                                quoted(shard.path) + " (" + range_text(shard.first(), shard.last()) +
                                ") overlap in " +
                                range_text(shard.first(), std::min(previous->last(), shard.last()))};
    next = shard.last() + 1;
    previous = &shard;
  }
  // Checked before the count is narrowed to int and before the matrix is allocated for it.
  if (next - 1 > 9999)
    return {std::nullopt, strprintf("the files hold %llu sequences; a run has at most 9999",
                                    static_cast<unsigned long long>(next - 1))};

  MergedShards merged;
  // After the sort and the coverage check, shards[0] is the one that holds sequence 1.
  merged.run = shards[0].run;
  merged.end = shards[0].end;
  merged.sequences = static_cast<int>(next - 1);
  merged.run.requested = merged.sequences;
  merged.end.tested = merged.sequences;
  // The copied end record already carries the first shard's times; they are cleared so that the
  // loop below does not add them twice.
  merged.end.cpu_seconds = {};
  merged.end.generation_seconds = merged.end.testing_seconds = merged.end.running_seconds = 0;
  for (const Shard& shard : shards) {
    for (int slot = 0; slot < kSlotCount; ++slot) merged.end.cpu_seconds[slot] += shard.end.cpu_seconds[slot];
    merged.end.generation_seconds += shard.end.generation_seconds;
    merged.end.testing_seconds += shard.end.testing_seconds;
    merged.end.running_seconds += shard.end.running_seconds;
  }
  // Empty for the first shard, which fills it; the later shards are checked against it.
  std::vector<std::string> labels;
  for (const Shard& shard : shards)
    if (auto problem = read_rows(shard, merged, labels)) return {std::nullopt, *problem};
  return {std::move(merged), {}};
}

// The report is written before the summary, so a summary that fails leaves a finished report
// behind, and the status is still 1.
int merge_command(const MergeRequest& request) {
  constexpr int kRefused = 1, kVerdictFail = 3;
  // Prints the reason and returns the status, so that a caller can refuse in one statement.
  auto fail = [](const std::string& text) {
    std::fprintf(stderr, "zorvalin-cli: %s\n", text.c_str());
    return kRefused;
  };
  // Taken before the files are read, so that the summary's time span includes the reading.
  const std::string started = local_time_text("%Y-%m-%dT%H:%M:%S");
  MergeRead read = read_shards(request.inputs);
  if (!read.merged) return fail("merge refused: " + read.error);
  MergedShards& merged = *read.merged;
  const int n = merged.sequences;

  ResultTables tables;
  tables.reset();
  const PvalueFormat format(merged.run.digits);
  RunSummary summary(tables, format);
  // The matrix is moved, not copied; from here on it is reached through summary.matrix() and no
  // longer through `merged`.
  summary.adopt_matrix(std::move(merged.matrix));
  summary.summarise_whole();

  // The log as the whole run would have ended it.
  std::string log = merged.run.log;
  // A failure here does not stop the merge: the reason goes into the log, and the report is
  // written without these tests.
  if (const auto problem =
          write_statistical_tests(tables, request.program_dir, platform::hardware_threads()))
    log += strprintf("\n\t!! ERROR !!\nThe statistical tests are left out: %s\n\n", problem->c_str());
  SlotFlags enabled{};
  for (const TestRecord& test : merged.run.tests) enabled[test.slot] = true;
  // Starts as the slots in their own order, which sort_by_cpu_time then rearranges by the summed
  // times.
  SlotOrder order{};
  for (int slot = 0; slot < kSlotCount; ++slot) order[slot] = slot;
  sort_by_cpu_time(order, merged.end.cpu_seconds);
  log += cpu_table_text(enabled, order, merged.end.cpu_seconds, merged.end.testing_seconds,
                        merged.end.threads);
  ClosingFigures figures;
  figures.generator = is_generator_path(merged.run.source);
  figures.generation_seconds = merged.end.generation_seconds;
  figures.sequence_length = merged.run.sequence_length;
  // Tested and requested are equal, because read_shards refuses a shard that fell short.
  figures.tested = figures.requested = n;
  figures.testing_seconds = merged.end.testing_seconds;
  log += closing_lines_text(figures);

  ReportInput input;
  input.source.generator = figures.generator;
  input.source.source_text = merged.run.source;
  input.source.msb_first = merged.run.msb_first;
  input.source.total_bytes = merged.end.total_bytes;
  input.source.generator_name = merged.end.generator_name;
  input.source.generator_description = merged.end.generator_description;
  input.sequence_length = merged.run.sequence_length;
  input.sequences = n;
  input.date_time = local_time_text("%Y-%m-%d %H:%M:%S");
  // The sum of the shards' running times, not the time this merge took.
  input.running_time = format_duration(merged.end.running_seconds, 2);
  input.tables = &tables;
  // The input points at `tables` and at the matrix inside `summary`, so both must outlive the
  // writing of the report.
  input.matrix = &summary.matrix();
  input.format = format;
  input.log = log;
  if (const auto error = write_report_file(request.report_path, input))
    return fail("the report could not be written to \"" + request.report_path.string() + "\": " + *error);

  // Stays empty without a limit; then no verdict line is printed and the status is 0.
  std::optional<Verdict> verdict;
  if (request.fail_below) verdict = judge(tables.finals, *request.fail_below);
  if (!request.summary_path.empty()) {
    SummaryInput summary_input;
    summary_input.run = {merged.run.source, merged.run.sequence_length, n, n, false,
                         merged.run.msb_first, merged.run.tests};
    summary_input.tables = &tables;
    summary_input.started = started;
    summary_input.ended = local_time_text("%Y-%m-%dT%H:%M:%S");
    summary_input.fail_below = request.fail_below;
    summary_input.verdict = verdict;
    const std::string error = replace_file(request.summary_path, summary_json(summary_input));
    if (!error.empty()) return fail("the summary could not be written: " + error);
    std::printf("Summary written to %s\n", request.summary_path.c_str());
  }
  std::printf("Merged %d sequences from %zu files\n", n, request.inputs.size());
  std::printf("Report written to %s\n", request.report_path.c_str());
  // Status 3 needs both a limit and a failed verdict, and it comes only after the outputs are
  // written, so a failed verdict still leaves its report.
  if (!verdict) return 0;
  std::fputs(verdict_line(*verdict, *request.fail_below).c_str(), stdout);
  return verdict->failed ? kVerdictFail : 0;
}

}  // namespace zorvalin::cli
