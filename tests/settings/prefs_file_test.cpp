// prefs.bin: its byte layout, the CRC that guards it, the files it refuses as corrupted, and the
// atomic replacement with the messages of each failure.
#include <gtest/gtest.h>

#include <climits>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/crc32.h"
#include "settings/prefs_file.h"
#include "tests/test_directory.h"

namespace zorvalin {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<unsigned char>;
using Status = PrefsReadResult::Status;

// The iterator pair copies the raw bytes up to the end of the file. A path that cannot be opened
// gives an empty vector and no failure, so a comparison is only meaningful once the file is known
// to have been written.
Bytes read_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_bytes(const fs::path& path, const Bytes& bytes) {
  // Opening for output first cuts an existing file to nothing, so shorter content leaves no tail
  // of the longer one. The stream is a temporary and closes at the end of this statement, before
  // the next call reads the file.
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                              static_cast<std::streamsize>(bytes.size()));
}

// Recomputes the CRC, so that a test reaches the checks behind it.
Bytes resealed(Bytes bytes) {
  // Needs at least four bytes: the CRC covers what follows its own four, and subspan(4) of less is
  // undefined. The loop stores it lowest byte first, so 0x11223344 becomes 44 33 22 11.
  const uint32_t crc = platform::crc32(std::span(bytes).subspan(4));
  for (int i = 0; i < 4; ++i) bytes[static_cast<std::size_t>(i)] = static_cast<unsigned char>(crc >> (8 * i));
  return bytes;
}

// Every field away from its default.
Preferences sample() {
  Preferences p;
  p.x = -1200;
  p.y = 35;
  p.width = 1280;
  p.height = 1000;
  p.scroll = 65535;
  p.preset = "Save on exit";
  p.autohide = true;
  p.length = 999999999;
  p.unit = 1;
  p.count = 9999;
  p.load = false;
  p.history = {"/data/rnd.bin", "", "captures/part*.bin", "./mygen.so", "répertoire/é.bin"};
  p.digits = 7;
  p.priority = 1;
  p.threads = 30;
  // Slots run from 25 down to 0 with ticks at rows 1, 5, 9 and so on, so rows read back in another
  // order would not compare equal.
  for (int i = 0; i < kDisplayRows; ++i)
    p.rows[static_cast<std::size_t>(i)] = {static_cast<uint8_t>(25 - i), i % 4 == 1};
  p.rows[3].slot = kNoSlot;
  p.table_sort = true;
  p.ad = true;
  p.pv_max = true;
  p.pearson_sort = true;
  p.row_height = 22;
  return p;
}

class PrefsFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // Two tests count the entries of this directory, so it has to start empty.
    dir_ = zorvalin::testing::fresh_test_directory("prefs");
  }
  fs::path path() const { return dir_ / "prefs.bin"; }
  fs::path dir_;
};

