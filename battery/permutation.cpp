#include <algorithm>
#include <cstdio>
#include <new>
#include <utility>

#include "battery/number_tests.h"
#include "engine/sweep_range.h"
#include "stats/tail_functions.h"

namespace zorvalin {

namespace {

constexpr int kMaxGroup = 12;

// G! for G = 0..12.
constexpr uint64_t factorial(int g) {
  uint64_t f = 1;
  for (int i = 2; i <= g; ++i) f *= static_cast<uint64_t>(i);
  return f;
}

// Whether c numbers are enough for group size g: c >= 5 G G!.
bool enough_numbers(uint64_t c, int g) { return c >= 5 * static_cast<uint64_t>(g) * factorial(g); }

bool read_as_stored(int s) { return s == 8 || s == 16 || s == 32; }

}  // namespace

PERM::PERM(const TestEnvironment& env) : TESTthd(env) {
  const PermutationParams& p = config().permutation;
  const uint64_t n = config().seq_length;
  uint64_t largest_f = 0;
  bool reads_msb_first = false;
  for (int64_t s = p.smin; s <= p.smax; s = sweep_next(s, p.sstp)) {
    if (s < 1 || s > 32) continue;
    const uint64_t c = n / static_cast<uint64_t>(s);
    bool any = false;
    for (int64_t g = p.gmin; g <= p.gmax && g <= kMaxGroup; g = sweep_next(g, p.gstp)) {
      if (g < 2) continue;
      if (!enough_numbers(c, static_cast<int>(g))) break;
      largest_f = std::max(largest_f, factorial(static_cast<int>(g)));
      any = true;
    }
    if (any && !read_as_stored(static_cast<int>(s))) reads_msb_first = true;
  }
  try {
    counts_.resize(largest_f);
    if (reads_msb_first) msb_.reserve(n);
  } catch (const std::bad_alloc&) {
    log().append("Permutation: not enough memory for the parameters of this run\n\n");
    status = 1;
  }
}

int PERM::permutation_index(uint32_t* x, int g) {
  int f = 0;
  for (int r = g; r > 1; --r) {
    int top = 0;
    for (int i = 1; i < r; ++i) {
      if (x[i] > x[top])
        top = i;
      else if (x[i] == x[top])
        return -1;   // every repeated value is the largest of the rest at some step
    }
    f = f * r + top;
    std::swap(x[r - 1], x[top]);
  }
  return f;
}

void PERM::RunTest() {
  if (counts_.empty()) return;
  const PermutationParams& p = config().permutation;
  bool copied = false;
  for (int64_t s = p.smin; s <= p.smax; s = sweep_next(s, p.sstp)) {
    if (s < 1 || s > 32) continue;
    if (!read_as_stored(static_cast<int>(s)) && !copied) {
      msb_.assign(BitSpan(sequence()));
      copied = true;
    }
    run_size(static_cast<int>(s));
  }
}

void PERM::run_size(int s) {
  const uint64_t c = sequence().bits() / static_cast<uint64_t>(s);
  const uint32_t* words = sequence().words();
  switch (s) {
    case 8:
      run_groups(s, c, [words](uint64_t j) { return (words[j >> 2] >> (8 * (j & 3))) & 0xFFu; });
      break;
    case 16:
      run_groups(s, c, [words](uint64_t j) { return (words[j >> 1] >> (16 * (j & 1))) & 0xFFFFu; });
      break;
    case 32:
      run_groups(s, c, [words](uint64_t j) { return words[j]; });
      break;
    default: {
      const MsbFirstBits& bits = msb_;
      const auto width = static_cast<unsigned>(s);
      run_groups(s, c, [&bits, width](uint64_t j) { return bits.msb(j * width, width); });
    }
  }
}

template <typename Reader>
void PERM::run_groups(int s, uint64_t c, Reader&& number) {
  const PermutationParams& p = config().permutation;
  for (int64_t gg = p.gmin; gg <= p.gmax && gg <= kMaxGroup; gg = sweep_next(gg, p.gstp)) {
    if (gg < 2) continue;
    const int g = static_cast<int>(gg);
    if (!enough_numbers(c, g)) break;
    const uint64_t f_count = factorial(g);
    std::fill(counts_.begin(), counts_.begin() + static_cast<std::ptrdiff_t>(f_count), 0u);

    // Group k holds numbers kG..kG + G - 1 and is used while (k + 1) G < c.
    const uint64_t groups = (c - 1) / static_cast<uint64_t>(g);
    uint64_t counted = 0;
    uint32_t x[kMaxGroup];
    uint64_t j = 0;
    for (uint64_t k = 0; k < groups; ++k) {
      for (int i = 0; i < g; ++i) x[i] = static_cast<uint32_t>(number(j++));
      const int f = permutation_index(x, g);
      if (f < 0) continue;
      ++counts_[static_cast<std::size_t>(f)];
      ++counted;
    }

    const double e = static_cast<double>(counted + 1) / static_cast<double>(f_count);
    if (!(e > 5.0)) continue;
    double x2 = 0.0;
    for (uint64_t f = 0; f < f_count; ++f) {
      const double d = static_cast<double>(counts_[f]) - e;
      x2 += d * d / e;
    }
    char label[40];
    std::snprintf(label, sizeof label, "Permutation %d_%d", s, g);
    results().add(label, gamma_q((static_cast<double>(f_count) - 1.0) / 2.0, x2 / 2.0));
  }
}

}  // namespace zorvalin
