#include "outputs/merge.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>

#include "battery/battery_table.h"
#include "outputs/html_report.h"
#include "outputs/json_summary.h"
#include "outputs/verdict.h"
#include "engine/format.h"
#include "engine/report.h"
#include "engine/run_ending.h"
#include "engine/summary.h"
#include "platform/thread_clock.h"
#include "platform/whole_file.h"
#include "sources/bit_selection.h"
#include "sources/generator_library.h"
#include "stats/tail_functions.h"

namespace zorvalin::outputs {
namespace {

constexpr std::size_t kMaxRecordLine = std::size_t{16} << 20;   // a run or end line (JSON)
constexpr std::size_t kMaxRowLine = std::size_t{64} << 10;      // a row: number, label, p-value

// The lines of a p-value file: from an open descriptor through one buffer (a shard of any size
// costs the buffer and its longest line), or from text in memory. A line longer than its limit
// is refused once that many bytes are in: no input makes the buffer grow past the limit.
class LineReader {
 public:
  enum class Next { line, end, too_long, failed };

  // Takes over `fd`, a regular file of `size` bytes.
  LineReader(int fd, std::size_t size) : fd_(fd), size_(size), buffer_(kInitialBuffer) {
    data_ = buffer_.data();
  }
  explicit LineReader(std::string_view text)
      : size_(text.size()), data_(text.data()), end_(text.size()), eof_(true) {}
  ~LineReader() {
    if (fd_ >= 0) ::close(fd_);
  }
  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;

  // The next line without its line feed, and whether it ended with one. A line may hold `limit`
  // bytes, one that starts with "#" `comment_limit`. For a line too long, `line` holds its start.
  Next next(std::string_view& line, bool& terminated, std::size_t limit, std::size_t comment_limit) {
    std::size_t searched = 0;   // bytes from begin_ known to hold no line feed
    for (;;) {
      const char* start = data_ + begin_;
      const std::size_t available = end_ - begin_;
      const std::size_t bound = available > 0 && *start == '#' ? comment_limit : limit;
      const std::size_t scan = std::min(available, bound + 1);
      searched = std::min(searched, scan);
      if (const void* newline = std::memchr(start + searched, '\n', scan - searched)) {
        const std::size_t length = static_cast<std::size_t>(static_cast<const char*>(newline) - start);
        return take(line, terminated, length, length + 1, true);
      }
      searched = scan;
      if (scan > bound) {
        ++line_number_;
        line = std::string_view(start, std::min<std::size_t>(available, 80));
        return Next::too_long;
      }
      if (eof_) {
        if (available == 0) return Next::end;
        return take(line, terminated, available, available, false);
      }
      if (!refill(bound)) return Next::failed;
    }
  }
  // The number of the line next() gave last, from 1.
  long long line_number() const { return line_number_; }
  // Bytes taken as lines so far, and the whole input's size.
  std::size_t offset() const { return consumed_ + begin_; }
  std::size_t size() const { return size_; }
  int error() const { return error_; }

 private:
  static constexpr std::size_t kInitialBuffer = std::size_t{1} << 22;

  Next take(std::string_view& line, bool& terminated, std::size_t length, std::size_t used, bool lf) {
    line = std::string_view(data_ + begin_, length);
    begin_ += used;
    terminated = lf;
    ++line_number_;
    return Next::line;
  }
  // Reads more after the unread part (moved to the buffer's start); the buffer grows only while
  // the line may still be within `bound`.
  bool refill(std::size_t bound) {
    if (begin_ > 0) {
      std::memmove(buffer_.data(), buffer_.data() + begin_, end_ - begin_);
      consumed_ += begin_;
      end_ -= begin_;
      begin_ = 0;
    }
    if (end_ == buffer_.size()) {
      buffer_.resize(std::min(buffer_.size() * 2, bound + 1));
      data_ = buffer_.data();
    }
    for (;;) {
      const ssize_t got = ::read(fd_, buffer_.data() + end_, buffer_.size() - end_);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) {
        error_ = errno;
        return false;
      }
      if (got == 0) eof_ = true;
      end_ += static_cast<std::size_t>(got);
      return true;
    }
  }

