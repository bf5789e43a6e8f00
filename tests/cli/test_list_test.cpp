#include "cli/test_list.h"

#include <gtest/gtest.h>

#include "battery/battery_table.h"

namespace zorvalin::cli {
namespace {

// The shortest accepted lengths follow the length rules: Serial needs smin <= log2(n) - 2, DFT
// n >= 1000, Peak 32, 128 or 1024 kbits by N, Block gap distance 64 .. 2 Mbits by N; Short
// blocks' largest distance is first narrowed to n / 2, so its distance rule always holds.
TEST(TestList, MinimumLengthsFollowTheLengthRules) {
  struct Case {
    const char* test;
    int sequences;
    uint32_t bits;
  };
  const Case cases[] = {
      {"Serial", 50, 16},       {"DFT", 50, 1000},          {"Peak", 10, 32 * 1024},
      {"Peak", 50, 128 * 1024}, {"Peak", 1000, 1024 * 1024}, {"BlkGapDst", 10, 64},
      {"BlkGapDst", 50, 512},   {"BlkGapDst", 1000, 2097152}, {"Weight", 50, 1},
      {"ShortBlk", 50, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.test) + " N=" + std::to_string(c.sequences));
    const int slot = find_slot(c.test);
    ASSERT_GE(slot, 0);
    EXPECT_EQ(minimum_length(slot, c.sequences, ZORVALIN_PROGRAM_DIR), c.bits);
  }
}

TEST(TestList, NamesEveryTestWithItsKeysAndSettings) {
  const std::string text = test_list_text(ZORVALIN_PROGRAM_DIR);
  for (const TestDescriptor& entry : battery_table()) EXPECT_NE(text.find(std::string("\n") + entry.name + "\n"), std::string::npos) << entry.name;
  for (const char* part : {"--only Serial\n", "Serial.smin", "2..999999999, initial 2",
                           "at least 1,000 bits", "DFT.rmaxUM", "b, k (x1024) or M (x1048576)",
                           "--only SOB (only when named"})
    EXPECT_NE(text.find(part), std::string::npos) << part;
}

}  // namespace
}  // namespace zorvalin::cli
