// The shared bit readers against a bit-by-bit reference, at every position of short sequences
// and at random positions of longer ones, across word boundaries and up to the end; the run
// finder against a bit-by-bit search.
#include "battery/bit_access.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <thread>
#include <vector>

#include "tests/battery/battery_fixture.h"

namespace zorvalin {
namespace {

using namespace battery_test;

static_assert(reverse_bits32(0x00000001u) == 0x80000000u);
static_assert(reverse_bits32(0x12345678u) == 0x1E6A2C48u);
static_assert(popcount64(0xFFFFFFFFFFFFFFFFu) == 64 && popcount64(0x8000000000000001u) == 2);

// Sequence lengths around word and window boundaries, and longer odd ones.
const uint32_t kLengths[] = {1, 2, 31, 32, 33, 63, 64, 65, 95, 96, 97, 1000, 1023, 4099};

struct Reference {
  std::vector<uint8_t> bits;
  uint64_t bit(uint64_t i) const { return i < bits.size() ? bits[i] : 0; }
  // s bits from i, first bit highest, reading zeros past the end.
  uint64_t msb(uint64_t i, unsigned s) const {
    uint64_t v = 0;
    for (unsigned j = 0; j < s; ++j) v = (v << 1) | bit(i + j);
    return v;
  }
  // s bits from i, bit i lowest.
  uint64_t lsb(uint64_t i, unsigned s) const {
    uint64_t v = 0;
    for (unsigned j = 0; j < s; ++j) v |= bit(i + j) << j;
    return v;
  }
};

// Every position for short sequences; for long ones the first and last 100 and 300 random ones.
std::vector<uint64_t> positions(uint64_t n, Xoshiro256& rng) {
  std::vector<uint64_t> out;
  for (uint64_t i = 0; i < n; ++i) {
    if (n <= 200 || i < 100 || i + 100 >= n) out.push_back(i);
  }
  if (n > 200) {
    for (int k = 0; k < 300; ++k) out.push_back(rng.next() % n);
  }
  return out;
}

class BitAccessTest : public ::testing::TestWithParam<uint32_t> {
 protected:
  void SetUp() override {
    ref_.bits = battery_test::random_bits(GetParam(), rng_);
    harness_.set_bits(ref_.bits);
  }
  BitSpan span() const { return BitSpan(harness_.sequence); }

