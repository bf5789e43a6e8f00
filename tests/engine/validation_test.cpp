// Parameter checks before a run: each rule disables only its test, logs its reason and counts
// its errors; some parameters are narrowed in place; data tables are checked by CRC-32.
#include "engine/validation.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/crc32.h"
#include "settings/settings.h"
#include "stats/tail_functions.h"
#include "tests/engine/recording_view.h"

namespace zorvalin {
namespace {

namespace fs = std::filesystem;

// Both phases work on the same members, so phase 2 sees the parameters that phase 1 narrowed and
// the flags it cleared. The log keeps growing over calls until a test clears it.
class ValidationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    config_ = make_run_config(TestSettings::initial(), RunSettings{});
    config_.seq_length = 1000000;
    config_.seq_count = 10;
    dir_ = fs::path(ZORVALIN_TEST_TMP) / "validation";
    fs::create_directories(dir_);
  }
  // Clears every flag before setting the given ones. A failed check turns its slot off, so tests
  // call this again before they validate a second time.
  void enable_only(std::initializer_list<int> slots) {
    enabled_ = {};
    for (int s : slots) enabled_[s] = true;
  }
  // Returns the number of errors, not of disabled tests: one slot can add several. Changes to
  // config_ and enabled_ are visible to the caller afterwards.
  int phase1() {
    ValidationContext c{config_, enabled_, factorials_, log_, dir_};
    return validate_parameters(c);
  }
  int phase2() {
    ValidationContext c{config_, enabled_, factorials_, log_, dir_};
    return check_lengths(c);
  }

  RunConfig config_;
  SlotFlags enabled_{};
  LogFactorials factorials_;
  // Declared before log_, which keeps a reference to it.
  RunState state_;
  testing::RecordingView log_{state_};
  fs::path dir_;
};

// Mode 3 breaks three rules at once, and each is logged and counted although only one slot is
// turned off. Mode 0 with cmin = 1 then breaks a single rule.
TEST_F(ValidationTest, RankWithAnInvalidModeLogsThreeReasons) {
  enable_only({17});
  config_.rank.m = 3;
  EXPECT_EQ(phase1(), 3);
  EXPECT_FALSE(enabled_[17]);
  EXPECT_EQ(log_.log,
            "Rank: rows >= 2, min <= max and step != 0\n\n"
            "Rank: cols_min <= cols_max  and step != 0\n\n"
            "Rank: mode = 0, 1 or 2\n\n");

  enable_only({17});
  log_.log.clear();
  config_.rank.m = 0;
  config_.rank.cmin = 1;
  EXPECT_EQ(phase1(), 1);
  EXPECT_EQ(log_.log, "Rank: mode = 0: cols_min >=2\n\n");
}

TEST_F(ValidationTest, ShortBlocksOfSingleBitsRaiseSerialsMinimum) {
  enable_only({9, 2});
  config_.shortblk.smin = 1;
  config_.shortblk.dmin = 1;
  config_.serial.smin = 1;
  EXPECT_EQ(phase1(), 0);
  EXPECT_EQ(config_.serial.smin, 2);

  // The first pass wrote 2 into smin, so it is set back to 1. With dmin = 2 it must stay there,
  // which shows that the raise depends on the short blocks' settings.
  config_.serial.smin = 1;
  config_.shortblk.dmin = 2;
  enable_only({9, 2});
  EXPECT_EQ(phase1(), 0);
  EXPECT_EQ(config_.serial.smin, 1);
}

// 73272 is 71 * 1032, and 71 * 0.0704323 = 5.0007 is the first such product to reach 5, as 70
// gives only 4.93.
TEST_F(ValidationTest, OverlappingTemplatesNeedAbout73272Bits) {
  enable_only({10});
  EXPECT_EQ(phase1(), 0);   // n = 1,000,000: 968 * 0.0704323 = 68.2
  // Validation also extends the table of log factorials as a side effect.
  EXPECT_GE(factorials_.max(), 1000);

  config_.seq_length = 72000;   // 69 * 0.0704323 = 4.86
  // The slot is still enabled from the first pass, which found no error and logged nothing, so the
  // exact log comparison below sees this pass alone.
  EXPECT_EQ(phase1(), 1);
  EXPECT_FALSE(enabled_[10]);
  EXPECT_EQ(log_.log,
            "Overlapping template matching: Sequence length too short; you need at least 73272 bits.\n\n\n");
}