  int fd_ = -1;
  std::size_t size_ = 0;
  std::vector<char> buffer_;
  const char* data_ = nullptr;
  std::size_t begin_ = 0, end_ = 0, consumed_ = 0;
  bool eof_ = false;
  int error_ = 0;
  long long line_number_ = 0;
};

// What a merge input is when it is not a regular file.
const char* file_kind(mode_t mode) {
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISSOCK(mode)) return "a socket";
  return "not a regular file";
}

std::string range_text(uint64_t first, uint64_t last) {
  return first == last ? strprintf("sequence %llu", static_cast<unsigned long long>(first))
                       : strprintf("sequences %llu..%llu", static_cast<unsigned long long>(first),
                                   static_cast<unsigned long long>(last));
}

// "sequence 5 is missing", "sequences 5..7 are missing".
std::string missing_text(uint64_t first, uint64_t last) {
  return range_text(first, last) + (first == last ? " is missing" : " are missing");
}

std::string name_of(const std::string& path) { return "\"" + path + "\""; }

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
  const std::string both = name_of(a) + " and " + name_of(b);
  if (ra.source_fingerprint && rb.source_fingerprint)
    if (const auto difference = fingerprint_difference(*ra.source_fingerprint, *rb.source_fingerprint))
      return both + " differ in " + *difference;
  if (ra.sequence_length != rb.sequence_length)
    return strprintf("%s differ in the sequence length n: %u and %u bits", both.c_str(),
                     ra.sequence_length, rb.sequence_length);
  if (ra.msb_first != rb.msb_first) return both + " differ in the bit order (--bit-order)";
  if (ra.selection != rb.selection)
    return both + " differ in the bit selection (--take, --word-bits): " +
           (ra.selection.active() ? selection_text(ra.selection) : std::string("none")) + " and " +
           (rb.selection.active() ? selection_text(rb.selection) : std::string("none"));
  if (ra.digits != rb.digits)
    return strprintf("%s differ in the p-value digits: %d and %d", both.c_str(), ra.digits, rb.digits);
  std::vector<int> slots_a, slots_b;
  for (const TestRecord& t : ra.tests) slots_a.push_back(t.slot);
  for (const TestRecord& t : rb.tests) slots_b.push_back(t.slot);
  if (slots_a != slots_b)
    return both + " differ in the tests: " + test_names(ra.tests) + " and " + test_names(rb.tests);
  for (std::size_t i = 0; i < ra.tests.size(); ++i)
    if (ra.tests[i].parameters != rb.tests[i].parameters)
      return both + " differ in the parameters of " + ra.tests[i].name + ": " +
             parameters_text(ra.tests[i]) + " and " + parameters_text(rb.tests[i]);
  return std::nullopt;
}

// A line of a file as a message shows it: cut, with control characters escaped, so that a
// damaged file cannot move the terminal's cursor.
std::string shown(std::string_view text, std::size_t most = 80) {
  std::string out;
  for (const char c : text.substr(0, most)) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F)
      out += strprintf("\\x%02X", u);
    else
      out += c;
  }
  return text.size() > most ? out + "..." : out;
}

struct Shard {
  std::string path;
  RunRecord run;
  EndRecord end;
  std::vector<double> values;   // the file's p-values, sequence after sequence
  bool unfinished = false;      // no end line (a killed shard): its whole sequences were taken
  uint64_t first() const { return run.first + 1; }   // 1-based, as the file numbers them
  uint64_t last() const { return run.first + static_cast<uint64_t>(end.tested); }
};

// The sub-tests of the first sequence read (from whichever file came first): every sequence of
// every file must have them, in this order.
struct Labels {
  std::vector<std::string> names;
  std::string file;
  long long sequence = 0;
};

