// The CRC-32 that guards the data tables and the preferences file: the standard check value,
// agreement with a bit-at-a-time computation at every length and alignment around the
// eight-byte steps, and continuation over pieces.
#include <gtest/gtest.h>

#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/crc32.h"

namespace zorvalin::platform {
namespace {

uint32_t bitwise_crc32(std::span<const unsigned char> bytes) {
  uint32_t c = 0xFFFFFFFFu;
  for (const unsigned char byte : bytes) {
    c ^= byte;
    for (int k = 0; k < 8; ++k) c = (c & 1u) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
  }
  return ~c;
}

TEST(Crc32, StandardCheckValue) {
  const std::string_view text = "123456789";
  EXPECT_EQ(crc32({reinterpret_cast<const unsigned char*>(text.data()), text.size()}),
            0xCBF43926u);
  EXPECT_EQ(crc32({}), 0u);
}

TEST(Crc32, AgreesWithBitwiseAtEveryLengthAndOffsetAndOverPieces) {
  std::vector<unsigned char> bytes(100);
  uint32_t x = 12345;
  for (unsigned char& b : bytes) b = static_cast<unsigned char>((x = x * 1103515245u + 12345u) >> 24);
  const std::span<const unsigned char> all(bytes);
  for (std::size_t offset = 0; offset < 8; ++offset) {
    for (std::size_t length = 0; offset + length <= 40; ++length) {
      const auto piece = all.subspan(offset, length);
      EXPECT_EQ(crc32(piece), bitwise_crc32(piece)) << offset << " " << length;
    }
  }
  for (std::size_t split = 0; split <= bytes.size(); split += 7)
    EXPECT_EQ(crc32(all.subspan(split), crc32(all.first(split))), bitwise_crc32(all)) << split;
}

}  // namespace
}  // namespace zorvalin::platform
