#include "platform/crc32.h"

#include <array>

namespace zorvalin::platform {
namespace {

// kTables[0] is the byte-at-a-time table; kTables[k][i] is the CRC of byte i followed by k zero
// bytes, so that eight bytes are folded in at once (slicing by eight).
constexpr std::array<std::array<uint32_t, 256>, 8> kTables = [] {
  std::array<std::array<uint32_t, 256>, 8> tables{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t c = i;
    for (int k = 0; k < 8; ++k) c = (c & 1u) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    tables[0][i] = c;
  }
  for (std::size_t k = 1; k < 8; ++k)
    for (std::size_t i = 0; i < 256; ++i)
      tables[k][i] = tables[0][tables[k - 1][i] & 0xFFu] ^ (tables[k - 1][i] >> 8);
  return tables;
}();

}  // namespace

// `previous` continues a CRC over several pieces: crc32(b, crc32(a)) == crc32(a + b).
uint32_t crc32(std::span<const unsigned char> bytes, uint32_t previous) {
  uint32_t c = ~previous;
  const unsigned char* p = bytes.data();
  std::size_t left = bytes.size();
  for (; left >= 8; left -= 8, p += 8) {
    const uint32_t low = c ^ (p[0] | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) |
                              (uint32_t{p[3]} << 24));
    const uint32_t high = p[4] | (uint32_t{p[5]} << 8) | (uint32_t{p[6]} << 16) |
                          (uint32_t{p[7]} << 24);
    c = kTables[7][low & 0xFFu] ^ kTables[6][(low >> 8) & 0xFFu] ^
        kTables[5][(low >> 16) & 0xFFu] ^ kTables[4][low >> 24] ^ kTables[3][high & 0xFFu] ^
        kTables[2][(high >> 8) & 0xFFu] ^ kTables[1][(high >> 16) & 0xFFu] ^
        kTables[0][high >> 24];
  }
  for (; left > 0; --left, ++p) c = kTables[0][(c ^ *p) & 0xFFu] ^ (c >> 8);
  return ~c;
}

}  // namespace zorvalin::platform