struct Row {
  long long sequence = 0;
  std::string_view label;
  std::string unquoted;   // the label when it was quoted
  double value = 0;
  std::string_view value_text;
};

// A p-value as a run writes it: within [0, 1], or one of the markers "fail" and "short".
bool is_pvalue_or_marker(double p) { return (p >= 0 && p <= 1) || p == kFailMarker || p == kShortMarker; }

// "sequence,label,pvalue" with the label quoted when it holds a comma or a quote.
bool parse_row(std::string_view line, Row& row) {
  const char* p = line.data();
  const char* end = p + line.size();
  auto [after, ec] = std::from_chars(p, end, row.sequence);
  if (ec != std::errc() || after == end || *after != ',') return false;
  p = after + 1;
  const char* label_end = nullptr;
  if (p < end && *p == '"') {
    row.unquoted.clear();
    for (++p; p < end; ++p) {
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
  const auto [value_end, value_ec] = std::from_chars(label_end + 1, end, row.value);
  row.value_text = std::string_view(label_end + 1, static_cast<std::size_t>(end - label_end - 1));
  return value_ec == std::errc() && value_end == end;
}

// Reads one p-value file from its first line to its end line: the run line (which must agree
// with that of `first_file`, the first file read, when there is one), every row into
// `shard.values`, the end line. Memory follows what the file holds: the values of the sequences
// it has, not the counts its records claim.
std::optional<std::string> read_shard(LineReader& reader, Shard& shard, Labels& labels,
                                      const Shard* first_file, bool partial) {
  using Next = LineReader::Next;
  const std::string name = name_of(shard.path);
  const auto at_line = [&]() { return name + ", line " + std::to_string(reader.line_number()); };
  const auto not_a_shard = [&](const std::string& why) {
    return name + " is not a shard's p-value file (written by zorvalin-cli --pvalues): " + why;
  };
  const auto unreadable = [&]() {
    return name + " could not be read to its end: " + std::strerror(reader.error());
  };
  const auto truncated = [&](std::string_view line) {
    return name + " is truncated: its last line is cut (\"" + shown(line, 60) + "\")";
  };
  std::string_view line;
  bool terminated = false;
  Next got = reader.next(line, terminated, kMaxRowLine, kMaxRowLine);
  if (got == Next::end) return name + " is empty";
  if (got == Next::failed) return unreadable();
  if (got == Next::too_long || line != kFileLine)
    return not_a_shard(std::string("it does not start with \"") + kFileLine + "\"");
  if (!terminated) return truncated(line);
  got = reader.next(line, terminated, kMaxRecordLine, kMaxRecordLine);
  if (got == Next::failed) return unreadable();
  if (got == Next::end) return not_a_shard("it has no second line");
  if (got == Next::too_long)
    return not_a_shard(strprintf("its second line is longer than %zu MiB", kMaxRecordLine >> 20));
  if (auto problem = parse_run_line(std::string(line), shard.run))
    return not_a_shard("its second line: " + *problem);
  if (!terminated) return truncated(line);
  if (first_file)
    if (auto problem = mismatch(first_file->path, first_file->run, shard.path, shard.run)) return problem;
  got = reader.next(line, terminated, kMaxRowLine, kMaxRowLine);
  if (got == Next::failed) return unreadable();
  if (got != Next::line || line != kColumnLine)
    return name + ": the third line is not \"" + kColumnLine + "\"";
  if (!terminated) return truncated(line);

  const long long last_asked = static_cast<long long>(shard.run.first) + shard.run.requested;
  long long expected = static_cast<long long>(shard.first());   // the sequence of the next rows
  long long held = 0;                                            // sequences closed
  std::size_t x = 0;                                             // rows of `expected` so far
  const bool collecting = labels.names.empty();   // this file's first sequence names the sub-tests
  const std::size_t rows_start = reader.offset();
  const auto close_sequence = [&]() -> std::optional<std::string> {
    if (collecting && held == 0) {
      labels.file = shard.path;
      labels.sequence = expected;
    } else if (x != labels.names.size()) {
      return strprintf("%s: sequence %lld has %zu p-values instead of %zu", name.c_str(), expected, x,
                       labels.names.size());
    }
    if (held == 0) {
      // Room for the sequences the file's size allows, at the first sequence's length in text.
      const std::size_t text = std::max<std::size_t>(reader.offset() - rows_start, 1);
      const std::size_t fits = reader.size() / text + 1;
      shard.values.reserve(x * std::min<std::size_t>(fits, static_cast<std::size_t>(shard.run.requested)));
    }
    ++held;
    ++expected;
    x = 0;
    return std::nullopt;
  };
  // A shard that did not finish (killed: no end line, perhaps its last line cut short): with
  // --partial its whole sequences are taken. The file was written a sequence at a time, so a
  // file that ends at a line's end ends with a whole sequence; a cut line belongs to the one it
  // was writing, which is dropped unless the rows before the cut already make a whole sequence.
  const auto take_whole_sequences = [&](bool cut) -> std::optional<std::string> {
    const bool known_length = !(collecting && held == 0);
    if (x > 0 && (!cut || (known_length && x == labels.names.size()))) {
      if (auto problem = close_sequence()) return problem;
    } else {
      shard.values.resize(shard.values.size() - x);
      if (!known_length) labels.names.clear();
    }
    shard.unfinished = true;
    shard.end = EndRecord{};
    shard.end.tested = static_cast<int>(held);
    return std::nullopt;
  };
  Row row;
  for (;;) {
    got = reader.next(line, terminated, kMaxRowLine, kMaxRecordLine);
    if (got == Next::failed) return unreadable();
    if (got == Next::end || (partial && got == Next::line && !terminated)) {
      if (partial) return take_whole_sequences(got != Next::end);
      return name + " is incomplete: it does not end with its end line (the run did not finish, "
                    "or the file was cut); --partial merges its whole sequences";
    }
    if (got == Next::too_long)
      return at_line() + strprintf(": the line is longer than %s (\"%s\")",
                                   line.starts_with("#") ? "16 MiB" : "64 KiB", shown(line, 40).c_str());
    if (!terminated) return truncated(line) + "; --partial merges its whole sequences";
    if (line.starts_with("#")) {
      if (line.starts_with(kEndLinePrefix)) break;
      continue;
    }
    if (!parse_row(line, row)) return at_line() + ": malformed row \"" + shown(line) + "\"";
    if (!is_pvalue_or_marker(row.value))
      return at_line() + ": the p-value \"" + shown(row.value_text) +
             "\" is outside [0, 1] and is neither marker (-1 \"fail\", -2 \"short\")";
    if (row.sequence != expected) {
      if (row.sequence != expected + 1 || x == 0)
        return strprintf("%s: sequence %lld found where sequence %lld was expected", at_line().c_str(),
                         row.sequence, x == 0 ? expected : expected + 1);
      if (auto problem = close_sequence()) return problem;
    }
    if (row.sequence > kMaxSequences)
      return strprintf("%s: sequence %lld: a run has at most %d sequences", at_line().c_str(),
                       row.sequence, kMaxSequences);
    if (row.sequence > last_asked)
      return at_line() + ": it holds " + range_text(row.sequence, row.sequence) +
             ", beyond the sequences its run line asks for (" +
             (shard.run.requested == 0 ? std::string("none")
                                       : range_text(shard.first(), static_cast<uint64_t>(last_asked))) +
             ")";
    if (collecting && held == 0) {
      labels.names.emplace_back(row.label);
    } else if (x >= labels.names.size() || row.label != labels.names[x]) {
      return strprintf("%s: sequence %lld does not have the sub-tests of sequence %lld in %s "
                       "(\"%s\" at position %zu)",
                       at_line().c_str(), row.sequence, labels.sequence, name_of(labels.file).c_str(),
                       shown(row.label).c_str(), x + 1);
    }
    shard.values.push_back(row.value);
    ++x;
  }
  if (auto problem = parse_end_line(std::string(line), shard.end))
    return at_line() + ": its end line cannot be read: " + *problem;
  const long long end_line = reader.line_number();
  got = reader.next(line, terminated, kMaxRowLine, kMaxRecordLine);
  if (got == Next::failed) return unreadable();
  if (got != Next::end)
    return strprintf("%s: the file goes on after its end line (line %lld)", name.c_str(), end_line);
  if (x > 0)
    if (auto problem = close_sequence()) return problem;
  if (shard.end.tested > shard.run.requested)
    return strprintf("%s: its end line counts %d sequences, more than the %d its run line asks for",
                     name.c_str(), shard.end.tested, shard.run.requested);
  if (held != shard.end.tested)
    return strprintf("%s: its end line counts %d sequences but it holds %lld", name.c_str(),
                     shard.end.tested, held);
  return std::nullopt;
}

// Opens a merge input for reading. Only a regular file: a FIFO would block (O_NONBLOCK keeps
// the open itself from waiting for a writer) and a device such as /dev/zero never ends.
std::optional<std::string> open_regular(const std::string& path, int& fd, std::size_t& size) {
  fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return name_of(path) + " cannot be opened: " + std::strerror(errno);
  struct stat status {};
  std::optional<std::string> problem;
  if (::fstat(fd, &status) != 0)
    problem = name_of(path) + " cannot be read: " + std::strerror(errno);
  else if (!S_ISREG(status.st_mode))
    problem = name_of(path) + " is " + file_kind(status.st_mode) +
              ": a shard's p-value file is read from a regular file";
  if (problem) {
    ::close(fd);
    fd = -1;
    return problem;
  }
  size = static_cast<std::size_t>(status.st_size);
  return std::nullopt;
}

// A stretch of the run's sequences that no file holds, with the files around it.
struct Gap {
  uint64_t first = 0, last = 0;
  const Shard* before = nullptr;   // the file holding the sequence before it, if any
  const Shard* after = nullptr;    // the file holding the sequence after it, if any
};

// "sequences 7..9 of the run's 9 are missing: no file holds them (after "s1.csv"; --shard 2/3
// tests them)". The shards named are those of `split` (S, with N = `sequences`).
std::string gap_text(const Gap& gap, std::optional<int> sequences, std::optional<int> split) {
  const bool one = gap.first == gap.last;
  std::string text = range_text(gap.first, gap.last);
  if (sequences) text += strprintf(" of the run's %d", *sequences);
  text += one ? " is missing: no file holds it (" : " are missing: no file holds them (";
  if (gap.before && gap.after)
    text += "between " + name_of(gap.before->path) + " and " + name_of(gap.after->path);
  else if (gap.after)
    text += "before " + name_of(gap.after->path);
  else
    text += "after " + name_of(gap.before->path);
  if (sequences && split) {
    const int part = *sequences / *split;
    const auto shard_of = [&](uint64_t s) { return std::min(static_cast<int>((s - 1) / part), *split - 1); };
    const int from = shard_of(gap.first), to = shard_of(gap.last);
    std::string shards;
    for (int i = from; i <= to; ++i)
      shards += (i == from ? "" : i == to ? " and " : ", ") + strprintf("%d/%d", i, *split);
    text += "; --shard " + shards + (from == to ? " tests " : " test ") + (one ? "it" : "them");
  }
  return text + ")";
}

// "s1.csv tested sequences 1..5 of sequences 1..10 (it was stopped): sequences 6..10 are missing"
std::string fell_short_text(const Shard& shard) {
  return name_of(shard.path) + " tested " +
         (shard.end.tested == 0 ? std::string("no sequence") : range_text(shard.first(), shard.last())) +
         " of " + range_text(shard.first(), shard.run.first + shard.run.requested) +
         (shard.end.stopped ? " (it was stopped)" : " (its source ran short)") + ": " +
         missing_text(shard.last() + 1, shard.run.first + shard.run.requested);
}

// Checks that the shards, each read whole and of one run, hold the run's sequences each once
// (all of them unless `partial`), and puts their values into one matrix.
MergeRead combine(std::vector<Shard> shards, const Labels& labels, bool partial) {
  if (shards.empty()) return {std::nullopt, "no p-value files to merge"};
  // The run's N and split, from the files that record them (--shard and whole runs do).
  const Shard* named = nullptr;
  std::optional<int> split;
  for (const Shard& shard : shards) {
    if (!shard.run.run_sequences) continue;
    if (named && *named->run.run_sequences != *shard.run.run_sequences)
      return {std::nullopt, strprintf("%s and %s differ in the run's number of sequences (-N): %d and %d",
                                      name_of(named->path).c_str(), name_of(shard.path).c_str(),
                                      *named->run.run_sequences, *shard.run.run_sequences)};
    if (!named) named = &shard;
    if (shard.run.shard && !split) split = shard.run.shard->second;
  }
  const std::optional<int> run_sequences =
      named ? named->run.run_sequences : std::optional<int>();
  for (const Shard& shard : shards)
    if (run_sequences && shard.end.tested > 0 && shard.last() > static_cast<uint64_t>(*run_sequences))
      return {std::nullopt, name_of(shard.path) + " holds " + range_text(shard.first(), shard.last()) +
                                strprintf(", beyond the %d sequences of the run of %s", *run_sequences,
                                          name_of(named->path).c_str())};

  std::stable_sort(shards.begin(), shards.end(),
                   [](const Shard& a, const Shard& b) { return a.run.first < b.run.first; });
  // What the merge took of shards that did not finish, said with the missing sequences.
  std::vector<std::string> unfinished;
  for (const Shard& shard : shards)
    if (shard.unfinished)
      unfinished.push_back(name_of(shard.path) + " has no end line (the shard did not finish): " +
                           (shard.end.tested == 0 ? std::string("no whole sequence in it")
                                                  : strprintf("its %d whole sequence%s taken", shard.end.tested,
                                                              shard.end.tested == 1 ? " is" : "s are")));
  std::erase_if(shards, [](const Shard& s) { return s.end.tested == 0; });
  if (shards.empty()) return {std::nullopt, "the p-value files hold no sequence"};
  std::vector<Gap> gaps;
  uint64_t next = 1;
  const Shard* previous = nullptr;
  for (const Shard& shard : shards) {
    if (shard.first() < next)
      return {std::nullopt, name_of(previous->path) + " (" +
                                range_text(previous->first(), previous->last()) + ") and " +
                                name_of(shard.path) + " (" + range_text(shard.first(), shard.last()) +
                                ") overlap in " +
                                range_text(shard.first(), std::min(previous->last(), shard.last()))};
    if (shard.first() > next) gaps.push_back({next, shard.first() - 1, previous, &shard});
    next = shard.last() + 1;
    previous = &shard;
  }
  if (run_sequences && next <= static_cast<uint64_t>(*run_sequences))
    gaps.push_back({next, static_cast<uint64_t>(*run_sequences), previous, nullptr});
  std::string missing;
  for (const Gap& gap : gaps) missing += (missing.empty() ? "" : "; ") + gap_text(gap, run_sequences, split);
  // A shard that tested fewer sequences than it was asked (stopped, or its source ran short) is
  // whole when another file holds the rest (a run of the missing ones with --first); a gap after
  // it is said as its own shortfall.
  if (!gaps.empty() && !partial) {
    const Gap& gap = gaps.front();
    const bool fell_short = gap.before && gap.before->end.tested < gap.before->run.requested;
    return {std::nullopt, (fell_short ? fell_short_text(*gap.before) : missing) +
                              "; --partial merges the sequences the files hold"};
  }

  MergedShards merged;
  merged.run = shards[0].run;
  // The source's facts come from a shard that finished, when one did.
  const auto finished = std::find_if(shards.begin(), shards.end(), [](const Shard& s) { return !s.unfinished; });
  merged.end = finished != shards.end() ? finished->end : shards[0].end;
  merged.unfinished = std::move(unfinished);
  merged.sequences = 0;
  for (const Shard& shard : shards) merged.sequences += shard.end.tested;
  merged.run_sequences = run_sequences ? *run_sequences : static_cast<int>(next - 1);
  for (const Gap& gap : gaps) merged.missing.emplace_back(gap.first, gap.last);
  merged.missing_text = missing;
  merged.run.requested = merged.sequences;
  merged.end.tested = merged.sequences;
  merged.end.cpu_seconds = {};
  merged.end.generation_seconds = merged.end.testing_seconds = merged.end.running_seconds = 0;
  for (const Shard& shard : shards) {
    for (int slot = 0; slot < kSlotCount; ++slot) merged.end.cpu_seconds[slot] += shard.end.cpu_seconds[slot];
    merged.end.generation_seconds += shard.end.generation_seconds;
    merged.end.testing_seconds += shard.end.testing_seconds;
    merged.end.running_seconds += shard.end.running_seconds;
  }
  // Each file's values move into the matrix and are freed at once: the peak is the matrix and
  // one file's values.
  merged.matrix.assign(labels.names, 0);
  merged.matrix.reserve(static_cast<std::size_t>(merged.sequences));
  for (Shard& shard : shards) {
    merged.matrix.append_sequences(shard.values);
    std::vector<double>().swap(shard.values);
  }
  return {std::move(merged), {}};
}

// The first file read, for the ones after it to agree with; none while the first is read.
const Shard* first_file(const std::vector<Shard>& shards) {
  return shards.size() > 1 ? &shards.front() : nullptr;
}

}  // namespace

MergeRead read_shards(const std::vector<std::string>& paths, bool partial) {
  std::vector<Shard> shards;
  Labels labels;
  for (const std::string& path : paths) {
    int fd = -1;
    std::size_t size = 0;
    if (auto problem = open_regular(path, fd, size)) return {std::nullopt, *problem};
    LineReader reader(fd, size);
    shards.push_back({path, {}, {}, {}});
    if (auto problem = read_shard(reader, shards.back(), labels, first_file(shards), partial))
      return {std::nullopt, *problem};
  }
  return combine(std::move(shards), labels, partial);
}

std::optional<std::string> read_resume_point(const std::string& path, ResumePoint& point) {
  int fd = -1;
  std::size_t size = 0;
  if (auto problem = open_regular(path, fd, size)) return problem;
  LineReader reader(fd, size);
  Shard shard{path, {}, {}, {}};
  Labels labels;
  if (auto problem = read_shard(reader, shard, labels, nullptr, true)) return problem;
  point.run = shard.run;
  point.whole = shard.end.tested;
  point.values.assign(labels.names, 0);
  if (point.whole > 0 && !labels.names.empty()) point.values.append_sequences(shard.values);
  point.end = shard.unfinished ? std::nullopt : std::optional<EndRecord>(shard.end);
  // The offset: after the last row of the last whole sequence, or after the column line.
  const WholeFile file = read_whole_file(path);
  if (file.status != ReadStatus::ok) return name_of(path) + " cannot be read again: " + file.error;
  const std::string_view text(reinterpret_cast<const char*>(file.bytes.data()), file.bytes.size());
  const long long last_whole = static_cast<long long>(shard.run.first) + point.whole;
  std::size_t at = 0;
  for (int header = 0; header < 3; ++header) at = text.find('\n', at) + 1;
  point.offset = at;
  while (at < text.size()) {
    const std::size_t end = text.find('\n', at);
    if (end == std::string_view::npos || text[at] == '#') break;
    long long sequence = 0;
    std::from_chars(text.data() + at, text.data() + end, sequence);
    if (sequence > last_whole) break;
    at = end + 1;
    point.offset = at;
  }
  return std::nullopt;
}

MergeRead read_shard_texts(const std::vector<ShardText>& files, bool partial) {
  std::vector<Shard> shards;
  Labels labels;
  for (const ShardText& file : files) {
    LineReader reader(file.text);
    shards.push_back({file.name, {}, {}, {}});
    if (auto problem = read_shard(reader, shards.back(), labels, first_file(shards), partial))
      return {std::nullopt, *problem};
  }
  return combine(std::move(shards), labels, partial);
}

MergeOutcome::MergeOutcome(MergedShards shards, const std::filesystem::path& program_dir)
    : merged(std::move(shards)), format(merged.run.digits), summary(tables, format) {
  tables.reset();
  summary.adopt_matrix(std::move(merged.matrix));
  summary.summarise_whole();

  // The log as the whole run would have ended it.
  log = merged.run.log + skipped_tests_text(merged.run.sequence_length, merged.run_sequences,
                                            merged.end.skipped);
  if (const auto problem = write_statistical_tests(tables, program_dir, platform::hardware_threads())) {
    log += strprintf("\n\t!! ERROR !!\nThe statistical tests are left out: %s\n\n", problem->c_str());
    tables.finals.panel_missing = *problem;
  }
  SlotFlags enabled{};
  for (const TestRecord& test : merged.run.tests) enabled[test.slot] = true;
  SlotOrder order{};
  for (int slot = 0; slot < kSlotCount; ++slot) order[slot] = slot;
  sort_by_cpu_time(order, merged.end.cpu_seconds);
  log += cpu_table_text(enabled, order, merged.end.cpu_seconds, merged.end.testing_seconds,
                        merged.end.threads);
  ClosingFigures figures;
  figures.generator = is_generator_path(merged.run.source);
  figures.generation_seconds = merged.end.generation_seconds;
  figures.sequence_length = merged.run.sequence_length;
  figures.tested = figures.requested = merged.sequences;
  figures.testing_seconds = merged.end.testing_seconds;
  log += closing_lines_text(figures);
  if (!merged.missing.empty())
    log += strprintf("\n\t!! WARNING !!   Partial merge: %s. This report covers the %d sequence(s) "
                     "the files hold.\n",
                     merged.missing_text.c_str(), merged.sequences);
  for (const std::string& shard : merged.unfinished) log += "\t" + shard + ".\n";
}

ReportInput MergeOutcome::report_input(const std::string& date_time) const {
  ReportInput input;
  input.source.generator = is_generator_path(merged.run.source);
  input.source.source_text = merged.run.source;
  input.source.msb_first = merged.run.msb_first;
  input.source.selection = selection_text(merged.run.selection);
  input.source.total_bytes = merged.end.total_bytes;
  input.source.generator_name = merged.end.generator_name;
  input.source.generator_description = merged.end.generator_description;
  input.sequence_length = merged.run.sequence_length;
  input.sequences = merged.sequences;
  input.date_time = date_time;
  input.running_time = format_duration(merged.end.running_seconds, 2);
  input.tables = &tables;
  input.matrix = &summary.matrix();
  input.format = format;
  input.log = log;
  return input;
}

SummaryRun MergeOutcome::summary_run() const {
  SummaryRun run{merged.run.source,  merged.run.sequence_length, merged.run_sequences, merged.sequences,
                 false,              merged.run.msb_first,       merged.run.tests,      {}};
  run.selection = merged.run.selection;
  run.skipped = merged.end.skipped;
  if (!merged.missing.empty()) run.partial = PartialMerge{merged.missing, merged.missing_text};
  return run;
}

}  // namespace zorvalin::outputs
