// The ChaCha20 block function of the bundled calibration generator against the test vectors
// of RFC 8439 (sections 2.1.1 and 2.3.2).
#include <gtest/gtest.h>

#include <array>
#include <cstdint>

#include "generators/chacha20.h"

namespace zorvalin::generators {
namespace {

TEST(ChaCha20, QuarterRoundVector) {
  uint32_t a = 0x11111111u, b = 0x01020304u, c = 0x9b8d6f43u, d = 0x01234567u;
  chacha_quarter_round(a, b, c, d);
  EXPECT_EQ(a, 0xea2a92f4u);
  EXPECT_EQ(b, 0xcb1cf8ceu);
  EXPECT_EQ(c, 0x4581472eu);
  EXPECT_EQ(d, 0x5881c4bbu);
}

TEST(ChaCha20, BlockVector) {
  // Key 00 01 02 ... 1f, nonce 00 00 00 09 00 00 00 4a 00 00 00 00, block counter 1.
  std::array<uint32_t, 8> key{};
  for (int i = 0; i < 8; ++i)
    key[i] = static_cast<uint32_t>(4 * i) | static_cast<uint32_t>(4 * i + 1) << 8 |
             static_cast<uint32_t>(4 * i + 2) << 16 | static_cast<uint32_t>(4 * i + 3) << 24;
  const std::array<uint32_t, 3> nonce{0x09000000u, 0x4a000000u, 0x00000000u};
  const std::array<uint8_t, 64> expected{
      0x10, 0xf1, 0xe7, 0xe4, 0xd1, 0x3b, 0x59, 0x15, 0x50, 0x0f, 0xdd, 0x1f, 0xa3, 0x20, 0x71, 0xc4,
      0xc7, 0xd1, 0xf4, 0xc7, 0x33, 0xc0, 0x68, 0x03, 0x04, 0x22, 0xaa, 0x9a, 0xc3, 0xd4, 0x6c, 0x4e,
      0xd2, 0x82, 0x64, 0x46, 0x07, 0x9f, 0xaa, 0x09, 0x14, 0xc2, 0xd7, 0x05, 0xd9, 0x8b, 0x02, 0xa2,
      0xb5, 0x12, 0x9c, 0xd1, 0xde, 0x16, 0x4e, 0xb9, 0xcb, 0xd0, 0x83, 0xe8, 0xa2, 0x50, 0x3c, 0x4e};
  const std::array<uint32_t, 16> block = chacha20_block(key, 1, nonce);
  for (int i = 0; i < 64; ++i)
    EXPECT_EQ(static_cast<uint8_t>(block[i / 4] >> (8 * (i % 4))), expected[i]) << "byte " << i;
}

}  // namespace
}  // namespace zorvalin::generators
