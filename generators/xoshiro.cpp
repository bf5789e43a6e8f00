// The strong bundled generator: xoshiro256** with a fixed seed. Each 64-bit output gives two
// words, low half first, so the bit stream is the output's bytes in little-endian order — the
// same bits as default_source.bin, which the same seed produces.
#include <cstdint>

#include "generators/rnd_export.h"
#include "generators/xoshiro256.h"

namespace {

constinit zorvalin::generators::Xoshiro256StarStar generator(0x5A6F7276616C696Eull);
uint32_t high_half = 0;
bool high_half_pending = false;

}  // namespace

ZORVALIN_RND_EXPORT uint32_t RND_GetUL() {
  if (high_half_pending) {
    high_half_pending = false;
    return high_half;
  }
  const uint64_t output = generator.next();
  high_half = static_cast<uint32_t>(output >> 32);
  high_half_pending = true;
  return static_cast<uint32_t>(output);
}

ZORVALIN_RND_EXPORT const char* RND_GetName() { return "xoshiro256**"; }

ZORVALIN_RND_EXPORT const char* RND_GetDesc() {
  return "xoshiro256** (Blackman and Vigna, 2018), 256-bit state seeded by SplitMix64 from "
         "0x5A6F7276616C696E; each 64-bit output gives two words, low half first. A strong "
         "generator: no known statistical flaw.";
}

// No name of its own: the report goes to the default file.
ZORVALIN_RND_EXPORT const char* RND_GetOutFileName() { return nullptr; }
