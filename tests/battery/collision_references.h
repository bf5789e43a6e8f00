// Plain references for the Collision test, written apart from battery/collision.cpp: numbers
// read bit by bit and sorted, the occupancy law by counting every
// outcome of a few balls and by the full untrimmed recurrence in long double, and the moments
// of the collision count in closed form.
#pragma once

#include <quadmath.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "core/current_sequence.h"

namespace zorvalin::collision_reference {

// The collisions among the first m numbers of s bits, bit 0 first and highest: the numbers
// sorted, every number equal to its predecessor is a repeat.
inline int64_t collisions(const CurrentSequence& seq, int s, int64_t m) {
  std::vector<uint32_t> values(static_cast<std::size_t>(m));
  uint64_t pos = 0;
  for (uint32_t& v : values) {
    v = 0;
    for (int b = 0; b < s; ++b, ++pos) v = (v << 1) | ((seq.words()[pos / 32] >> (pos % 32)) & 1u);
  }
  std::sort(values.begin(), values.end());
  int64_t c = 0;
  for (std::size_t i = 1; i < values.size(); ++i) c += values[i] == values[i - 1];
  return c;
}

// P(occupied = j), j = 0..m, for m balls in d urns, by walking all d^m outcomes (exact counts,
// one division at the end). Only for d^m up to a few million.
inline std::vector<double> occupancy_by_enumeration(int d, int m) {
  std::vector<uint64_t> count(static_cast<std::size_t>(m) + 1, 0);
  std::vector<int> ball(static_cast<std::size_t>(m), 0);
  uint64_t outcomes = 0;
  for (;;) {
    std::vector<bool> used(static_cast<std::size_t>(d), false);
    int occupied = 0;
    for (int b : ball) {
      if (!used[b]) ++occupied;
      used[b] = true;
    }
    ++count[occupied];
    ++outcomes;
    int k = 0;
    while (k < m && ++ball[k] == d) ball[k++] = 0;
    if (k == m) break;
  }
  std::vector<double> p(count.size());
  for (std::size_t j = 0; j < p.size(); ++j)
    p[j] = static_cast<double>(count[j]) / static_cast<double>(outcomes);
  return p;
}

// P(occupied = j), j = 0..m, by the recurrence over balls in long double with nothing trimmed:
// a ball lands in one of the j occupied urns or in one of the d - j empty ones.
inline std::vector<long double> occupancy_untrimmed(long double d, int64_t m) {
  std::vector<long double> p(static_cast<std::size_t>(m) + 1, 0.0L), next(p.size());
  p[0] = 1.0L;
  for (int64_t ball = 1; ball <= m; ++ball) {
    next[0] = 0.0L;
    for (int64_t j = 1; j <= ball; ++j)
      next[j] = p[j] * (j / d) + p[j - 1] * ((d - (j - 1)) / d);
    std::swap(p, next);
  }
  return p;
}

// Mean and variance of the collision count from the indicator sums of empty urns, with
// h = (1 - 1/d)^m and l = (1 - 2/d)^m: d h - d + m and d h (1 - h) + d (d - 1) (l - h^2). The
// variance cancels (its terms reach d^2 while it is near m^2 / 2d), so it is formed in binary128,
// whose 113 bits leave more than 50 after the cancellation for every d up to 2^31.
inline void collision_moments(long double d, int64_t m, long double& mean, long double& variance) {
  const __float128 dq = d, mq = m;
  const __float128 h = expq(mq * log1pq(-1 / dq));
  const __float128 l = expq(mq * log1pq(-2 / dq));
  mean = static_cast<long double>(dq * h - dq + mq);
  variance = static_cast<long double>(dq * h * (1 - h) + dq * (dq - 1) * (l - h * h));
}

}  // namespace zorvalin::collision_reference
