/*
 * Checks the reader that joins a series of files into one stream of bits and cuts it into
 * sequences, by comparing each result with the same bytes kept in memory. The fixture's write()
 * puts a file on disk and appends its bytes to stream_, which therefore matches the input only if
 * the files are written in listing order. A test lists the files, hands the list to reset(), may
 * then seek, and calls read_sequence() on a buffer allocated beforehand. Messages gather in log_,
 * whose whole text several tests compare.
 */
#include "sources/bit_file_reader.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace zorvalin {
namespace {

namespace fs = std::filesystem;

class RecordingSink : public MessageSink {
 public:
  // Pieces are joined without a separator, so text() shows the exact line breaks that were sent.
  void append(std::string_view text) override { text_ += text; }
  const std::string& text() const { return text_; }
  void clear() { text_.clear(); }

 private:
  std::string text_;
};

// Bytes that differ from file to file and from position to position.
std::vector<unsigned char> make_bytes(std::size_t size, uint32_t seed) {
  std::vector<unsigned char> bytes(size);
  // The added 1 keeps seed 0 from giving a zero state, which the shifts below would never leave.
  // The same size and seed give the same bytes on each run, so a failure can be repeated.
  uint32_t x = seed * 2654435761u + 1u;
  for (auto& b : bytes) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    b = static_cast<unsigned char>(x >> 11);
  }
  return bytes;
}

bool stream_bit(const std::vector<unsigned char>& stream, uint64_t k) {
  // Bits count from the lowest of each byte: bit 103 is bit 7 of byte 12.
  return (stream[k / 8] >> (k % 8)) & 1u;
}

bool sequence_bit(const CurrentSequence& seq, uint64_t i) {
  // Same order as stream_bit() but in 32-bit words: bit 33 is bit 1 of word 1.
  return (seq.words()[i / 32] >> (i % 32)) & 1u;
}

// A fresh scratch directory per test, named after it.
class BitFileReaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "." + info->name();
    // Parameterized tests have slashes in their suite and test names, which would otherwise become
    // nested directories.
    std::replace(name.begin(), name.end(), '/', '_');
    dir_ = fs::path(ZORVALIN_TEST_TMP) / "sources" / name;
    // Files left by an earlier run would match the wildcards and join the series.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }

  // Writes the files in the given order and appends their bytes to stream_, so list them in the
  // order the reader will take them.
  void write(const std::string& name, const std::vector<unsigned char>& bytes) {
    std::ofstream out(dir_ / name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // A failed ASSERT leaves only this helper, not the test that called it, but stream_ then stays
    // without the bytes.
    ASSERT_TRUE(out.good());
    stream_.insert(stream_.end(), bytes.begin(), bytes.end());
  }

  std::string pattern(const std::string& name_pattern) const {
    return (dir_ / name_pattern).string();
  }

  InputFileList list(const std::string& name_pattern) const {
    auto files = list_input_files(pattern(name_pattern));
    // ASSERT cannot be used in a function that returns a value, so a missing list is recorded as a
    // failure and an empty one is returned in its place.
    EXPECT_TRUE(files.has_value());
    return files.value_or(InputFileList{});
  }

  fs::path dir_;
  std::vector<unsigned char> stream_;
  RecordingSink log_;
};

TEST_F(BitFileReaderTest, TwoFilesCutIntoWholeSequencesThenZeroBitsAtTheBoundary) {
  write("a.bin", make_bytes(1000, 1));
  write("b.bin", make_bytes(3000, 2));
  InputFileList files = list("*.bin");
  EXPECT_EQ(files.count(), 2u);
  EXPECT_EQ(files.total_bytes, 4000u);
  EXPECT_EQ(files.directory, dir_.string() + "/");
  // 4000 bytes in 4 sequences are 1000 bytes each, or 8000 bits. The first sequence is all of
  // a.bin and the other three come from b.bin.
  ASSERT_EQ(derive_sequence_length(files.total_bytes, 4), 8000u);

  BitFileReader reader(log_);
  reader.reset(std::move(files));
  CurrentSequence seq;
  seq.allocate(8000);
  for (int k = 0; k < 4; ++k) {
    const ReadResult r = reader.read_sequence(seq, 8000);
    ASSERT_EQ(r.outcome, ReadOutcome::complete) << "sequence " << k;
    EXPECT_EQ(r.bits, 8000u);
    // Comparing memory directly works on a little-endian machine, where the lowest byte of a word
    // comes first, just as in the file.
    EXPECT_EQ(std::memcmp(seq.words(), stream_.data() + 1000 * k, 1000), 0) << "sequence " << k;
  }
  // The data ended exactly at a sequence boundary: the next request gets nothing.
  const ReadResult past = reader.read_sequence(seq, 8000);
  EXPECT_EQ(past.outcome, ReadOutcome::short_input);
  EXPECT_EQ(past.bits, 0u);
  EXPECT_EQ(reader.current_file_name(), "b.bin");
  // Asking again after the end is allowed and gives zero bits once more.
  EXPECT_EQ(reader.read_sequence(seq, 8000).bits, 0u);
  EXPECT_EQ(log_.text(), "");
}

