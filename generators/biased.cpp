// A biased source: independent bits, each 1 with probability 0.51. Every bit compares one
// 32-bit half of a xoshiro256** output with round(0.51 * 2^32).
#include <cstdint>

#include "generators/rnd_export.h"
#include "generators/xoshiro256.h"

namespace {

constexpr uint32_t kOneThreshold = 2190433321u;   // round(0.51 * 2^32)

constinit zorvalin::generators::Xoshiro256StarStar generator(0x0B1A5ED0B1A5ED01ull);

}  // namespace

ZORVALIN_RND_EXPORT uint32_t RND_GetUL() {
  uint32_t word = 0;
  for (int bit = 0; bit < 32; bit += 2) {
    const uint64_t output = generator.next();
    if (static_cast<uint32_t>(output) < kOneThreshold) word |= uint32_t{1} << bit;
    if (static_cast<uint32_t>(output >> 32) < kOneThreshold) word |= uint32_t{1} << (bit + 1);
  }
  return word;
}

// Every word takes sixteen outputs: the jump is by sixteen-output strides.
ZORVALIN_RND_EXPORT void RND_Skip(uint64_t words) { generator.jump(words, 16); }

ZORVALIN_RND_EXPORT const char* RND_GetName() { return "Biased (p = 0.51)"; }

ZORVALIN_RND_EXPORT const char* RND_GetDesc() {
  return "Independent bits from xoshiro256**, each 1 with probability 0.51 instead of 0.5. "
         "Flawed: ones make 51% of the stream instead of 50%; frequency tests see it within "
         "a few hundred thousand bits.";
}

ZORVALIN_RND_EXPORT const char* RND_GetOutFileName() { return "_Zorvalin_biased.txt"; }