TEST(PrefsLayout, FieldsSitAtTheirOffsets) {
  Preferences p;
  p.x = -2;
  p.y = 0x01020304;
  p.scroll = 0x0A0B;
  p.preset = "P1";
  p.length = 0x11223344;
  p.unit = 2;
  p.count = 0x0506;
  p.history = {};
  p.digits = 5;
  p.rows[0] = {7, true};
  p.rows[25] = {3, false};
  p.row_height = 99;
  const Bytes b = encode_preferences(p).value();
  // Four bytes of CRC, 95 bytes that are there in any file, and the two letters of the preset. The
  // 95 already include the zero that ends the preset and the count byte of the history.
  ASSERT_EQ(b.size(), 4u + 95u + 2u);

  // The stored CRC is put together lowest byte first. The last byte is made unsigned before its
  // shift by 24, so that a set top bit does not land in the sign of an int.
  EXPECT_EQ(platform::crc32(std::span(b).subspan(4)),
            static_cast<uint32_t>(b[0] | b[1] << 8 | b[2] << 16 | static_cast<uint32_t>(b[3]) << 24));
  EXPECT_EQ(Bytes(b.begin() + 4, b.begin() + 7), (Bytes{2, 0, 0}));
  // -2 is 0xFFFFFFFE in two's complement, so its lowest byte, 0xFE, comes first.
  EXPECT_EQ(Bytes(b.begin() + 7, b.begin() + 11), (Bytes{0xFE, 0xFF, 0xFF, 0xFF}));
  EXPECT_EQ(Bytes(b.begin() + 11, b.begin() + 15), (Bytes{4, 3, 2, 1}));
  EXPECT_EQ(Bytes(b.begin() + 23, b.begin() + 28), (Bytes{0x0B, 0x0A, 'P', '1', 0}));
  // autohide 28, length 29..32, unit 33, sequences 34..35, load 36, history count 37.
  EXPECT_EQ(Bytes(b.begin() + 29, b.begin() + 38), (Bytes{0x44, 0x33, 0x22, 0x11, 2, 6, 5, 1, 0}));
  EXPECT_EQ(b[38], 5);                                   // digits
  // A row takes two bytes, slot then tick, so row 25 starts at 41 + 2 * 25 = 91. A longer preset
  // or history would move both offsets.
  EXPECT_EQ(Bytes(b.begin() + 41, b.begin() + 43), (Bytes{7, 1}));   // first display row
  EXPECT_EQ(Bytes(b.begin() + 91, b.begin() + 93), (Bytes{3, 0}));   // last display row
  EXPECT_EQ(b.back(), 99);                               // row height
}

TEST(PrefsLayout, AnEmptyHistoryIsOneZeroCountByte) {
  Preferences p;
  p.history.clear();
  const Bytes b = encode_preferences(p).value();
  // The preset is empty here too, so only its ending zero remains and the history count moves from
  // byte 37 of the test above to byte 35.
  EXPECT_EQ(b.size(), 99u);
  EXPECT_EQ(b[35], 0);   // the count, right before the digits
  EXPECT_EQ(b[36], p.digits);
  EXPECT_EQ(decode_preferences(b).value().history.size(), 0u);
}

TEST(PrefsLayout, HistoryIsCappedAt255Entries) {
  Preferences p;
  // The count is a single byte, so 300 texts do not fit. The first 255, "0" to "254", are kept and
  // the last 45 are dropped without an error.
  for (int i = 0; i < 300; ++i) p.history.push_back(std::to_string(i));
  const Preferences back = decode_preferences(encode_preferences(p).value()).value();
  ASSERT_EQ(back.history.size(), 255u);
  EXPECT_EQ(back.history.front(), "0");
  EXPECT_EQ(back.history.back(), "254");
}

TEST(PrefsLayout, ATextWithAZeroByteCannotBeEncoded) {
  Preferences p;
  // Texts end at their first zero byte, so an inner zero would cut this one to "a" and shift the
  // fields after it. The explicit length 3 matters, as a plain literal would itself stop at the
  // zero.
  p.preset = std::string("a\0b", 3);
  EXPECT_FALSE(encode_preferences(p));
  // With the preset valid again, the second refusal can only come from the history entry.
  p.preset = "ab";
  p.history = {std::string("x\0", 2)};
  EXPECT_FALSE(encode_preferences(p));
}

TEST(PrefsDecode, ReadsNonZeroAsTrueAndTicksTheAqlRow) {
  Preferences p;
  // A row with slot 26 comes back ticked although it was stored unticked, while the kNoSlot row
  // next to it keeps its cleared tick.
  p.rows[4] = {26, false};
  p.rows[5] = {kNoSlot, false};
  Bytes b = encode_preferences(p).value();
  b[26] = 7;   // autohide, after the empty preset text
  const Preferences back = decode_preferences(resealed(b)).value();
  EXPECT_TRUE(back.autohide);
  EXPECT_TRUE(back.rows[4].ticked);
  EXPECT_EQ(back.rows[5].slot, kNoSlot);
  EXPECT_FALSE(back.rows[5].ticked);
}