  Xoshiro256 rng_{GetParam() * 7919u + 1};
  Reference ref_;
  BatteryHarness harness_;
};

TEST_P(BitAccessTest, BitSpanReadsMatchReference) {
  const BitSpan seq = span();
  const uint64_t n = GetParam();
  ASSERT_EQ(seq.size(), n);
  ASSERT_EQ(seq.used_words(), (n + 31) / 32);
  for (uint64_t i : positions(n, rng_)) {
    SCOPED_TRACE(i);
    ASSERT_EQ(seq.bit(i), ref_.bit(i));
    ASSERT_EQ(seq.lsb_word(i), ref_.lsb(i, 32));
    ASSERT_EQ(seq.lsb_window64(i), ref_.lsb(i, 64));
    for (unsigned s = 1; s <= 32; ++s) ASSERT_EQ(seq.msb(i, s), ref_.msb(i, s)) << "s=" << s;
    for (unsigned s = 1; s <= 64; ++s) ASSERT_EQ(seq.msb64(i, s), ref_.msb(i, s)) << "s=" << s;
  }
  // The 64-bit window accepts positions past the end and reads zeros there.
  for (uint64_t i = n; i < n + 70; ++i) ASSERT_EQ(seq.lsb_window64(i), 0u);
}

TEST_P(BitAccessTest, PopcountOfRanges) {
  const BitSpan seq = span();
  const uint64_t n = GetParam();
  std::vector<uint64_t> prefix(n + 1, 0);
  for (uint64_t i = 0; i < n; ++i) prefix[i + 1] = prefix[i] + ref_.bits[i];

  EXPECT_EQ(seq.popcount(), prefix[n]);
  EXPECT_EQ(seq.popcount(n, n), 0u);
  for (int k = 0; k < 500; ++k) {
    uint64_t a = rng_.next() % (n + 1), b = rng_.next() % (n + 1);
    if (k % 5 == 0) b = std::min<uint64_t>(n, a + rng_.next() % 70);   // short ranges
    if (a > b) std::swap(a, b);
    ASSERT_EQ(seq.popcount(a, b), prefix[b] - prefix[a]) << a << ".." << b;
  }
}

TEST_P(BitAccessTest, PairCountsAtDistance) {
  const BitSpan seq = span();
  const uint64_t n = GetParam();
  for (uint64_t d : std::vector<uint64_t>{1, 2, 31, 32, 33, 63, 64, 65, 200, n - 1, n, n + 5}) {
    if (d == 0) continue;
    uint64_t both = 0, differ = 0;
    for (uint64_t i = 0; i + d < n; ++i) {
      both += ref_.bits[i] & ref_.bits[i + d];
      differ += ref_.bits[i] ^ ref_.bits[i + d];
    }
    EXPECT_EQ(seq.count_and_at_distance(d), both) << "d=" << d;
    EXPECT_EQ(seq.count_xor_at_distance(d), differ) << "d=" << d;
  }
}

TEST_P(BitAccessTest, MsbFirstCopyWithCyclicContinuation) {
  const uint64_t n = GetParam();
  for (uint64_t wrap : {0ull, 1ull, 7ull, 31ull, 32ull, 33ull, 100ull}) {
    SCOPED_TRACE(wrap);
    MsbFirstBits copy;
    copy.assign(span(), wrap);
    ASSERT_EQ(copy.size(), n + wrap);
    // Bit j of the copy is bit j mod n of the sequence, then zeros.
    Reference cyclic;
    for (uint64_t j = 0; j < n + wrap; ++j) cyclic.bits.push_back(ref_.bits[j % n]);

    for (uint64_t i : positions(n + wrap, rng_)) {
      SCOPED_TRACE(i);
      ASSERT_EQ(copy.bit(i), cyclic.bit(i));
      ASSERT_EQ(copy.window64(i), cyclic.msb(i, 64));
      for (unsigned s = 1; s <= 32; ++s) ASSERT_EQ(copy.msb(i, s), cyclic.msb(i, s)) << "s=" << s;
      for (unsigned s = 1; s <= 64; ++s) ASSERT_EQ(copy.msb64(i, s), cyclic.msb(i, s)) << "s=" << s;
    }
  }
}

TEST_P(BitAccessTest, StreamsOfOverlappingAndConsecutiveNumbers) {
  const uint64_t n = GetParam();
  MsbFirstBits copy;
  copy.assign(span(), 31);
  Reference cyclic;
  for (uint64_t j = 0; j < n + 31; ++j) cyclic.bits.push_back(ref_.bits[j % n]);

  for (unsigned s : {1u, 2u, 5u, 16u, 31u, 32u}) {
    SCOPED_TRACE(s);
    // Whole range and random sub-ranges, aligned or not.
    for (int k = 0; k < 6; ++k) {
      uint64_t begin = k == 0 ? 0 : rng_.next() % (n + 1);
      uint64_t end = k == 0 ? n : rng_.next() % (n + 1);
      if (begin > end) std::swap(begin, end);
      std::vector<uint64_t> got;
      copy.for_each_overlapping(begin, end, s, [&](uint32_t v) { got.push_back(v); });
      ASSERT_EQ(got.size(), end - begin);
      for (uint64_t i = begin; i < end; ++i) ASSERT_EQ(got[i - begin], cyclic.msb(i, s)) << i;
    }
    const uint64_t start = rng_.next() % 40;
    const uint64_t count = start < n ? (n - start) / s : 0;
    std::vector<uint64_t> blocks;
    copy.for_each_block(start, s, count, [&](uint32_t v) { blocks.push_back(v); });
    ASSERT_EQ(blocks.size(), count);
    for (uint64_t j = 0; j < count; ++j) ASSERT_EQ(blocks[j], cyclic.msb(start + j * s, s)) << j;
  }
}

// The copy a sequence shares among its tests is word for word a test's own copy without
// continuation, spare words included.
TEST_P(BitAccessTest, TheSharedCopyIsAnOwnCopyWithoutContinuation) {
  MsbFirstBits own;
  own.assign(span());
  const MsbFirstView shared(harness_.sequence);
  ASSERT_EQ(shared.size(), own.size());
  const std::size_t words = harness_.sequence.msb_first_word_count();
  EXPECT_TRUE(std::equal(shared.words(), shared.words() + words, own.words()));
}

INSTANTIATE_TEST_SUITE_P(Lengths, BitAccessTest, ::testing::ValuesIn(kLengths));

// The shared copy is made once however many tests ask at the same time, and made again for the
// next sequence in the same words.
TEST(SharedMsbFirstCopy, IsMadeOnceForEverySequenceOnAnyThread) {
  Xoshiro256 rng(11);
  BatteryHarness harness;
  harness.fill_random(100000, rng);
  std::vector<const uint32_t*> seen(8);
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < seen.size(); ++t)
    threads.emplace_back([&harness, &seen, t] { seen[t] = harness.sequence.msb_first_words(); });
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(std::count(seen.begin(), seen.end(), seen[0]), static_cast<std::ptrdiff_t>(seen.size()));

