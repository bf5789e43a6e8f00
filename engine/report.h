// The plain-text report written at the end of every run that reached the sequence loop: a
// transcript of the result tables' texts (in collection order) followed by the message log.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "engine/pvalue_format.h"
#include "engine/pvalue_matrix.h"
#include "engine/result_tables.h"

namespace zorvalin {

struct ReportSource {
  bool generator = false;
  std::string source_text;                  // the source as the user gave it
  uint64_t total_bytes = 0;                 // file mode
  bool standard_input = false;              // file mode: the bits came from standard input
  bool msb_first = false;                   // file mode: bytes were read bit 7 first
  std::string selection;                    // the bits taken from each word (--take), or empty
  std::optional<std::string> generator_name;
  std::optional<std::string> generator_description;
};

struct ReportInput {
  ReportSource source;
  uint32_t sequence_length = 0;
  int sequences = 0;                        // the final N
  std::string date_time;                    // "YYYY-MM-DD hh:mm:ss"
  std::optional<std::string> running_time;  // absent when no sequence was tested
  const ResultTables* tables = nullptr;
  // Every p-value of the run: the results table's per-sequence columns are printed from it,
  // so a table without those columns (a merge of shards) gives the same report.
  const PvalueMatrix* matrix = nullptr;
  PvalueFormat format;
  std::string log;                          // the whole message log
};

// The report's text.
std::string report_text(const ReportInput& input);

// The report's text in pieces, in order, each handed to `out` (a report of thousands of
// sequences need not be held whole).
void write_report_text(const ReportInput& input, const std::function<bool(std::string_view)>& out);

// Writes the report through a temporary file in the same directory that then replaces the old
// report, so a failure part-way (a full disk) leaves the previous report as it was. A symbolic
// link is followed: the file it names is replaced, the link stays. On failure returns the
// system's reason.
std::optional<std::string> write_report_file(const std::filesystem::path& path,
                                             const std::string& text);
// The same, writing the report for `input` piece by piece.
std::optional<std::string> write_report_file(const std::filesystem::path& path,
                                             const ReportInput& input);

// Whether the file at `path` opens as our reports do ("Zorvalin_MT v"): a name chosen by a
// generator library may replace such a file, never any other.
bool looks_like_report(const std::filesystem::path& path);

}  // namespace zorvalin