// A file with a valid CRC but values no window or run can take (written by hand, or by another
// version) is read with each value brought into its range, not applied as it is.
TEST(PrefsDecode, ValuesOutsideTheirRangesAreBroughtIntoThem) {
  Preferences p;
  // Out-of-range values go to the nearest end of their range: a height of -5 becomes
  // kSmallestWindow and a unit of 9 becomes 2. The count of 65535 is the most its two bytes hold.
  p.x = INT32_MIN;
  p.y = INT32_MAX;
  p.width = INT32_MAX;
  p.height = -5;
  p.length = -1;
  p.unit = 9;
  p.count = 65535;
  p.digits = 0;
  p.priority = 200;
  p.threads = 255;
  const Preferences back = decode_preferences(encode_preferences(p).value()).value();
  EXPECT_EQ(back.x, -kLargestScreen);
  EXPECT_EQ(back.y, kLargestScreen);
  EXPECT_EQ(back.width, kLargestScreen);
  EXPECT_EQ(back.height, kSmallestWindow);
  EXPECT_EQ(back.length, 0);
  EXPECT_EQ(back.unit, 2);
  EXPECT_EQ(back.count, 9999);
  EXPECT_EQ(back.digits, 3);
  EXPECT_EQ(back.priority, 1);
  EXPECT_EQ(back.threads, 30);
  // The count has a lower end as well, so 0 comes back as 1.
  p.count = 0;
  EXPECT_EQ(decode_preferences(encode_preferences(p).value()).value().count, 1);
  // Values in range come back as they were.
  EXPECT_EQ(decode_preferences(encode_preferences(sample()).value()).value(), sample());
}

TEST(PrefsDecode, StructurallyBrokenFilesAreCorrupted) {
  const Bytes good = encode_preferences(sample()).value();
  ASSERT_TRUE(decode_preferences(good));

  // Every shorter file, with or without a matching CRC, is refused without reading past its end.
  for (std::size_t size = 0; size < good.size(); ++size) {
    const Bytes cut(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(size));
    EXPECT_FALSE(decode_preferences(cut)) << size;
    // A cut file normally fails on its CRC already, so it is sealed again to reach the length
    // checks. Below four bytes there is no room for a CRC and resealed() must not be called.
    if (size >= 4) {
      EXPECT_FALSE(decode_preferences(resealed(cut))) << size;
    }
  }

  Bytes longer = good;
  longer.push_back(0);
  EXPECT_FALSE(decode_preferences(resealed(longer)));   // bytes after the last field

  Preferences p;
  p.history = {};
  Bytes slot = encode_preferences(p).value();
  // With an empty preset and no history the rows start at 39, two bytes before their place in the
  // layout test, where the preset had two letters.
  const std::size_t first_row = 39;
  slot[first_row] = kNoSlot;
  EXPECT_TRUE(decode_preferences(resealed(slot)));
  // kNoSlot is the highest slot byte accepted. One more already refuses the whole file; unlike the
  // numbers above, a slot is not brought into range.
  slot[first_row] = kNoSlot + 1;
  EXPECT_FALSE(decode_preferences(resealed(slot)));
  slot[first_row] = 255;
  EXPECT_FALSE(decode_preferences(resealed(slot)));

  // A history count larger than the texts present: the texts run past the end.
  Bytes count = encode_preferences(p).value();
  // Each text needs at least its ending zero, so 200 texts need 200 bytes, but only 63 of the 99
  // follow the count.
  count[35] = 200;
  EXPECT_FALSE(decode_preferences(resealed(count)));

  // No terminator anywhere after the preset text.
  const Bytes unterminated(4 + 95 + 10, 'a');
  EXPECT_FALSE(decode_preferences(resealed(unterminated)));
}

TEST_F(PrefsFile, WrittenFileReadsBackIdentically) {
  const PrefsWriteResult written = write_preferences_file(path(), sample());
  EXPECT_TRUE(written.opened);
  EXPECT_TRUE(written.committed);
  EXPECT_EQ(written.message, "");
  // Each history entry adds its bytes and one ending zero, so the empty entry still costs one
  // byte. size() counts bytes, not letters, which matters for the accented entry.
  std::size_t expected = 4 + 95 + sample().preset.size();
  for (const std::string& entry : sample().history) expected += entry.size() + 1;
  EXPECT_EQ(fs::file_size(path()), expected);

  const PrefsReadResult read = read_preferences_file(path());
  EXPECT_EQ(read.status, Status::loaded);
  EXPECT_EQ(read.message, "");
  EXPECT_EQ(read.preferences, sample());

  // A second write replaces the first and leaves nothing else in the directory.
  Preferences other = sample();
  other.history.clear();
  ASSERT_TRUE(write_preferences_file(path(), other).committed);
  EXPECT_EQ(read_preferences_file(path()).preferences, other);
  // One entry means that no temporary file stays behind after a successful replacement.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
}

