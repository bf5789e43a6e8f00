// RANDU, IBM's multiplicative congruential generator of the 1960s: x <- 65539 x mod 2^31, odd
// seed. Since 65539 = 2^16 + 3, x[k+2] = (2^16 + 3)^2 x[k] = 6 x[k+1] - 9 x[k] (mod 2^31):
// every three consecutive outputs are linearly related, so triples fall on 15 planes. The
// 31-bit state is returned as is.
#include <cstdint>

#include "generators/rnd_export.h"

namespace {

uint32_t state = 1;

}  // namespace

ZORVALIN_RND_EXPORT uint32_t RND_GetUL() {
  state = static_cast<uint32_t>((65539ull * state) & 0x7FFFFFFFu);
  return state;
}

// d steps multiply by 65539^d mod 2^31, by repeated squaring.
ZORVALIN_RND_EXPORT void RND_Skip(uint64_t words) {
  uint64_t power = 65539, factor = 1;
  for (; words != 0; words >>= 1) {
    if (words & 1u) factor = (factor * power) & 0x7FFFFFFFu;
    power = (power * power) & 0x7FFFFFFFu;
  }
  state = static_cast<uint32_t>((factor * state) & 0x7FFFFFFFu);
}

ZORVALIN_RND_EXPORT const char* RND_GetName() { return "RANDU"; }

ZORVALIN_RND_EXPORT const char* RND_GetDesc() {
  return "RANDU: x <- 65539 x mod 2^31, seed 1, returns the 31-bit state. Flawed: "
         "x[k+2] = 6 x[k+1] - 9 x[k] (mod 2^31), so consecutive triples lie on 15 planes; bit 0 "
         "is always 1, bit 31 always 0, and the low bits repeat with short periods.";
}

ZORVALIN_RND_EXPORT const char* RND_GetOutFileName() { return "_Zorvalin_randu.txt"; }
