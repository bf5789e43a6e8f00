#include "sources/bit_selection.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

namespace zorvalin {
namespace {

// The selected stream bit by bit, straight from the definition: from each W-bit word (two
// 32-bit units, low half first, for W = 64) bits W-1-R down to W-R-S, appended lowest first.
std::vector<int> reference_stream(const std::vector<uint32_t>& units, const BitSelection& s) {
  std::vector<int> bits;
  const std::size_t per_word = static_cast<std::size_t>(s.word_bits / 32);
  for (std::size_t w = 0; w + per_word <= units.size(); w += per_word) {
    const uint64_t word = per_word == 1 ? units[w] : units[w] | static_cast<uint64_t>(units[w + 1]) << 32;
    const int low = s.word_bits - s.drop - s.keep;
    for (int j = 0; j < s.keep; ++j) bits.push_back(static_cast<int>(word >> (low + j) & 1));
  }
  return bits;
}

// Fills `sequences` sequences of n bits through the selector, feeding the source words in chunks
// of varying size, starting `discard` bits into the selected stream; returns the bits.
std::vector<int> selected_stream(const std::vector<uint32_t>& units, const BitSelection& s, uint32_t n,
                                 int sequences, uint64_t discard) {
  BitSelector selector(s);
  selector.discard(discard);
  const std::size_t per_word = static_cast<std::size_t>(s.word_bits / 32);
  std::size_t next = 0;
  std::mt19937 chunks(7);
  std::vector<int> bits;
  std::vector<uint32_t> words(n / 32 + 2, 0xDEADBEEFu);
  for (int q = 0; q < sequences; ++q) {
    selector.begin(words.data(), n);
    while (!selector.full()) {
      const uint64_t count = std::min<uint64_t>(selector.words_needed(), 1 + chunks() % 5);
      EXPECT_LE(next + count * per_word, units.size());
      selector.add(units.data() + next, count);
      next += count * per_word;
    }
    for (uint32_t i = 0; i < n; ++i) bits.push_back(static_cast<int>(words[i / 32] >> (i % 32) & 1));
    // Nothing beyond the sequence's bits is written.
    if (n % 32 != 0) {
      EXPECT_EQ(words[n / 32] >> (n % 32), 0u);
    }
  }
  return bits;
}

TEST(BitSelection, WordLevelExtractionEqualsTheDefinitionBitByBit) {
  std::mt19937 random(1);
  std::vector<uint32_t> units(40000);
  for (uint32_t& u : units) u = random();
  struct Case {
    int word_bits, drop, keep;
    uint32_t n;
    uint64_t discard;
  };
  const Case cases[] = {
      {32, 0, 32, 1000, 0},   // the whole word: the unselected stream
      {32, 28, 4, 1024, 0},   // the low bits of an LCG
      {32, 0, 1, 333, 0},     // one bit per word, sequences not a multiple of 32
      {32, 5, 7, 100, 3},     // a field inside the word; a shard starting inside a field
      {64, 0, 64, 640, 0},    // two units as one word
      {64, 3, 40, 97, 11},    // a field longer than 32 bits that straddles the halves
      {64, 0, 64, 10, 0},     // a field longer than the sequence: carried over several sequences
      {64, 63, 1, 64, 0},     // the lowest bit of a 64-bit word
  };
  for (const Case& c : cases) {
    const BitSelection s{c.word_bits, c.drop, c.keep};
    SCOPED_TRACE(selection_text(s) + " n=" + std::to_string(c.n));
    ASSERT_EQ(selection_problem(s), "");
    const std::vector<int> expected = reference_stream(units, s);
    const int sequences = 5;
    const std::vector<int> got = selected_stream(units, s, c.n, sequences, c.discard);
    ASSERT_LE(c.discard + got.size(), expected.size());
    EXPECT_TRUE(std::equal(got.begin(), got.end(), expected.begin() + static_cast<std::ptrdiff_t>(c.discard)));
  }
}

TEST(BitSelection, ChecksAndDescribesTheSelection) {
  EXPECT_EQ(selection_problem({32, 28, 5}), "--take R:S needs S >= 1 and R + S <= 32 (the word's bits), got 28:5");
  EXPECT_NE(selection_problem({64, 0, 0}), "");
  EXPECT_EQ(selection_problem({64, 28, 36}), "");
  EXPECT_EQ(selection_text({32, 28, 4}), "--take 28:4 of 32-bit words (bits 3..0 of each word)");
  EXPECT_EQ(selection_text({32, 0, 1}), "--take 0:1 of 32-bit words (bit 31 of each word)");
  EXPECT_EQ(selection_text({}), "");
  // Whole words only: 100 bytes are 25 words of 32 bits or 12 of 64.
  EXPECT_EQ(selected_bits_of({32, 28, 4}, 800), 100u);
  EXPECT_EQ(selected_bits_of({64, 0, 3}, 800), 36u);
  EXPECT_EQ(selected_bits_of({}, 800), 800u);
}

}  // namespace
}  // namespace zorvalin
