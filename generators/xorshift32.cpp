// Marsaglia's xorshift32 ("Xorshift RNGs", 2003) with shifts 13, 17, 5: x ^= x << 13;
// x ^= x >> 17; x ^= x << 5. The step is linear over GF(2) and the whole state is returned, so
// every output is a fixed linear function of the previous one: the period is 2^32 - 1, 0 never
// appears, and every bit of the stream has linear complexity at most 32.
#include <cstdint>

#include "generators/gf2_jump.h"
#include "generators/rnd_export.h"

namespace {

uint32_t state = 2463534242u;

uint32_t step(uint32_t x) {
  x ^= x << 13;
  x ^= x >> 17;
  x ^= x << 5;
  return x;
}

}  // namespace

ZORVALIN_RND_EXPORT uint32_t RND_GetUL() {
  state = step(state);
  return state;
}

// The step's 32 x 32 matrix over GF(2) raised to `words`.
ZORVALIN_RND_EXPORT void RND_Skip(uint64_t words) {
  using zorvalin::generators::Gf2State;
  const auto one_step = [](const Gf2State<1>& s) {
    return Gf2State<1>{step(static_cast<uint32_t>(s[0]))};
  };
  state = static_cast<uint32_t>(zorvalin::generators::gf2_jump<1>({state}, words, 32, one_step)[0]);
}

ZORVALIN_RND_EXPORT const char* RND_GetName() { return "xorshift32"; }

ZORVALIN_RND_EXPORT const char* RND_GetDesc() {
  return "Marsaglia's xorshift32 (shifts 13, 17, 5), seed 2463534242, returns the 32-bit state. "
         "Flawed: linear over GF(2); each output is a fixed linear function of the previous "
         "one, so binary-rank and linear-complexity tests fail it.";
}

ZORVALIN_RND_EXPORT const char* RND_GetOutFileName() { return "_Zorvalin_xorshift32.txt"; }
