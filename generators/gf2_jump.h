// Jumping ahead a generator whose state update is linear over GF(2): one step is a matrix T on
// the state bits, and d steps are T^d, reached by repeated squaring in log2(d) rounds. The matrix
// is built from the step itself, column i being the image of the state with only bit i set, so
// it holds for any linear step, whatever its shifts and rotations.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace zorvalin::generators {

template <std::size_t Words>
using Gf2State = std::array<uint64_t, Words>;

// The product of the matrix given by its columns with `state`: the XOR of the columns of the
// state's set bits.
template <std::size_t Words>
Gf2State<Words> gf2_apply(const std::vector<Gf2State<Words>>& columns, const Gf2State<Words>& state) {
  Gf2State<Words> result{};
  for (std::size_t bit = 0; bit < columns.size(); ++bit) {
    if (((state[bit / 64] >> (bit % 64)) & 1u) == 0) continue;
    for (std::size_t w = 0; w < Words; ++w) result[w] ^= columns[bit][w];
  }
  return result;
}

// `state` advanced by `distance` applications of the linear map `step` on its first `bits` bits.
template <std::size_t Words, class Step>
Gf2State<Words> gf2_jump(Gf2State<Words> state, uint64_t distance, std::size_t bits, Step step) {
  std::vector<Gf2State<Words>> power(bits);   // T^(2^k) for the current round k
  for (std::size_t bit = 0; bit < bits; ++bit) {
    Gf2State<Words> unit{};
    unit[bit / 64] = uint64_t{1} << (bit % 64);
    power[bit] = step(unit);
  }
  while (distance != 0) {
    if (distance & 1u) state = gf2_apply(power, state);
    distance >>= 1;
    if (distance == 0) break;
    std::vector<Gf2State<Words>> squared(bits);
    for (std::size_t bit = 0; bit < bits; ++bit) squared[bit] = gf2_apply(power, power[bit]);
    power = std::move(squared);
  }
  return state;
}

}  // namespace zorvalin::generators