  harness.fill_random(100000, rng);
  const MsbFirstView next(harness.sequence);
  EXPECT_EQ(next.words(), seen[0]);
  MsbFirstBits own;
  own.assign(BitSpan(harness.sequence));
  EXPECT_TRUE(std::equal(next.words(), next.words() + harness.sequence.msb_first_word_count(), own.words()));
}

TEST(MsbFirstBitsTest, ReservedCopyIsReusedWithoutReallocation) {
  Xoshiro256 rng(5);
  BatteryHarness harness;
  harness.fill_random(10000, rng);
  MsbFirstBits copy;
  copy.reserve(10000, 20);
  copy.assign(BitSpan(harness.sequence), 20);
  const uint32_t* first = copy.words();
  harness.fill_random(9000, rng);
  copy.assign(BitSpan(harness.sequence), 20);
  harness.fill_random(10000, rng);
  copy.assign(BitSpan(harness.sequence), 20);
  EXPECT_EQ(copy.words(), first);
  // Reassigning a shorter sequence leaves no bits of the longer one behind.
  harness.fill_random(9000, rng);
  copy.assign(BitSpan(harness.sequence), 0);
  EXPECT_EQ(copy.window64(9000), 0u);
}

TEST(RunStartsTest, MarksEveryRunOfKOnesInsideTheWord) {
  static_assert(run_starts64(0x1FFu, 9) == 1u && run_starts64(0x3FEu, 9) == 2u);
  static_assert(run_starts64(~uint64_t{0}, 64) == 1u && run_starts64(~uint64_t{0}, 1) == ~uint64_t{0});
  Xoshiro256 rng(9);
  for (int trial = 0; trial < 2000; ++trial) {
    // ORs of a few random words are dense, with long runs of ones.
    uint64_t x = rng.next();
    for (int t = trial % 4; t > 0; --t) x |= rng.next();
    for (unsigned k = 1; k <= 64; ++k) {
      uint64_t want = 0;
      for (unsigned j = 0; j + k <= 64; ++j) {
        const uint64_t run = (k == 64 ? ~uint64_t{0} : ((uint64_t{1} << k) - 1)) << j;
        if ((x & run) == run) want |= uint64_t{1} << j;
      }
      ASSERT_EQ(run_starts64(x, k), want) << std::hex << x << " k = " << std::dec << k;
    }
  }
}

}  // namespace
}  // namespace zorvalin
