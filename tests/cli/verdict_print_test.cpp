// Colour in the terminal's verdict: on a terminal unless NO_COLOR is set and not empty.
#include "cli/verdict_print.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

namespace zorvalin::cli {
namespace {

TEST(VerdictPrint, ColourOnATerminalUnlessNoColor) {
  const int terminal = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(terminal, 0);
  ASSERT_EQ(grantpt(terminal), 0);
  ASSERT_EQ(unlockpt(terminal), 0);
  const int side = open(ptsname(terminal), O_RDWR | O_NOCTTY);
  ASSERT_GE(side, 0);
  const char* saved = getenv("NO_COLOR");
  const std::string kept = saved ? saved : "";
  unsetenv("NO_COLOR");
  EXPECT_TRUE(colour_wanted(side));
  setenv("NO_COLOR", "", 1);   // empty counts as unset
  EXPECT_TRUE(colour_wanted(side));
  setenv("NO_COLOR", "1", 1);
  EXPECT_FALSE(colour_wanted(side));
  unsetenv("NO_COLOR");
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  EXPECT_FALSE(colour_wanted(ends[1]));
  if (saved) setenv("NO_COLOR", kept.c_str(), 1);
  for (int fd : {terminal, side, ends[0], ends[1]}) close(fd);
}

}  // namespace
}  // namespace zorvalin::cli
