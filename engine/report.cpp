/*
 * Prints a finished run's tables and log as one text and puts it on disk. write_report_text fixes
 * the order: opening and source lines, results, Pearson's test, statistical tests, running time,
 * log. It works out the shared column widths once and hands the pieces to a callback whose false
 * return ends the output early. report_text collects these pieces in a string, while one
 * write_report_file overload streams them into an AtomicFile that is opened, written and committed
 * in that order. looks_like_report tests for the opening constant the writer prints, so changing
 * it also changes which existing files are recognised.
 */
#include "engine/report.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string_view>

#include "core/version.h"
#include "engine/format.h"
#include "platform/whole_file.h"
#include "sources/bit_file_reader.h"

namespace zorvalin {
namespace {

// Every report opens with the program's name and version, e.g. "Zorvalin_MT v2.0.0".
constexpr const char* kReportOpening = "Zorvalin_MT v";

// The longest text in one column of a table's rows from `first_row` on.
int column_width(const TextTable& table, int column, int first_row) {
  std::size_t width = 0;
  for (int row = first_row; row < table.rows(); ++row) width = std::max(width, table.text(row, column).size());
  return static_cast<int>(width);
}

std::string source_lines(const ReportSource& source) {
  const std::string selection =
      source.selection.empty() ? std::string() : "Bit selection : " + source.selection + "\n";
  if (!source.generator && !source.selection.empty()) {
    // Whole little-endian words are read; the byte's bit order does not apply.
    if (source.standard_input) return strprintf("Input: %s\n", kStandardInputName) + selection;
    return strprintf("Input file: %s (%llu bytes)\n", source.source_text.c_str(),
                     static_cast<unsigned long long>(source.total_bytes)) + selection;
  }
  if (!source.generator) {
    const char* order = source.msb_first ? "most significant bit of each byte first"
                                         : "least significant bit of each byte first";
    if (source.standard_input)
      return strprintf("Input: %s\nBit order: %s\n", kStandardInputName, order);
    return strprintf("Input file: %s (%llu bytes)\nBit order: %s\n", source.source_text.c_str(),
                     static_cast<unsigned long long>(source.total_bytes), order);
  }
  std::string lines = strprintf("DLL used      : %s\n", source.source_text.c_str());
  if (source.generator_name) lines += strprintf("Generator name: %s\n", source.generator_name->c_str());
  if (source.generator_description)
    lines += strprintf("Description   : %s\n", source.generator_description->c_str());
  return lines + selection;
}

// One line per results row; the per-sequence columns come from the matrix when there is one.
template <class Out>
bool results_section(const TextTable& results, const PvalueMatrix* matrix, const PvalueFormat& format,
                     int w, int p, Out& out) {
  // A negative width makes printf pad on the right, so these headings start at the left edge of
  // their columns while the values below are right-aligned.
  if (!out(strprintf("%*s  pvals  %*s  %*s  %*s  %*s  %*s\n\n", w, "Test", -p, "KS", -p, "AD", -p,
                     "Bino", -p, "pv min", -p, "pv max")))
    return false;
  // With a matrix only the seven fixed columns come from the table; per-sequence columns it may
  // also hold would otherwise be printed twice.
  const int last_column = matrix ? ResultTables::kFixedColumns : results.columns();
  // This is p + 2 blanks, the length append_cell gives a cell that fits its column, so the summary
  // rows keep step.
  const std::string blank(static_cast<std::size_t>(p) + 2, ' ');
  std::string line;
  for (int row = 0; row < results.rows(); ++row) {
    // The summary rows take their names from the row labels, since cell (0, 0) may hold the
    // failure warning instead of a name.
    const std::string& name =
        row < ResultTables::kSummaryRows ? results.row_label(row) : results.text(row, 0);
    line = strprintf("%*s  ", w, name.c_str());
    line += strprintf("%5s  ", results.text(row, 1).c_str());
    for (int column = 2; column < last_column; ++column)
      line += strprintf("%*s  ", p, results.text(row, column).c_str());
    if (matrix) {
      for (std::size_t s = 0; s < matrix->sequences(); ++s) {
        if (row < ResultTables::kSummaryRows) {
          line += blank;
        } else {
          // Table row 3 is sub-test 0, hence the subtraction; the matrix needs a sub-test for each
          // row after the summary ones, as value() checks no range.
          format.append_cell(line, matrix->value(s, static_cast<std::size_t>(row - ResultTables::kSummaryRows)));
        }
      }
    }
    line += "\n";
    if (!out(line)) return false;
  }
  return true;
}

std::string pearson_section(const TextTable& pearson, int w, int p) {
  const int e = column_width(pearson, 2, 0);
  const int bins = pearson.columns() - 3;
  std::string text = "\n\n == Pearson's test ==\n\n";
  // The blanks between the fields add up to six here and in each row below, which keeps the bin
  // numbers above their counts; a bin then takes four characters for counts up to 999.
  text += strprintf("%*s  %*s   %*s ", w, "Test", p, "pval", e, "Exp");
  for (int b = 1; b <= bins; ++b) text += strprintf("%3d ", b);
  text += "\n";
  for (int row = 0; row < pearson.rows(); ++row) {
    text += strprintf("%*s  ", w, pearson.text(row, 0).c_str());
    text += strprintf(" %*s  ", p, pearson.text(row, 1).c_str());
    text += strprintf("%*s ", e, pearson.text(row, 2).c_str());
    for (int b = 0; b < bins; ++b) {
      // Bins beyond a sub-test's own bin count are empty: blanks of the same width.
      const std::string& count = pearson.text(row, 3 + b);
      text += count.empty() ? std::string("    ") : strprintf("%3d ", std::atoi(count.c_str()));
    }
    text += "\n";
  }
  return text;
}

std::string stat_tests_section(const TextTable& stats) {
  std::string text = "\n\n == Statistical tests ==\n\nTEST     KS       AD\n";
  for (int row = 0; row < stats.rows(); ++row) {
    text += strprintf("%3s ", stats.row_label(row).c_str());
    for (int column = 0; column < 2; ++column) text += strprintf("  %7s", stats.text(row, column).c_str());
    text += "\n";
  }
  return text;
}

// The log from its line `first` (0-based) on, each line ending with a line feed.
std::string log_lines_from(const std::string& log, int first) {
  std::string text;
  int line = 0;
  std::size_t start = 0;
  while (start < log.size()) {
    const std::size_t end = log.find('\n', start);
    const std::size_t stop = end == std::string::npos ? log.size() : end;
    if (line >= first) text.append(log, start, stop - start).append("\n");
    ++line;
    start = stop + 1;
  }
  return text;
}

}  // namespace

void write_report_text(const ReportInput& in, const std::function<bool(std::string_view)>& out) {
  const ResultTables& tables = *in.tables;
  // Measured from the first sub-test row on, so that the warning in cell (0, 0) cannot widen the
  // column.
  const int w = column_width(tables.results, 0, ResultTables::kSummaryRows);
  const int p = in.format.width();
  std::string text = strprintf("%s%s\n\n", kReportOpening, kProgramVersion);
  text += source_lines(in.source);
  text += strprintf("\nSequence length: %u bits       Number of sequences: %d       Date: %s\n\n",
                    in.sequence_length, in.sequences, in.date_time.c_str());
  if (!out(text)) return;
  auto emit = [&out](const std::string& piece) { return out(piece); };
  if (!results_section(tables.results, in.matrix, in.format, w, p, emit)) return;
  text.clear();
  if (tables.pearson.columns() > 3) text += pearson_section(tables.pearson, w, p);
  if (tables.stat_tests.rows() > 0) text += stat_tests_section(tables.stat_tests);
  if (in.running_time) text += strprintf("\n\n\tRunning time: %s\n", in.running_time->c_str());
  text += log_lines_from(in.log, in.source.generator ? 1 : 2);
  out(text);
}

std::string report_text(const ReportInput& in) {
  std::string text;
  write_report_text(in, [&text](std::string_view piece) {
    text.append(piece);
    return true;
  });
  return text;
}

std::optional<std::string> write_report_file(const std::filesystem::path& path, const std::string& text) {
  std::error_code error;
  // Replacing the path itself would put a file where the link was, so a link is resolved first; if
  // a lookup reports an error, the path is used as given.
  const std::filesystem::path target =
      std::filesystem::is_symlink(path, error) ? std::filesystem::weakly_canonical(path, error) : path;
  const std::string failure = replace_file(error ? path : target, text);
  if (failure.empty()) return std::nullopt;
  return failure;
}

std::optional<std::string> write_report_file(const std::filesystem::path& path,
                                             const ReportInput& input) {
  std::error_code error;
  const std::filesystem::path target =
      std::filesystem::is_symlink(path, error) ? std::filesystem::weakly_canonical(path, error) : path;
  AtomicFile file(error ? path : target);
  if (!file.open()) return file.error();
  // Pieces are gathered into blocks of about a megabyte before each write.
  std::string block;
  // Remembers the outcome of the latest block write, because write_report_text itself returns
  // nothing; handing it back from the callback stops further pieces.
  bool written = true;
  write_report_text(input, [&](std::string_view piece) {
    block.append(piece);
    if (block.size() >= (1u << 20)) {
      written = file.write(block);
      block.clear();
    }
    return written;
  });
  // The short-circuit keeps the commit from running after a failed write; `block` still holds the
  // remainder, which is below 1 MiB.
  if (!written || !file.write(block) || !file.commit()) return file.error();
  return std::nullopt;
}

bool looks_like_report(const std::filesystem::path& path) {
  // O_NONBLOCK keeps the open from waiting for a writer when the path names a FIFO.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  const std::string_view opening = kReportOpening;
  char head[32] = {};
  const ssize_t got = ::read(fd, head, opening.size());
  ::close(fd);
  // Only the 13 characters up to the "v" are compared, so a report of a different version also
  // matches, while a shorter file does not.
  return got == static_cast<ssize_t>(opening.size()) && opening == std::string_view(head, opening.size());
}

}  // namespace zorvalin
