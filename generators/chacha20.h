// The ChaCha20 block function as RFC 8439 defines it (Bernstein's ChaCha with 20 rounds, a
// 256-bit key, a 32-bit block counter and a 96-bit nonce). A keystream is a strong, independent
// source of bits: nothing in its design is shared with the xoshiro family.
#pragma once

#include <array>
#include <cstdint>

namespace zorvalin::generators {

constexpr uint32_t rotl32(uint32_t x, int r) { return (x << r) | (x >> (32 - r)); }

constexpr void chacha_quarter_round(uint32_t& a, uint32_t& b, uint32_t& c, uint32_t& d) {
  a += b;
  d = rotl32(d ^ a, 16);
  c += d;
  b = rotl32(b ^ c, 12);
  a += b;
  d = rotl32(d ^ a, 8);
  c += d;
  b = rotl32(b ^ c, 7);
}

// The 16 words of keystream block `counter` for `key` (eight little-endian words) and `nonce`
// (three little-endian words); serialised little-endian they are the block's 64 bytes.
constexpr std::array<uint32_t, 16> chacha20_block(const std::array<uint32_t, 8>& key, uint32_t counter,
                                                  const std::array<uint32_t, 3>& nonce) {
  std::array<uint32_t, 16> state{0x61707865u, 0x3320646eu, 0x79622d32u, 0x6b206574u};   // "expand 32-byte k"
  for (int i = 0; i < 8; ++i) state[4 + i] = key[i];
  state[12] = counter;
  for (int i = 0; i < 3; ++i) state[13 + i] = nonce[i];
  std::array<uint32_t, 16> x = state;
  for (int round = 0; round < 10; ++round) {
    chacha_quarter_round(x[0], x[4], x[8], x[12]);   // columns
    chacha_quarter_round(x[1], x[5], x[9], x[13]);
    chacha_quarter_round(x[2], x[6], x[10], x[14]);
    chacha_quarter_round(x[3], x[7], x[11], x[15]);
    chacha_quarter_round(x[0], x[5], x[10], x[15]);  // diagonals
    chacha_quarter_round(x[1], x[6], x[11], x[12]);
    chacha_quarter_round(x[2], x[7], x[8], x[13]);
    chacha_quarter_round(x[3], x[4], x[9], x[14]);
  }
  for (int i = 0; i < 16; ++i) x[i] += state[i];
  return x;
}

}  // namespace zorvalin::generators
