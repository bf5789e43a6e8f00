// The report of a whole run on a fixed input, compared with a reviewed golden file after the
// fields that vary from run to run (dates, times, CPU shares) are masked.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "engine/driver.h"
#include "engine/report.h"
#include "tests/battery/battery_fixture.h"
#include "tests/engine/recording_view.h"

namespace zorvalin {
namespace {

namespace fs = std::filesystem;

// Binary mode keeps the bytes as they are on disk, so line endings count in the comparison. A file
// that cannot be opened gives an empty string, so a missing golden file shows up as a text
// mismatch in the test.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The rules run in order, each on the output of the one before. A CPU row such as "\n Serial
// 0:00:01.25  40.0%" becomes "\n<test>  <cpu>", which makes rows equal in whatever order they
// come, while their number is still compared. The total line escapes that rule because its colon
// is not in the name's character class.
std::string mask_variable_fields(std::string text) {
  const std::pair<const char*, const char*> rules[] = {
      {R"(Date: \d{4}-\d\d-\d\d \d\d:\d\d:\d\d)", "Date: <date>"},
      {R"(Running time: [0-9:.]+)", "Running time: <time>"},
      {R"(Testing phase duration: [0-9:.]+)", "Testing phase duration: <time>"},
      // CPU-time rows come in the order of the tests' CPU times, which varies.
      {R"(\n *[A-Za-z' -]+  \d+:\d\d:\d\d\.\d\d +[0-9.]+%)", "\n<test>  <cpu>"},
      {R"(Total CPU time:  [0-9:.]+ \(CPU load: [0-9.]+%\))", "Total CPU time: <cpu>"},
  };
  for (const auto& [pattern, replacement] : rules)
    text = std::regex_replace(text, std::regex(pattern), replacement);
  return text;
}

TEST(Report, WholeRunMatchesTheGoldenLayout) {
  const fs::path dir = fs::path(ZORVALIN_TEST_TMP) / "report";
  fs::create_directories(dir);
  const fs::path input = dir / "fixed.bin";
  {
    // The fixed seed gives the same input on every run, which the golden file relies on. The
    // enclosing block closes the stream, so the file is flushed before the run reads it.
    battery_test::Xoshiro256 random(2024);
    std::ofstream out(input, std::ios::binary);
    // 10 * 1048576 / 64 = 163840 words of 64 bits, exactly the ten sequences of 1048576 bits
    // requested below.
    for (int i = 0; i < 10 * 1048576 / 64; ++i) {
      const uint64_t word = random.next();
      out.write(reinterpret_cast<const char*>(&word), sizeof word);
    }
  }
  RunRequest request;
  request.config = make_run_config(TestSettings::initial(), RunSettings{});
  request.config.input_path = input.string();
  request.config.seq_length = 1048576;
  request.config.seq_count = 10;
  request.config.max_concurrent = 2;
  for (int slot : {2, 20, 22}) request.enabled[slot] = true;
  std::vector<int> walk;
  for (const DisplayListRow& row : default_display_list()) walk.push_back(row.slot);
  request.display_order = make_display_order(request.enabled, walk);
  request.program_dir = dir;
  // The run's program directory is the scratch directory, so the table is copied there first.
  // Without overwrite_existing the copy would throw as soon as an earlier run had left its file
  // behind.
  fs::copy_file(fs::path(ZORVALIN_PROGRAM_DIR) / "critical_values.bin", dir / "critical_values.bin",
                fs::copy_options::overwrite_existing);
  RunState state;
  testing::RecordingView view(state);
  ASSERT_EQ(run(request, view, state), 0);
  ASSERT_FALSE(request.report_error);
  EXPECT_EQ(request.report_written, dir / "_Zorvalin.txt");

  // The report's own first lines name the input as the user gave it; mask its directory.
  std::string report = read_file(dir / "_Zorvalin.txt");
  report = std::regex_replace(report, std::regex(dir.string() + "/"), "<dir>/");
  const std::string actual = mask_variable_fields(report);
  const fs::path golden = fs::path(ZORVALIN_SOURCE_DIR) / "tests/engine/data/report_golden.txt";
  // With the variable set, the golden file is rewritten before it is compared, so the check below
  // reads back the text just written. The temporary stream closes at the end of the statement.
  if (std::getenv("ZORVALIN_UPDATE_GOLDEN")) std::ofstream(golden, std::ios::binary) << actual;
  // Written on success as well as on failure, so that it can be compared with the golden file by
  // hand.
  std::ofstream(dir / "actual.txt", std::ios::binary) << actual;
  EXPECT_EQ(actual, read_file(golden)) << "actual report: " << (dir / "actual.txt");
}

// Bins start at column 3, after the fixed ones. The row fills bin "1" and leaves bin "2" unset,
// and that one must still take up its width before the line break.
TEST(Report, EmptyPearsonBinsPrintAsBlanksAndUnwritableFilesReportTheReason) {
  ResultTables tables;
  tables.pearson.add_column("1");
  tables.pearson.add_column("2");
  tables.pearson.add_row("1");
  tables.pearson.set(0, 0, "T");
  tables.pearson.set(0, 1, "     /");
  tables.pearson.set(0, 2, "1.0");
  tables.pearson.set(0, 3, "1");
  ReportInput input;
  input.tables = &tables;
  const std::string text = report_text(input);
  EXPECT_NE(text.find("     /  1.0   1     \n"), std::string::npos) << text;

  // The parent directory does not exist, so opening the file fails, and the returned value holds
  // the system's reason. It is asserted to be set before it is dereferenced.
  const auto error = write_report_file("/nonexistent-dir/report.txt", text);
  ASSERT_TRUE(error);
  EXPECT_NE(error->find("No such file"), std::string::npos);
}

}  // namespace
}  // namespace zorvalin