TEST(DeriveSequenceLength, WholeBytesPerSequence) {
  EXPECT_EQ(derive_sequence_length(4000, 4), 8000u);
  // 4003 / 4 is 1000 whole bytes, and the 3 bytes left over belong to no sequence. With fewer
  // bytes than sequences the length is 0.
  EXPECT_EQ(derive_sequence_length(4003, 4), 8000u);
  EXPECT_EQ(derive_sequence_length(3, 4), 0u);
  EXPECT_EQ(derive_sequence_length(uint64_t{6} << 30, 1), uint64_t{48} << 30);   // past 32 bits
  // A count of zero gives length 0 and is not divided by.
  EXPECT_EQ(derive_sequence_length(4000, 0), 0u);
}

// Sequence lengths, cycled until the stream runs out. Every sequence is compared bit for bit with
// a plain reading of the concatenated files, across file and sequence boundaries, an empty file
// included; the buffer is filled with ones before each read, so any bit not written is caught.
struct LengthCase {
  const char* name;
  std::vector<uint64_t> lengths;
};

// GoogleTest finds this by argument lookup and prints the case's name; without it a failure would
// show the raw bytes of the struct.
void PrintTo(const LengthCase& c, std::ostream* os) { *os << c.name; }

class BitGranularityTest : public BitFileReaderTest,
                           public ::testing::WithParamInterface<LengthCase> {};

TEST_P(BitGranularityTest, MatchesThePlainBitStream) {
  write("part01.bin", make_bytes(1000, 11));
  write("part02.bin", {});
  write("part03.bin", make_bytes(3001, 13));
  write("part04.bin", make_bytes(5, 14));
  write("part05.bin", make_bytes(1, 15));
  // The files hold 4007 bytes, so 32056 bits. With sequences of 8000 the fifth gets only the last
  // 56, which come from three files: one byte of part03, five of part04 and one of part05.
  const uint64_t total_bits = 8 * stream_.size();

  const std::vector<uint64_t>& lengths = GetParam().lengths;
  BitFileReader reader(log_);
  reader.reset(list("part*.bin"));
  CurrentSequence seq;
  // One buffer serves all lengths of the case, so it must hold the longest.
  seq.allocate(static_cast<uint32_t>(*std::max_element(lengths.begin(), lengths.end())));
  const uint64_t buffer_bits = 32 * seq.word_count();

  uint64_t pos = 0;
  for (std::size_t k = 0;; ++k) {
    const uint64_t n = lengths[k % lengths.size()];
    std::fill(seq.words(), seq.words() + seq.word_count(), ~0u);
    const ReadResult r = reader.read_sequence(seq, n);
    // What the stream still has limits the read: with length 33, 971 sequences are full and the
    // next gets 13 bits.
    const uint64_t expected = std::min(n, total_bits - pos);
    ASSERT_EQ(r.bits, expected) << "sequence " << k;
    ASSERT_EQ(r.outcome, expected == n ? ReadOutcome::complete : ReadOutcome::short_input);
    for (uint64_t i = 0; i < r.bits; ++i)
      ASSERT_EQ(sequence_bit(seq, i), stream_bit(stream_, pos + i)) << "sequence " << k << " bit " << i;
    // The zeros must reach the end of the whole buffer, not just of the last word used, so that a
    // short sequence after a long one carries none of its bits.
    for (uint64_t i = r.bits; i < buffer_bits; ++i)
      ASSERT_FALSE(sequence_bit(seq, i)) << "sequence " << k << " tail bit " << i;
    pos += r.bits;
    // Only a short read ends the loop, so even a stream that divides evenly gets one more request,
    // which returns zero bits.
    if (r.outcome != ReadOutcome::complete) break;
  }
  EXPECT_EQ(pos, total_bits);
  EXPECT_EQ(reader.current_file_name(), "part05.bin");
  EXPECT_EQ(log_.text(), "");   // the empty file is passed over silently
}

// Odd lengths move the start inside a byte: 8001 begins at bit 0, then 1, 2 and 3. At 12345 bits
// the first read passes the 8000 of part01.bin and goes on through the empty file into part03.bin.
// The case names become part of the test names, so they may hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Lengths, BitGranularityTest,
    ::testing::Values(LengthCase{"aligned8000", {8000}}, LengthCase{"n8001", {8001}},
                      LengthCase{"n8003", {8003}}, LengthCase{"n33", {33}},
                      LengthCase{"small", {1, 3, 7}}, LengthCase{"mixed", {5, 64, 8003, 2, 8000}},
                      LengthCase{"leftoverAcrossAWord", {5, 31}},
                      LengthCase{"longerThanAFile", {12345}}),
    [](const ::testing::TestParamInfo<LengthCase>& info) { return std::string(info.param.name); });

