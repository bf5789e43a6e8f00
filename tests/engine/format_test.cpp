/*
 * Checks the texts made from durations, from the progress within a sequence and from printf-style
 * formats. Most checks compare a table of inputs with exact strings, padding included. Durations
 * are also read back with sscanf over a whole range, which catches carry errors that a table could
 * miss.
 */
#include "engine/format.h"
#include "engine/sequence_progress.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace zorvalin {
namespace {

// Zero decimals select the short form with at most two units. Otherwise rounding comes before the
// split into units: 59.996 at two decimals is 60.00, which must carry to 0:01:00.00.
TEST(FormatDuration, TextsByDecimalsAndMagnitude) {
  struct Case {
    double seconds;
    int decimals;
    const char* expected;
  };
  const Case cases[] = {
      {3725.456, 2, "1:02:05.46"},
      {0.0, 2, "0:00:00.00"},
      {59.5, 1, "0:00:59.5"},
      {7.25, 3, "0:00:07.250"},
      {5.0, 0, " 5s"},
      {65.0, 0, " 1m  5s"},
      {3725.0, 0, " 1h  2m"},
      // Runs of more than six hours need more than 32 bits at two decimals.
      {30000.0, 2, "8:20:00.00"},
      {1000000.25, 2, "277:46:40.25"},
      {360000.0, 0, "100h  0m"},
      // Whole minutes and hours carry instead of printing 60.
      {3660.0, 2, "1:01:00.00"},
      {3660.0, 0, " 1h  1m"},
      {59.996, 2, "0:01:00.00"},
      {119.99, 1, "0:02:00.0"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(format_duration(c.seconds, c.decimals), c.expected) << c.seconds;
}

// Every whole second below ten hours reads back as itself, with minutes and seconds below 60.
TEST(FormatDuration, WholeSecondsReadBackExactly) {
  for (int t = 0; t < 36000; ++t) {
    int h = 0, m = 0, s = 0, hundredths = 0;
    ASSERT_EQ(std::sscanf(format_duration(t, 2).c_str(), "%d:%d:%d.%d", &h, &m, &s, &hundredths), 4);
    ASSERT_TRUE(m < 60 && s < 60 && hundredths == 0) << t;
    ASSERT_EQ(h * 3600 + m * 60 + s, t);
    const std::string whole = format_duration(t, 0);
    if (t >= 3600) {
      ASSERT_EQ(std::sscanf(whole.c_str(), "%dh %dm", &h, &m), 2) << whole;
      // The short form drops the seconds from one hour up, so only whole minutes compare: 3725 s
      // reads " 1h  2m", and 62 equals 3725 / 60.
      ASSERT_EQ(h * 60 + m, t / 60) << whole;
    } else if (t >= 60) {
      ASSERT_EQ(std::sscanf(whole.c_str(), "%dm %ds", &m, &s), 2) << whole;
      ASSERT_EQ(m * 60 + s, t) << whole;
    } else {
      ASSERT_EQ(std::sscanf(whole.c_str(), "%ds", &s), 1) << whole;
      ASSERT_EQ(s, t) << whole;
    }
  }
}

// The share is cut, not rounded (0.456 gives 45%). A share of 1 switches to the count of tests
// done, and an empty list leaves out the "running" part.
TEST(SequenceProgressText, SaysTheShareFilledOrTheTestsDoneAndRunning) {
  struct Case {
    SequenceProgress progress;
    const char* expected;
  };
  const Case cases[] = {
      {{1, 1, 0.456, 0, 30, 3.2, {}}, "Sequence 1 of 1: filling 45% (3s)"},
      {{2, 10, 1, 27, 30, 65, {"DFT", "AMLS", "Rank"}},
       "Sequence 2 of 10: 27 of 30 tests done (1m  5s); running DFT, AMLS, Rank"},
      {{1, 1, 1, 3, 3, 50, {}}, "Sequence 1 of 1: 3 of 3 tests done (50s)"},
  };
  for (const Case& c : cases) EXPECT_EQ(sequence_progress_text(c.progress), c.expected);
}

TEST(Strprintf, FormatsLikePrintf) {
  EXPECT_EQ(strprintf("%s: %d_%.0f", "Weight", 4, 81.25), "Weight: 4_81");
  // The star takes the width from the arguments: 5 pads "ab" with three blanks.
  EXPECT_EQ(strprintf("%*s|", 5, "ab"), "   ab|");
}

}  // namespace
}  // namespace zorvalin
