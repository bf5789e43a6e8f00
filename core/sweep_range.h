// The one rule by which every {min, max, step} parameter triple is swept: after v comes v + step
// for step >= 1 and v * 2^(-step) for step <= 0, while the value stays <= max. A step of 0 never
// advances; parameter validation rejects it before any test sweeps.
#pragma once

#include <cstdint>
#include <limits>

namespace zorvalin {

// The successor of v, computed in 64 bits. A doubling step that cannot grow v (v <= 0 or
// step 0) or that would overflow returns a value above every 32-bit maximum, so that a sweep
// always ends.
constexpr int64_t sweep_next(int64_t v, int step) {
  constexpr int64_t beyond = std::numeric_limits<int64_t>::max();
  if (step >= 1) return v + step;
  if (v <= 0 || step == 0 || -step >= 63) return beyond;
  const int shift = -step;
  if (v > (beyond >> shift)) return beyond;
  return v << shift;
}

// Calls f(v) for every value of the sweep from `min` while v <= max; returns how many there were.
template <typename F>
int sweep_range(int64_t min, int64_t max, int step, F&& f) {
  int count = 0;
  for (int64_t v = min; v <= max; v = sweep_next(v, step)) {
    f(v);
    ++count;
  }
  return count;
}

}  // namespace zorvalin