TEST_F(BitFileReaderTest, ResetStartsOverAndDropsLeftoverBits) {
  write("only.bin", make_bytes(64, 3));
  BitFileReader reader(log_);
  reader.reset(list("only.bin"));
  CurrentSequence first;
  first.allocate(33);
  // Reading 33 bits uses one bit of the fifth byte and leaves seven. If reset() kept them, the
  // second read would start with those instead of the first byte.
  ASSERT_EQ(reader.read_sequence(first, 33).outcome, ReadOutcome::complete);

  reader.reset(list("only.bin"));
  CurrentSequence again;
  again.allocate(33);
  ASSERT_EQ(reader.read_sequence(again, 33).outcome, ReadOutcome::complete);
  EXPECT_TRUE(std::equal(first.words(), first.words() + first.word_count(), again.words()));
}

TEST_F(BitFileReaderTest, NamesSortedCaseInsensitivelyAndOpenedAsTyped) {
  write("a.bin", make_bytes(3, 21));
  write("B.bin", make_bytes(3, 22));
  write("x10.bin", make_bytes(3, 23));
  write("x2.bin", make_bytes(3, 24));
  InputFileList files = list("*.bin");
  // Plain byte order would put "B.bin" first. Digits compare as characters, not as numbers, so
  // "x10" comes before "x2".
  EXPECT_EQ(files.names, (std::vector<std::string>{"a.bin", "B.bin", "x10.bin", "x2.bin"}));

  BitFileReader reader(log_);
  reader.reset(std::move(files));
  CurrentSequence seq;
  seq.allocate(96);
  // 96 bits need all four files of 3 bytes, so B.bin must be opened with its capital letter, which
  // a case-sensitive file system insists on.
  ASSERT_EQ(reader.read_sequence(seq, 96).outcome, ReadOutcome::complete);
  EXPECT_EQ(std::memcmp(seq.words(), stream_.data(), 12), 0);
}

TEST_F(BitFileReaderTest, NoMatchWithoutRegularFiles) {
  fs::create_directory(dir_ / "d1.bin");
  fs::create_directory(dir_ / "d2.bin");
  // Three ways to find nothing give the same empty result: only directories match, no name
  // matches, or the directory itself does not exist.
  EXPECT_FALSE(list_input_files(pattern("*.bin")).has_value());
  EXPECT_FALSE(list_input_files(pattern("*.dat")).has_value());
  EXPECT_FALSE(list_input_files(pattern("missing/*.bin")).has_value());
}

TEST_F(BitFileReaderTest, UnopenableFileIsLoggedWithItsFullPath) {
  write("s1.bin", make_bytes(100, 31));
  write("s2.bin", make_bytes(100, 32));
  InputFileList files = list("s*.bin");
  // Removed after the listing, so the reader still expects the file and meets the failure only
  // when it gets there.
  fs::remove(dir_ / "s2.bin");

  BitFileReader reader(log_);
  reader.reset(std::move(files));
  CurrentSequence seq;
  seq.allocate(1200);
  EXPECT_EQ(reader.read_sequence(seq, 600).outcome, ReadOutcome::complete);
  // 200 of the 800 bits of s1.bin are still unread, so this request has to go on to s2.bin. The
  // outcome is not_opened and not short_input, which keeps a lost file apart from the end of the
  // data.
  EXPECT_EQ(reader.read_sequence(seq, 1200).outcome, ReadOutcome::not_opened);
  EXPECT_EQ(log_.text(), "\n\t!! ERROR !!\nBits file \"" + (dir_ / "s2.bin").string() +
                            "\" not opened.\nNo such file or directory.\n");
}

TEST_F(BitFileReaderTest, UnreadableReasonIsTheSystemsOwn) {
  write("here.bin", make_bytes(10, 1));
  EXPECT_EQ(unreadable_reason((dir_ / "here.bin").string()), std::nullopt);
  EXPECT_EQ(unreadable_reason((dir_ / "gone.bin").string()), "No such file or directory");
  // here.bin is a regular file, so a path that goes through it fails with the system's text for
  // that case.
  EXPECT_EQ(unreadable_reason((dir_ / "here.bin" / "x").string()), "Not a directory");
}

