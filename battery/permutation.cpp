#include <algorithm>
#include <array>
#include <cstdio>
#include <new>
#include <type_traits>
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
    counts_.resize(largest_f == 0 ? 0 : largest_f + 1);
    if (reads_msb_first) msb_.reserve(n);
  } catch (const std::bad_alloc&) {
    log().append("Permutation: not enough memory for the parameters of this run\n\n");
    status = 1;
  }
}

namespace {

// Knuth's analysis of a group of G numbers, unrolled for a fixed G. The largest number is found
// without branches on the data (whose outcomes are random). Every repeated value is the largest
// of the rest at some step, where it meets its twin.
template <int G>
int analyse(uint32_t* x) {
  int f = 0;
  bool repeated = false;
  for (int r = G; r > 1; --r) {
    int top = 0;
    uint32_t largest = x[0];
    for (int i = 1; i < r; ++i) {
      const uint32_t v = x[i];
      repeated |= v == largest;
      top = v > largest ? i : top;
      largest = v > largest ? v : largest;
    }
    if (repeated) return -1;
    f = f * r + top;
    x[top] = x[r - 1];
    x[r - 1] = largest;
  }
  return f;
}

template <int... Gs>
constexpr std::array<int (*)(uint32_t*), kMaxGroup + 1> make_analysers(
    std::integer_sequence<int, Gs...>) {
  return {analyse<Gs>...};
}

// f(std::integral_constant<int, G>) for a group size g = 2..12 known only at run time.
template <typename F>
uint64_t with_group_size(int g, F&& f) {
  switch (g) {
    case 2: return f(std::integral_constant<int, 2>{});
    case 3: return f(std::integral_constant<int, 3>{});
    case 4: return f(std::integral_constant<int, 4>{});
    case 5: return f(std::integral_constant<int, 5>{});
    case 6: return f(std::integral_constant<int, 6>{});
    case 7: return f(std::integral_constant<int, 7>{});
    case 8: return f(std::integral_constant<int, 8>{});
    case 9: return f(std::integral_constant<int, 9>{});
    case 10: return f(std::integral_constant<int, 10>{});
    case 11: return f(std::integral_constant<int, 11>{});
    default: return f(std::integral_constant<int, 12>{});
  }
}

constexpr auto kAnalysers = make_analysers(std::make_integer_sequence<int, kMaxGroup + 1>{});

}  // namespace

int PERM::permutation_index(uint32_t* x, int g) { return kAnalysers[static_cast<std::size_t>(g)](x); }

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
  // Each group size reads the numbers afresh from the first one, through a reader made here.
  switch (s) {
    case 8:
      run_groups(s, c, [words] {
        return [bytes = words, j = uint64_t{0}]() mutable {
          const uint32_t v = (bytes[j >> 2] >> (8 * (j & 3))) & 0xFFu;
          ++j;
          return v;
        };
      });
      break;
    case 16:
      run_groups(s, c, [words] {
        return [halves = words, j = uint64_t{0}]() mutable {
          const uint32_t v = (halves[j >> 1] >> (16 * (j & 1))) & 0xFFFFu;
          ++j;
          return v;
        };
      });
      break;
    case 32:
      run_groups(s, c, [words] { return [next = words]() mutable { return *next++; }; });
      break;
    default: {
      const MsbFirstBits& bits = msb_;
      const auto width = static_cast<unsigned>(s);
      run_groups(s, c, [&bits, width] {
        return [reader = MsbNumberReader(bits, width)]() mutable { return reader.next(); };
      });
    }
  }
}

// Counts the classes of `groups` groups into counts_[1 + f], groups with a repeated number into
// counts_[0]; fill(x, k) puts the numbers of group k into x. Few classes are counted in four
// interleaved tables, so that consecutive groups of the same class do not wait for each other's
// increment.
template <int G, typename FillGroup>
uint64_t PERM::tally(uint64_t groups, FillGroup fill) {
  constexpr auto kClasses = static_cast<std::size_t>(factorial(G)) + 1;
  uint32_t* counts = counts_.data();
  uint32_t x[G];
  if constexpr (G <= 4) {
    uint32_t lanes[4][kClasses] = {};
    for (uint64_t k = 0; k < groups; ++k) {
      fill(x, k);
      ++lanes[k & 3][analyse<G>(x) + 1];
    }
    for (std::size_t f = 0; f < kClasses; ++f)
      counts[f] = lanes[0][f] + lanes[1][f] + lanes[2][f] + lanes[3][f];
  } else {
    std::fill(counts, counts + kClasses, 0u);
    for (uint64_t k = 0; k < groups; ++k) {
      fill(x, k);
      ++counts[analyse<G>(x) + 1];
    }
  }
  return groups - counts[0];
}

template <typename MakeReader>
void PERM::run_groups(int s, uint64_t c, MakeReader&& make_reader) {
  const PermutationParams& p = config().permutation;
  for (int64_t gg = p.gmin; gg <= p.gmax && gg <= kMaxGroup; gg = sweep_next(gg, p.gstp)) {
    if (gg < 2) continue;
    const int g = static_cast<int>(gg);
    if (!enough_numbers(c, g)) break;
    // With fewer values than G every group repeats one: T = 0 and e <= 5, nothing to append.
    if (s < 4 && (1 << s) < g) continue;
    const uint64_t f_count = factorial(g);

    // Group k holds numbers kG..kG + G - 1 and is used while (k + 1) G < c.
    const uint64_t groups = (c - 1) / static_cast<uint64_t>(g);
    const auto width = static_cast<unsigned>(s);
    const uint64_t counted = with_group_size(g, [&](auto size) {
      constexpr int G = decltype(size)::value;
      if (!read_as_stored(s) && G * s <= 64) {
        // The whole group from one 64-bit window.
        const uint64_t mask = (uint64_t{1} << width) - 1;
        const unsigned span = G * width;
        return tally<G>(groups, [&](uint32_t* x, uint64_t k) {
          const uint64_t window = msb_.msb64(k * span, span);
          for (int i = 0; i < G; ++i)
            x[i] = static_cast<uint32_t>((window >> ((G - 1 - i) * width)) & mask);
        });
      }
      auto next = make_reader();
      return tally<G>(groups, [&](uint32_t* x, uint64_t) {
        for (int i = 0; i < G; ++i) x[i] = next();
      });
    });

    const double e = static_cast<double>(counted + 1) / static_cast<double>(f_count);
    if (!(e > 5.0)) continue;
    double x2 = 0.0;
    for (uint64_t f = 0; f < f_count; ++f) {
      const double d = static_cast<double>(counts_[f + 1]) - e;
      x2 += d * d / e;
    }
    char label[40];
    std::snprintf(label, sizeof label, "Permutation %d_%d", s, g);
    results().add(label, gamma_q((static_cast<double>(f_count) - 1.0) / 2.0, x2 / 2.0));
  }
}

}  // namespace zorvalin
