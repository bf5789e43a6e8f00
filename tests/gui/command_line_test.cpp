// The window's command line: what each option puts into the control panel, and the mistakes
// that must be refused rather than start another run than the one asked for.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gui/command_line.h"

namespace zorvalin::gui {
namespace {

// The expected values are in the panel's own form: a path, a number with a separate unit index,
// and test indices. Short and long option names are mixed on purpose.
TEST(WindowCommandLine, ReadsARunAsTheControlPanelHoldsIt) {
  const WindowOptionsResult parsed = parse_window_options(
      {"--program-dir", "/tmp/p", "-s", "gen.so", "--length", "64k", "-N", "2000", "--only",
       "TwoBit,weight,Runs", "--start", "--quit-when-done"});
  // An empty error means the line was accepted. The assertion stops the test here, so the options
  // of a refused line are never compared.
  ASSERT_EQ(parsed.error, "");
  const WindowOptions& o = parsed.options;
  EXPECT_EQ(o.program_dir, std::filesystem::path("/tmp/p"));
  EXPECT_EQ(o.source, "gen.so");
  EXPECT_EQ(o.length, 64);
  EXPECT_EQ(o.length_unit, 1);
  EXPECT_EQ(o.count, 2000);
  // The indices come back in the order typed, not sorted.
  EXPECT_EQ(o.only, (std::vector<int>{22, 20, 7}));   // by enable key or name, any case
  EXPECT_TRUE(o.start);
  EXPECT_TRUE(o.quit_when_done);

  const WindowOptions none = parse_window_options({}).options;
  // An option that was not given stays unset, which differs from one given an empty or zero value.
  EXPECT_FALSE(none.source || none.length || none.count || none.only || none.start);
}

// --name=value as the runner takes it; report labels in --only; --version before any display.
TEST(WindowCommandLine, TakesValuesAfterAnEqualsSignAndLabelsInOnly) {
  const WindowOptionsResult parsed =
      parse_window_options({"--source=gen.so", "--length=64k", "--count=20", "--only=Two-bit,BGdst"});
  ASSERT_EQ(parsed.error, "");
  EXPECT_EQ(parsed.options.source, "gen.so");
  EXPECT_EQ(parsed.options.length, 64);
  EXPECT_EQ(parsed.options.count, 20);
  // The label "Two-bit" leads to the same index, 22, as the key "TwoBit" in the test above.
  EXPECT_EQ(parsed.options.only, (std::vector<int>{22, 19}));
  EXPECT_TRUE(parse_window_options({"--version"}).options.version);
  EXPECT_NE(window_version().find("(Zorvalin_MT) "), std::string::npos);
  EXPECT_EQ(parse_window_options({"--start=1"}).error, "--start takes no value");
}

TEST(WindowCommandLine, LengthTakesTheUnitOfItsSuffix) {
  struct Case {
    const char* text;
    int length, unit;
  };
  // The number is stored as typed, never multiplied out: "3m" gives 3 with unit 2, and no suffix
  // gives unit 0. Zero is accepted, and 999999999 is the largest number that is, since the next
  // test refuses 1000000000.
  for (const Case& c : {Case{"1M", 1, 2}, Case{"3m", 3, 2}, Case{"64k", 64, 1}, Case{"64K", 64, 1},
                        Case{"1000", 1000, 0}, Case{"0", 0, 0}, Case{"999999999M", 999999999, 2}}) {
    SCOPED_TRACE(c.text);
    const WindowOptionsResult parsed = parse_window_options({"-n", c.text});
    ASSERT_EQ(parsed.error, "");
    EXPECT_EQ(parsed.options.length, c.length);
    EXPECT_EQ(parsed.options.length_unit, c.unit);
  }
}

TEST(WindowCommandLine, RefusesWhatWouldStartAnotherRun) {
  struct Case {
    std::vector<std::string> args;
    const char* error_part;
  };
  // A missing value is reported under the option as typed ("-n"), a bad value under the long name
  // ("--length"). One unknown name refuses the whole --only list.
  const std::vector<Case> cases = {
      {{"--lenght", "1M"}, "unknown option \"--lenght\""},
      {{"-n"}, "-n needs a value"},
      {{"-n", "1G"}, "--length expects"},
      {{"-n", "-5"}, "--length expects"},
      {{"-n", "1000000000"}, "--length expects"},
      {{"-n", "k"}, "--length expects"},
      {{"-N", "0"}, "--count expects"},
      {{"-N", "10000"}, "--count expects"},
      {{"-N", "12x"}, "--count expects"},
      {{"--only", "TwoBit,Nope"}, "\"Nope\" is not a test of the parameter page"},
      {{"--only", "BDAY"}, "\"BDAY\" is not a test of the parameter page"},   // runner-only
      {{"--only", ""}, "\"\" is not a test"},
      {{"--quit-when-done"}, "--quit-when-done needs --start"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.front());
    const std::string error = parse_window_options(c.args).error;
    // If a line is wrongly accepted, its error is empty, the search finds nothing and the case
    // fails.
    EXPECT_NE(error.find(c.error_part), std::string::npos) << error;
  }
}

}  // namespace
}  // namespace zorvalin::gui
