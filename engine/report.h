// The plain-text report written at the end of every run that reached the sequence loop: a
// transcript of the result tables' texts (in collection order) followed by the message log.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "engine/pvalue_format.h"
#include "engine/result_tables.h"

namespace zorvalin {

struct ReportSource {
  bool generator = false;
  std::string source_text;                  // the source as the user gave it
  uint64_t total_bytes = 0;                 // file mode
  bool standard_input = false;              // file mode: the bits came from standard input
  bool msb_first = false;                   // file mode: bytes were read bit 7 first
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
  PvalueFormat format;
  std::string log;                          // the whole message log
};

// The report's text.
std::string report_text(const ReportInput& input);

// Writes the report through a temporary file in the same directory that then replaces the old
// report, so a failure part-way (a full disk) leaves the previous report as it was. A symbolic
// link is followed: the file it names is replaced, the link stays. On failure returns the
// system's reason.
std::optional<std::string> write_report_file(const std::filesystem::path& path,
                                             const std::string& text);

}  // namespace zorvalin