TEST_F(PrefsFile, ChangedOrTruncatedFilesAreReportedAsCorrupted) {
  ASSERT_TRUE(write_preferences_file(path(), sample()).committed);
  const Bytes good = read_bytes(path());

  // Bytes 0 and 3 belong to the CRC, 4 is the first byte it covers, 30 lies inside the preset text
  // and the last is the row height. A CRC detects any single flipped bit, so each change must be
  // refused.
  const std::size_t positions[] = {0, 3, 4, 30, good.size() - 1};
  for (const std::size_t at : positions) {
    Bytes changed = good;
    changed[at] ^= 0x01;
    write_bytes(path(), changed);
    const PrefsReadResult r = read_preferences_file(path());
    EXPECT_EQ(r.status, Status::corrupted) << at;
    EXPECT_EQ(r.message, "The preferences file is corrupted.\nThe default settings will be used.");
  }
  // Sizes 0 and 3 cannot even hold the CRC, 50 ends in the middle of the fields, and the last size
  // lacks one byte only.
  for (const std::size_t size : {std::size_t{0}, std::size_t{3}, std::size_t{50}, good.size() - 1}) {
    write_bytes(path(), Bytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(size)));
    EXPECT_EQ(read_preferences_file(path()).status, Status::corrupted) << size;
  }
}

TEST_F(PrefsFile, MissingAndUnreadableFiles) {
  // A missing file has its own status and an empty message, so a caller can tell it from a damaged
  // or unreadable one.
  const PrefsReadResult missing = read_preferences_file(path());
  EXPECT_EQ(missing.status, Status::missing);
  EXPECT_EQ(missing.message, "");

  fs::create_directories(path());   // opens, but reading fails
  const PrefsReadResult unreadable = read_preferences_file(path());
  EXPECT_EQ(unreadable.status, Status::read_error);
  EXPECT_EQ(unreadable.message, "Error while reading the preferences.");
}

TEST_F(PrefsFile, FailedWritesKeepTheOldFileAndSayWhy) {
  ASSERT_TRUE(write_preferences_file(path(), sample()).committed);
  const Bytes old = read_bytes(path());

  // The preferences are refused before any file is opened, which is why opened stays false and the
  // old bytes are untouched.
  Preferences bad = sample();
  bad.preset = std::string("x\0y", 3);
  const PrefsWriteResult encoding = write_preferences_file(path(), bad);
  EXPECT_FALSE(encoding.opened);
  EXPECT_FALSE(encoding.committed);
  EXPECT_EQ(encoding.message,
            "Error while saving the preferences.\nThe old preferences file will be used.");
  EXPECT_EQ(read_bytes(path()), old);

  // opened is false here as well, so only the message ("restored" against "used") tells this
  // failure from the encoding one.
  const PrefsWriteResult no_dir = write_preferences_file(dir_ / "missing" / "prefs.bin", sample());
  EXPECT_FALSE(no_dir.opened);
  EXPECT_EQ(no_dir.message,
            "Error while saving the preferences.\nThe old preferences file will be restored.");

  // The temporary file is written, but it cannot replace a directory of the target's name.
  const fs::path blocked = dir_ / "blocked";
  fs::create_directories(blocked / "inside");
  const PrefsWriteResult replace = write_preferences_file(blocked, sample());
  EXPECT_TRUE(replace.opened);
  EXPECT_FALSE(replace.committed);
  EXPECT_EQ(replace.message, no_dir.message);
  EXPECT_TRUE(fs::is_directory(blocked / "inside"));
  // Just prefs.bin and blocked remain: the temporary file of the failed replacement is gone, and
  // the directory "missing" was not created.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 2);
}

}  // namespace
}  // namespace zorvalin