// The figures fit a need of 5 * 1024 bits per unit of length. 20 * 1048576 = 20971520 bits allow
// exactly 4096, and twice that length would need 41943040. Length 1 needs 5120 bits, so 5119
// leaves nothing to run.
TEST_F(ValidationTest, AmlsKeepsTheLengthsThatFitFiveTimes) {
  enable_only({1});
  config_.seq_length = 20u * 1048576u;
  EXPECT_EQ(config_.amls.lmin, 1);
  EXPECT_EQ(config_.amls.lmax, 524288);
  EXPECT_EQ(phase1(), 0);
  EXPECT_EQ(config_.amls.lmax, 4096);
  EXPECT_EQ(config_.amls.blkmax, 2147483647u);

  enable_only({1});
  config_.seq_length = 5119;
  EXPECT_EQ(phase1(), 1);
  EXPECT_NE(log_.log.find("AMLS: Sequence length too short; you need at least 5120 bits.\n"),
            std::string::npos);
}

// Each pair of lengths lies one bit apart around the limit: 64 * 1024 = 65536 and 2 * 1048576 =
// 2097152. Phase 1 must accept both, because the limit that depends on the number of sequences
// belongs to phase 2.
TEST_F(ValidationTest, BlockGapDistanceNeedsMoreBitsForMoreSequences) {
  struct Case {
    int sequences;
    uint32_t too_short, enough;
    const char* needs;
  };
  // From 1000 sequences on the requirement stays at 2 Mbit: 9999 sequences can run.
  for (const Case c : {Case{500, 65535, 65536, "64 kbits"}, Case{1001, 2097151, 2097152, "2 Mbits"},
                       Case{9999, 2097151, 2097152, "2 Mbits"}}) {
    SCOPED_TRACE(c.sequences);
    config_.seq_count = c.sequences;
    enable_only({19});
    config_.seq_length = c.too_short;
    log_.log.clear();
    ASSERT_EQ(phase1(), 0);
    EXPECT_EQ(phase2(), 1);
    EXPECT_EQ(log_.log, "Block gap distance: sequence length too short for " +
                            std::to_string(c.sequences) + " sequences; the test needs at least " +
                            c.needs + " in 'Seq. len.'\n\n");
    enable_only({19});
    config_.seq_length = c.enough;
    ASSERT_EQ(phase1(), 0);
    EXPECT_EQ(phase2(), 0);
  }
}

TEST_F(ValidationTest, BlockGapFeasibilityNarrowsTheLargestBlockSize) {
  enable_only({19});
  config_.seq_length = 1000000;
  ASSERT_EQ(phase1(), 0);
  // Only a range is checked: the block size must shrink, yet stay large enough for the test to
  // run.
  EXPECT_GE(config_.blkgapdst.smax, 4);
  EXPECT_LT(config_.blkgapdst.smax, 12);

  enable_only({19});
  config_.seq_length = 9;   // 9 / 2 / 1 = 4 blocks: too few even for single bits
  // The first pass narrowed smax in place, so the fields are set anew and the failure comes from
  // the length alone.
  config_.blkgapdst = {1, 12, -1};
  EXPECT_EQ(phase1(), 1);
  EXPECT_EQ(log_.log, "Block gap distance: Sequence length too short\n\n");
}

