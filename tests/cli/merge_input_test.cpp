// --merge on p-value files that are damaged, hostile or not files at all: each is refused with
// a message naming the file (and the line), without exhausting memory, blocking or crashing.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <string>

#include "outputs/shard_record.h"
#include "tests/cli/cli_fixture.h"

namespace zorvalin::cli {

using namespace outputs;
namespace {

using cli_test::cli_binary;
using cli_test::run_shell;

// A run of `sequences` sequences of the sub-tests "a" and "b", as a shard's records describe it.
RunRecord run_of(int sequences) {
  RunRecord run;
  run.sequence_length = 1024;
  run.source = "data.bin";
  run.tests = {{20, "Weight", {{"smin", 4}, {"smax", 4}}}};
  run.requested = sequences;
  return run;
}

EndRecord end_of(int tested) {
  EndRecord end;
  end.tested = tested;
  end.threads = 1;
  return end;
}

// A p-value file: its first line, run line, column line, `rows` and end line.
std::string shard_text(const RunRecord& run, const std::string& rows, const EndRecord& end) {
  return std::string(kFileLine) + "\n" + run_line(run) + kColumnLine + "\n" + rows + end_line(end);
}

// Rows "s,a,0.25" and "s,b,0.75" for sequences 1..n.
std::string rows_of(int sequences) {
  std::string rows;
  for (int s = 1; s <= sequences; ++s) {
    const std::string number = std::to_string(s);
    rows += number + ",a,0.25\n" + number + ",b,0.75\n";
  }
  return rows;
}

class MergeInput : public CliRun {
 protected:
  std::string write(const std::string& name, const std::string& text) {
    std::ofstream(path(name), std::ios::binary) << text;
    return path(name);
  }
  // The merge with its address space limited to about 1 GB and its time to 30 s: an input that
  // makes it grow without bound or block fails the test instead of the machine.
  Invocation merge(const std::string& inputs) {
    return run_shell("ulimit -v 1000000; timeout 30 " + cli_binary() + " --merge " + inputs + " -o " +
                     path("m.txt"));
  }
};

TEST_F(MergeInput, InputsThatWouldExhaustMemoryOrBlockAreRefused) {
  ASSERT_EQ(merge(write("good.csv", shard_text(run_of(3), rows_of(3), end_of(3)))).status, 0);

  ASSERT_EQ(::mkfifo(path("fifo").c_str(), 0600), 0);
  std::filesystem::create_directory(path("dir"));
  RunRecord long_log = run_of(1);
  long_log.log.assign((std::size_t{16} << 20) + 1, 'x');
  write("long_run_line.csv", shard_text(long_log, rows_of(1), end_of(1)));
  write("long_row.csv", shard_text(run_of(1), "1," + std::string(100000, 'a') + ",0.5\n", end_of(1)));
  write("deep.csv", std::string(kFileLine) + "\n" + kRunLinePrefix + std::string(100000, '[') + "\n");
  // The end line claims 9999 sequences of the first sequence's 100,000 sub-tests (8 GB of
  // values); the file holds one.
  std::string wide;
  for (int x = 0; x < 100000; ++x) wide += "1,a,0.5\n";
  RunRecord claimed = run_of(9999);
  write("claims.csv", shard_text(claimed, wide, end_of(9999)));

  const struct {
    const char* what;
    std::string input;
    std::string message;
  } cases[] = {
      {"endless device", "/dev/zero", "\"/dev/zero\" is a character device"},
      {"FIFO without a writer", path("fifo"), "is a FIFO"},
      {"directory", path("dir"), "is a directory"},
      {"run line past 16 MiB", path("long_run_line.csv"), "its second line is longer than 16 MiB"},
      {"row past 64 KiB", path("long_row.csv"), "long_row.csv\", line 4: the line is longer than 64 KiB"},
      {"deeply nested run line", path("deep.csv"), "nested deeper than 32 levels"},
      {"counts claimed, not held", path("claims.csv"),
       "its end line counts 9999 sequences but it holds 1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Invocation r = merge(c.input);
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_NE(r.out.find(c.message), std::string::npos) << r.out;
  }
}

// Only p-values in [0, 1] and the markers -1 ("fail") and -2 ("short") are taken; anything else
// would reach the summary (an infinite value once indexed the Pearson bins far outside them).
TEST_F(MergeInput, PvaluesOutsideTheUnitIntervalAreRefusedWithTheirFileAndLine) {
  // Sequence 2's second row, line 7 of the file, holds the value.
  auto file_with = [&](const std::string& value) {
    return write("v.csv", shard_text(run_of(3), "1,a,0.25\n1,b,0.75\n2,a,0.5\n2,b," + value +
                                                    "\n3,a,0.125\n3,b,0.625\n",
                                     end_of(3)));
  };
  for (const char* value : {"0", "1", "-1", "-2", "4.9406564584124654e-324", "0.99999999999999989"}) {
    SCOPED_TRACE(value);
    const Invocation r = merge(file_with(value));
    EXPECT_EQ(r.status, 0) << r.out;
  }
  for (const char* value : {"nan", "-inf", "inf", "1.5", "-3", "1e308", "-0.5", "-1.5"}) {
    SCOPED_TRACE(value);
    const Invocation r = merge(file_with(value));
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_NE(r.out.find("v.csv\", line 7: the p-value \"" + std::string(value) + "\" is outside [0, 1]"),
              std::string::npos)
        << r.out;
  }
}

}  // namespace
}  // namespace zorvalin::cli
