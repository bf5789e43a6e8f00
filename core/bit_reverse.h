// Reversing the bits of a word: the sequence is stored least significant bit first, and tests
// read numbers most significant bit first.
#pragma once

#include <cstdint>

namespace zorvalin {

// The 32 bits of x in reverse order (bit 0 becomes bit 31).
constexpr uint32_t reverse_bits32(uint32_t x) {
  x = ((x >> 1) & 0x55555555u) | ((x & 0x55555555u) << 1);
  x = ((x >> 2) & 0x33333333u) | ((x & 0x33333333u) << 2);
  x = ((x >> 4) & 0x0F0F0F0Fu) | ((x & 0x0F0F0F0Fu) << 4);
  x = ((x >> 8) & 0x00FF00FFu) | ((x & 0x00FF00FFu) << 8);
  return (x >> 16) | (x << 16);
}

}  // namespace zorvalin
