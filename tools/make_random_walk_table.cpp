// Generates DAT_RndWlk.bin, the Random walk 2-D test's table: for K = 1..6, the probability that
// a walk on the square lattice (four equiprobable unit steps from the origin) whose number of
// steps s is uniform on 0..4^K - 1 ends at (a, b), for a, b >= 0 (the law is symmetric in the
// signs of x and y).
//
// Method. In the coordinates u = x + y, v = x - y every step moves u and v by +1 or -1, the two
// independently and with probability 1/2 each, so
//   P_s(a, b) = p(s, a + b) p(s, a - b),   p(s, j) = C(s, (s + j) / 2) / 2^s,
// and the entry is 4^-K sum_{s=0..4^K-1} P_s(a, b). p(s, .) comes from p(0, 0) = 1 and
// p(s + 1, j) = (p(s, j - 1) + p(s, j + 1)) / 2, in x87 extended precision (64-bit significand,
// range to 1e-4951, so 2^-4095 does not underflow). Every operation adds non-negative numbers,
// so the relative error stays below (steps + terms) * 2^-64 < 1e-15 before the rounding of each
// entry to double.
//
// Coverage. The values are computed on the square 0 <= a, b <= R (R = the largest step count for
// K <= 2, so every reachable point; else 8 standard deviations of x at the longest walk). A record
// keeps every cell whose value is at least 1e-14: column a holds b = 0..m_a - 1 with m_a - 1 the
// largest kept b, and X is the largest kept a. The probability of ending outside the kept cells
// (summed over all four quadrants) is printed per record.
//
// File layout (little-endian): CRC-32 of everything after the first 4 bytes; then per K the byte
// K, X (int32) and for a = 0..X: m_a (int32) followed by m_a doubles for b = 0..m_a - 1.
//
// Usage: make_random_walk_table OUTPUT [--max-k K]   (K = 1..6; the default 6)
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "tools/table_file.h"

namespace {

using zorvalin::tools::put_bytes;

using extended = long double;

constexpr double kKept = 1e-14;

struct Record {
  int k;
  int32_t x_max;
  std::vector<int32_t> m;
  std::vector<double> p;   // the columns one after the other
  extended outside;        // probability of ending at a cell not kept
};

// P(end at (a, b)) for 0 <= a, b <= r, row-major with stride r + 1.
std::vector<extended> end_probabilities(int k, int r) {
  const int steps = 1 << (2 * k);
  const int stride = r + 1;
  std::vector<extended> sum(static_cast<std::size_t>(stride) * stride, 0);
  // p(s, j) at index centre + j for |j| <= max(steps, 2 r) + 1; two rows swap roles.
  const int centre = std::max(steps, 2 * r) + 2;
  std::vector<extended> row(2 * static_cast<std::size_t>(centre) + 1, 0), next(row.size(), 0);
  row[centre] = 1;
  for (int s = 0; s < steps; ++s) {
    for (int a = 0; a <= r; ++a) {
      extended* out = sum.data() + static_cast<std::size_t>(a) * stride;
      for (int b = (a + s) % 2; b <= r; b += 2) out[b] += row[centre + a + b] * row[centre + a - b];
    }
    const int reach = std::min(s + 1, steps);
    for (int j = -reach; j <= reach; ++j)
      next[centre + j] = (row[centre + j - 1] + row[centre + j + 1]) / 2;
    std::swap(row, next);
  }
  for (extended& v : sum) v /= steps;
  return sum;
}

Record make_record(int k) {
  const int steps = 1 << (2 * k);
  const int longest = steps - 1;
  const int r = k <= 2 ? longest
                       : std::min(longest, static_cast<int>(std::ceil(8 * std::sqrt(longest / 2.0))));
  const std::vector<extended> p = end_probabilities(k, r);
  const int stride = r + 1;
  auto at = [&](int a, int b) { return p[static_cast<std::size_t>(a) * stride + b]; };

  Record rec{k, -1, {}, {}, 0};
  std::vector<int32_t> m(static_cast<std::size_t>(r) + 1, 0);
  for (int a = 0; a <= r; ++a)
    for (int b = 0; b <= r; ++b)
      if (static_cast<double>(at(a, b)) >= kKept) {
        m[a] = b + 1;
        rec.x_max = a;
      }
  extended kept = 0;
  for (int a = 0; a <= rec.x_max; ++a) {
    const int32_t column = std::max<int32_t>(m[a], 1);   // a record's columns are never empty
    rec.m.push_back(column);
    for (int b = 0; b < column; ++b) {
      rec.p.push_back(static_cast<double>(at(a, b)));
      kept += at(a, b) * (a > 0 ? 2 : 1) * (b > 0 ? 2 : 1);
    }
  }
  rec.outside = 1 - kept;
  return rec;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: make_random_walk_table OUTPUT [--max-k K]\n");
    return 2;
  }
  int max_k = 6;
  for (int i = 2; i + 1 < argc; i += 2)
    if (std::strcmp(argv[i], "--max-k") == 0) max_k = std::atoi(argv[i + 1]);
  if (max_k < 1 || max_k > 6) {
    std::fprintf(stderr, "--max-k must be 1..6\n");
    return 2;
  }
  const auto started = std::chrono::steady_clock::now();

  std::vector<unsigned char> out = zorvalin::tools::new_table_bytes();
  for (int k = 1; k <= max_k; ++k) {
    const Record r = make_record(k);
    std::printf("K=%d X=%d m_0=%d cells=%zu outside=%.3Lg\n", k, r.x_max, r.m.front(), r.p.size(),
                r.outside);
    std::fflush(stdout);
    const auto k_byte = static_cast<unsigned char>(k);
    put_bytes(out, &k_byte, 1);
    put_bytes(out, &r.x_max, 4);
    std::size_t next = 0;
    for (int32_t column : r.m) {
      put_bytes(out, &column, 4);
      put_bytes(out, r.p.data() + next, static_cast<std::size_t>(column) * sizeof(double));
      next += static_cast<std::size_t>(column);
    }
  }
  return zorvalin::tools::finish_table(argv[1], out, started);
}
