#include "engine/format.h"

#include <gtest/gtest.h>

namespace zorvalin {
namespace {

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
  };
  for (const Case& c : cases)
    EXPECT_EQ(format_duration(c.seconds, c.decimals), c.expected) << c.seconds;
}

TEST(Strprintf, FormatsLikePrintf) {
  EXPECT_EQ(strprintf("%s: %d_%.0f", "Weight", 4, 81.25), "Weight: 4_81");
  EXPECT_EQ(strprintf("%*s|", 5, "ab"), "   ab|");
}

}  // namespace
}  // namespace zorvalin