// A file of the series replaced after the listing by a directory, a FIFO (which a plain open
// would wait on for ever) or a device is refused when the reader comes to it, at once.
TEST_F(BitFileReaderTest, AFileReplacedByANonRegularOneIsRefusedWhenOpened) {
  for (const char* replacement : {"directory", "fifo", "device"}) {
    SCOPED_TRACE(replacement);
    log_.clear();
    // The replacement of the pass before is still there. Writing through it would wait on the FIFO
    // for a reader, or send the bytes to the device behind the link; remove_all() deletes the link
    // itself, not its target.
    fs::remove_all(dir_ / "r2.bin");
    write("r1.bin", make_bytes(10, 41));
    write("r2.bin", make_bytes(10, 42));
    // The listing must come before the exchange, because it takes regular files only.
    InputFileList files = list("r*.bin");
    fs::remove(dir_ / "r2.bin");
    if (std::string(replacement) == "directory") fs::create_directory(dir_ / "r2.bin");
    if (std::string(replacement) == "fifo") {
      ASSERT_EQ(::mkfifo((dir_ / "r2.bin").c_str(), 0600), 0);
    }
    // The device would open and deliver zeros without end, so a reader that did not look at the
    // kind of file would report a complete sequence.
    if (std::string(replacement) == "device") fs::create_symlink("/dev/zero", dir_ / "r2.bin");

    BitFileReader reader(log_);
    reader.reset(std::move(files));
    CurrentSequence seq;
    seq.allocate(160);
    const ReadResult r = reader.read_sequence(seq, 160);
    EXPECT_EQ(r.outcome, ReadOutcome::not_opened);
    // The ten bytes of r1.bin are still counted, although the sequence as a whole failed.
    EXPECT_EQ(r.bits, 80u);
    EXPECT_EQ(reader.current_file_name(), "r2.bin");
    EXPECT_EQ(log_.text(), "\n\t!! ERROR !!\nBits file \"" + (dir_ / "r2.bin").string() +
                               "\" not opened.\nIt is not a regular file (a FIFO, a device or a "
                               "directory).\n");
  }
}

}  // namespace
}  // namespace zorvalin

namespace zorvalin {
namespace {

// Seeking to any bit, in any file of a series (an empty file and a one-byte file among them),
// gives the bits that follow it in the stream, for both bit orders; beyond the end the read is
// short.
TEST_F(BitFileReaderTest, SeekingToABitGivesTheStreamFromThere) {
  write("a.bin", make_bytes(13, 1));
  write("b.bin", {});
  write("c.bin", make_bytes(1, 2));
  write("d.bin", make_bytes(40, 3));
  const uint64_t total_bits = 8 * stream_.size();
  for (const bool msb_first : {false, true}) {
    // a.bin holds bits 0 to 103, c.bin 104 to 111 and d.bin 112 to 431. The starts take the first
    // and last bit of c.bin, the bits on either side of it, and places inside a file.
    for (const uint64_t start : {uint64_t{0}, uint64_t{5}, uint64_t{8}, uint64_t{103}, uint64_t{104},
                                 uint64_t{111}, uint64_t{112}, uint64_t{300}}) {
      SCOPED_TRACE(std::to_string(start) + (msb_first ? " msb" : " lsb"));
      BitFileReader reader(log_);
      reader.set_msb_first(msb_first);
      reader.reset(list("*.bin"));
      reader.seek_bit(start);
      CurrentSequence sequence;
      sequence.allocate(37);
      const ReadResult read = reader.read_sequence(sequence, 37);
      ASSERT_EQ(read.outcome, ReadOutcome::complete);
      for (uint64_t i = 0; i < 37; ++i) {
        const uint64_t k = start + i;
        // Only the order within a byte changes: stream bit 5 is bit 5 of byte 0 normally and bit 2
        // with the highest bit first. The sequence itself is filled from the lowest bit of each
        // word in both cases.
        const bool expected = msb_first ? (stream_[k / 8] >> (7 - k % 8)) & 1u : stream_bit(stream_, k);
        ASSERT_EQ(sequence_bit(sequence, i), expected) << i;
      }
    }
  }
  BitFileReader reader(log_);
  reader.reset(list("*.bin"));
  // Starts at bit 422 of 432, so 10 of the 37 bits can be delivered.
  reader.seek_bit(total_bits - 10);
  CurrentSequence sequence;
  sequence.allocate(37);
  const ReadResult read = reader.read_sequence(sequence, 37);
  EXPECT_EQ(read.outcome, ReadOutcome::short_input);
  EXPECT_EQ(read.bits, 10u);
  reader.reset(list("*.bin"));
  // A target beyond the last bit is accepted, and the read after it simply finds nothing.
  reader.seek_bit(total_bits + 100);
  EXPECT_EQ(reader.read_sequence(sequence, 37).bits, 0u);
}

}  // namespace
}  // namespace zorvalin
