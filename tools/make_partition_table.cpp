// Generates DAT_partition.bin, the Partition test's table: for s = 2..13 (M = 2^s values) and
// k = 2..M, the distribution of the number of distinct values among k independent uniform
// s-bit numbers, p_i = S(k, i) M (M - 1) ... (M - i + 1) / M^k.
//
// Method. Drawing numbers one at a time, the count of distinct values is a Markov chain:
//   P_k(i) = P_(k-1)(i) i / M + P_(k-1)(i - 1) (M - i + 1) / M,   P_1(1) = 1,
// so one sweep over k gives every record of one s. Every term is non-negative and the factors
// i / M and (M - i + 1) / M are exact (M is a power of two), so each step adds at most about
// two roundings of relative size to a value: in x87 extended precision (64-bit significand,
// unit roundoff 5.4e-20) the relative error after 8192 steps stays below 1e-15, and rounding
// to double adds 1.1e-16. Values that underflow the extended range (below 1e-4900) lose
// nothing that matters for values above 1e-300.
//
// Range of each record: lo is the largest i with P(D < lo) < 5e-13 and hi the smallest i with
// P(D > hi) < 5e-13, both tails summed from their outer end; what the record leaves out is
// below 1e-12.
//
// File layout (little-endian, no padding): CRC-32 of everything after the first 4 bytes; then
// for s = 2..13 and k = 2..2^s the record: s (uint8), k (uint16), lo (uint16), hi (uint16) and
// the hi - lo + 1 doubles p_lo .. p_hi. The reader ignores the s and k fields.
//
// Usage: make_partition_table OUTPUT
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "tools/table_file.h"

namespace {

using zorvalin::tools::put_bytes;

using extended = long double;
static_assert(sizeof(extended) >= 10, "the recurrence needs x87 extended precision");

constexpr int kSmallest = 2;
constexpr int kLargest = 13;
constexpr extended kTail = 5e-13L;   // left out on each side at most

struct Summary {
  std::size_t records = 0;
  std::size_t values = 0;
  int widest = 0;
  double worst_outside = 0;   // largest probability a record leaves out
};

// Appends the records of one s; p[i] holds P_k(i) for i = 0..M, p[0] = 0 throughout.
void append_size(int s, std::vector<unsigned char>& out, Summary& summary) {
  const int m = 1 << s;
  const extended md = static_cast<extended>(m);
  std::vector<extended> p(static_cast<std::size_t>(m) + 1, 0.0L);
  p[1] = 1.0L;   // one number: one distinct value
  for (int k = 2; k <= m; ++k) {
    for (int i = k; i >= 1; --i)   // downwards, so that p[i - 1] is still P_(k-1)(i - 1)
      p[i] = p[i] * (static_cast<extended>(i) / md) +
             p[i - 1] * (static_cast<extended>(m - i + 1) / md);

    int lo = 1;
    extended below = 0;
    while (below + p[lo] < kTail) below += p[lo++];
    int hi = k;
    extended above = 0;
    while (above + p[hi] < kTail) above += p[hi--];

    const auto s8 = static_cast<uint8_t>(s);
    const auto k16 = static_cast<uint16_t>(k), lo16 = static_cast<uint16_t>(lo),
               hi16 = static_cast<uint16_t>(hi);
    put_bytes(out, &s8, 1);
    put_bytes(out, &k16, 2);
    put_bytes(out, &lo16, 2);
    put_bytes(out, &hi16, 2);
    for (int i = lo; i <= hi; ++i) {
      const double v = static_cast<double>(p[i]);
      put_bytes(out, &v, sizeof v);
    }
    ++summary.records;
    summary.values += static_cast<std::size_t>(hi - lo + 1);
    summary.widest = std::max(summary.widest, hi - lo + 1);
    summary.worst_outside = std::max(summary.worst_outside, static_cast<double>(below + above));
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_partition_table OUTPUT\n");
    return 2;
  }
  const auto started = std::chrono::steady_clock::now();
  std::vector<unsigned char> out = zorvalin::tools::new_table_bytes();
  Summary summary;
  for (int s = kSmallest; s <= kLargest; ++s) {
    const Summary before = summary;
    append_size(s, out, summary);
    std::printf("s=%2d records=%5zu values=%8zu\n", s, summary.records - before.records,
                summary.values - before.values);
  }
  std::printf("%zu records, %zu values, widest %d, largest probability left out %.3g\n",
              summary.records, summary.values, summary.widest, summary.worst_outside);
  return zorvalin::tools::finish_table(argv[1], out, started);
}
