// xoshiro256** (Blackman and Vigna, "Scrambled linear pseudorandom number generators", 2018):
// 256 bits of state, period 2^256 - 1, passes all common statistical batteries. The state is
// expanded from one 64-bit seed with SplitMix64, as its authors recommend. Everything is
// constexpr so that a library's generator is initialised at compile time, with no start-up code.
#pragma once

#include <cstdint>

namespace zorvalin::generators {

constexpr uint64_t splitmix64(uint64_t& state) {
  uint64_t z = (state += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

class Xoshiro256StarStar {
 public:
  constexpr explicit Xoshiro256StarStar(uint64_t seed) {
    for (auto& word : s_) word = splitmix64(seed);
  }

  constexpr uint64_t next() {
    const uint64_t result = rotl(s_[1] * 5, 7) * 9;
    const uint64_t t = s_[1] << 17;
    s_[2] ^= s_[0];
    s_[3] ^= s_[1];
    s_[1] ^= s_[2];
    s_[0] ^= s_[3];
    s_[2] ^= t;
    s_[3] = rotl(s_[3], 45);
    return result;
  }

 private:
  static constexpr uint64_t rotl(uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }

  uint64_t s_[4] = {};
};

}  // namespace zorvalin::generators
