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

// Advances by `words` words: the pending high half first, then two words per output jumped
// over, and an odd last word drawn so that its high half is pending as it would be.
ZORVALIN_RND_EXPORT void RND_Skip(uint64_t words) {
  if (words == 0) return;
  if (high_half_pending) {
    high_half_pending = false;
    --words;
  }
  generator.jump(words / 2);
  if (words % 2 != 0) RND_GetUL();
}

ZORVALIN_RND_EXPORT const char* RND_GetName() { return "xoshiro256**"; }

ZORVALIN_RND_EXPORT const char* RND_GetDesc() {
  return "xoshiro256** (Blackman and Vigna, 2018), 256-bit state seeded by SplitMix64 from "
         "0x5A6F7276616C696E; each 64-bit output gives two words, low half first. A strong "
         "generator: no known statistical flaw.";
}

// No name of its own: the report goes to the default file.
ZORVALIN_RND_EXPORT const char* RND_GetOutFileName() { return nullptr; }
