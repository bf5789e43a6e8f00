// xoshiro256** (Blackman and Vigna, "Scrambled linear pseudorandom number generators", 2018):
// 256 bits of state, period 2^256 - 1, passes all common statistical batteries. The state is
// expanded from one 64-bit seed with SplitMix64, as its authors recommend. Everything is
// constexpr so that a library's generator is initialised at compile time, with no start-up code.
#pragma once

#include <cstdint>

#include "generators/gf2_jump.h"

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

  // Advances the state by `outputs` outputs, each `steps_per_output` state updates, as if
  // next() had been called that many times, in about log2 of the distance rounds.
  void jump(uint64_t outputs, int steps_per_output = 1) {
    const auto steps = [steps_per_output](const Gf2State<4>& state) {
      Xoshiro256StarStar g(state);
      for (int i = 0; i < steps_per_output; ++i) g.next();
      return g.s_state();
    };
    const Gf2State<4> jumped = gf2_jump<4>(s_state(), outputs, 256, steps);
    for (int i = 0; i < 4; ++i) s_[i] = jumped[i];
  }

 private:
  explicit Xoshiro256StarStar(const Gf2State<4>& state) {
    for (int i = 0; i < 4; ++i) s_[i] = state[i];
  }
  Gf2State<4> s_state() const { return {s_[0], s_[1], s_[2], s_[3]}; }

  static constexpr uint64_t rotl(uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }

  uint64_t s_[4] = {};
};

}  // namespace zorvalin::generators