TEST_F(ValidationTest, LengthChecksNameTheTestAndTheLimit) {
  struct Case {
    int slot;
    uint32_t n;
    int count;
    const char* expected;
  };
  // The first three lengths are one below their limits, for example 32 * 1024 - 1 = 32767 for 10
  // sequences and 256 * 1024 - 1 = 262143 for 100.
  const Case cases[] = {
      {0, 999, 10, "DFT: n < 1000\n\n"},
      {16, 32767, 10, "Peak: sequence length too short for 10 sequences; the test needs at least 32 kbits in 'Seq. len.'\n\n"},
      {16, 262143, 100, "Peak: sequence length too short for 100 sequences; the test needs at least 256 kbits in 'Seq. len.'\n\n"},
      {2, 8, 10, "Serial: min <= 1\n\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    // Phase 1 may change parameters in place, so each case starts from fresh settings.
    config_ = make_run_config(TestSettings::initial(), RunSettings{});
    config_.seq_length = c.n;
    config_.seq_count = c.count;
    enable_only({c.slot});
    log_.log.clear();
    phase1();
    // Drops whatever phase 1 logged, so that the comparison covers the message of phase 2 only.
    log_.log.clear();
    EXPECT_EQ(phase2(), 1);
    EXPECT_FALSE(enabled_[c.slot]);
    EXPECT_EQ(log_.log, c.expected);
  }
}

// Writes a data table: 4 bytes of CRC-32 (little-endian) and then the payload.
void write_table(const fs::path& path, const std::string& payload, bool corrupt_after_crc) {
  const uint32_t crc = platform::crc32(std::span(reinterpret_cast<const unsigned char*>(payload.data()), payload.size()));
  std::string bytes(4, '\0');
  // Lowest byte first: 0x352441C2 would be stored as C2 41 24 35.
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<char>(crc >> (8 * i));
  bytes += payload;
  // Byte 10 is the payload's byte 6, after the four CRC bytes. Flipping one bit there makes the
  // stored sum wrong, as CRC-32 detects every single-bit change. The payload must have at least 7
  // bytes.
  if (corrupt_after_crc) bytes[10] ^= 1;
  std::ofstream(path, std::ios::binary) << bytes;
}

TEST_F(ValidationTest, DataTablesAreCheckedByTheirCrc) {
  // A known value checks crc32 itself. write_table uses the same function, so a wrong sum could
  // otherwise match on both sides.
  EXPECT_EQ(platform::crc32(std::span(reinterpret_cast<const unsigned char*>("abc"), 3)), 0x352441C2u);
  const std::string payload(100, 'x');

  write_table(dir_ / "DAT_coupon.bin", payload, false);
  enable_only({13});
  EXPECT_EQ(phase1(), 0);

  write_table(dir_ / "DAT_coupon.bin", payload, true);
  enable_only({13});
  log_.log.clear();
  EXPECT_EQ(phase1(), 1);
  EXPECT_FALSE(enabled_[13]);
  EXPECT_EQ(log_.log, "\n\t!! ERROR !!\nCoupon collector: file 'DAT_coupon.bin' not found or corrupted.\n");
  // The directory is shared by the tests and outlives them, so the table is removed again.
  fs::remove(dir_ / "DAT_coupon.bin");
}

TEST_F(ValidationTest, CollisionLimitsComeFromTheirTextFile) {
  const fs::path limits = dir_ / "DAT_collision_limits.txt";
  enable_only({3});
  // An interrupted earlier run may have left the file, and this case needs it missing.
  fs::remove(limits);
  EXPECT_EQ(phase1(), 1);
  EXPECT_EQ(log_.log, "\n\t!! ERROR !!\nCollision: file 'DAT_collision_limits.txt' not found.\n");

  std::ofstream(limits) << "";   // empty: as good as missing
  enable_only({3});
  EXPECT_EQ(phase1(), 1);

  // Two blocks, each opened by a number of sequences and closed by "#". The largest number, 500,
  // is the limit: 400 is accepted without being listed, and 501 is refused.
  std::ofstream(limits) << "100\n1 2 3\n#\n500\n4 5\n#\n";
  enable_only({3});
  config_.seq_count = 400;
  EXPECT_EQ(phase1(), 0);
  EXPECT_TRUE(enabled_[3]);

  enable_only({3});
  log_.log.clear();
  config_.seq_count = 501;
  EXPECT_EQ(phase1(), 0);   // disabled without counting an error
  // The flag is the only result that shows the refusal, since the error count stays 0.
  EXPECT_FALSE(enabled_[3]);
  EXPECT_EQ(log_.log,
            "The maximum number of sequences currently supported by the\nCOLLISION test is 500.\n"
            "You chosen 501 sequences.\n");
  fs::remove(limits);
}

TEST_F(ValidationTest, OtherRowsAcceptTheInitialValues) {
  config_.seq_length = 1048576;
  // Slots 1, 3, 10, 13, 17 and 19 are left out, as each has a test of its own above.
  for (int slot : {2, 7, 8, 9, 11, 12, 14, 15, 20, 21, 22, 23, 24, 0, 16, 18}) {
    SCOPED_TRACE(slot);
    // Rebuilt for each slot, so that parameters adjusted for one test do not reach the next.
    config_ = make_run_config(TestSettings::initial(), RunSettings{});
    enable_only({slot});
    log_.log.clear();
    EXPECT_EQ(phase1() + phase2(), 0) << log_.log;
  }
}

}  // namespace
}  // namespace zorvalin
