#include "platform/crc32.h"

#include <array>

namespace zorvalin::platform {
namespace {

constexpr std::array<uint32_t, 256> kTable = [] {
  std::array<uint32_t, 256> table{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t c = i;
    for (int k = 0; k < 8; ++k) c = (c & 1u) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    table[i] = c;
  }
  return table;
}();

}  // namespace

// `previous` continues a CRC over several pieces: crc32(b, crc32(a)) == crc32(a + b).
uint32_t crc32(std::span<const unsigned char> bytes, uint32_t previous) {
  uint32_t c = ~previous;
  for (const unsigned char byte : bytes) c = kTable[(c ^ byte) & 0xFFu] ^ (c >> 8);
  return ~c;
}

}  // namespace zorvalin::platform
