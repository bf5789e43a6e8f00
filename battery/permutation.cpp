#include <algorithm>
#include <cmath>
#include <array>
#include <bitset>
#include <cstdio>
#include <new>
#include <numeric>
#include <type_traits>
#include <utility>

#include "battery/number_tests.h"
#include "battery/parameter_checks.h"
#include "core/sweep_range.h"
#include "stats/exact_law.h"
#include "stats/tail_functions.h"

namespace zorvalin {

namespace {

constexpr int kMaxGroup = 12;
// Up to this many pairs the two orders' count is judged by its exact binomial law; beyond, its
// largest lump is below 0.4 % and the chi-square law is uniform enough for any N.
constexpr uint64_t kExactPairsLimit = 50000;
// Groups up to this size are classed by their order code and a table (8! entries at most).
constexpr int kMaxCodedGroup = 8;

// G! for G = 0..12.
constexpr uint64_t factorial(int g) {
  uint64_t f = 1;
  for (int i = 2; i <= g; ++i) f *= static_cast<uint64_t>(i);
  return f;
}

// Whether c numbers are enough for group size g: c >= 5 G G!.
bool enough_numbers(uint64_t c, int g) { return c >= 5 * static_cast<uint64_t>(g) * factorial(g); }

// (E[T] + 1) / G!: the groups an order expects, as the chi-square rule counts them.
double expected_groups_per_order(int s, int g, uint64_t c) {
  // Group k holds numbers kG..kG + G - 1 and is used while (k + 1) G < c.
  const uint64_t groups = (c - 1) / static_cast<uint64_t>(g);
  const double values = std::ldexp(1.0, s);
  double all_different = 1.0;
  for (int i = 1; i < g; ++i) all_different *= std::max(0.0, 1.0 - i / values);
  const double expected = static_cast<double>(groups) * all_different;
  return (expected + 1.0) / static_cast<double>(factorial(g));
}

bool read_as_stored(int s) { return s == 8 || s == 16 || s == 32; }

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

// The order code of a group of G distinct numbers: the sum over pairs i < j of [x_i > x_j] j!,
// which numbers the G! orders 0..G! - 1 (the factorial number system). Its comparisons do not
// depend on each other, so they overlap where Knuth's analysis waits for each maximum in turn.
// Returns the code plus one, or 0 when two numbers are equal.
template <int G>
uint32_t order_code(const uint32_t* x) {
  uint32_t code = 0;
  bool repeated = false;
  for (int j = 1; j < G; ++j) {
    for (int i = 0; i < j; ++i) {
      code += x[i] > x[j] ? static_cast<uint32_t>(factorial(j)) : 0u;
      repeated |= x[i] == x[j];
    }
  }
  return repeated ? 0u : code + 1u;
}

// Groups are coded a block at a time, number i of group b at column[i][b], so that the same
// comparisons of many groups run side by side in vector registers. The numbers are stored with
// their top bit flipped, which turns their unsigned order into the signed order of the vectors.
constexpr int kBlock = 64;

template <int G>
void order_codes(const int32_t (&column)[G][kBlock], uint32_t (&codes)[kBlock]) {
  for (int b = 0; b < kBlock; ++b) {
    uint32_t code = 0;
    uint32_t repeated = 0;
#pragma GCC unroll 16
    for (int j = 1; j < G; ++j) {
#pragma GCC unroll 16
      for (int i = 0; i < j; ++i) {
        code += column[i][b] > column[j][b] ? static_cast<uint32_t>(factorial(j)) : 0u;
        repeated |= column[i][b] == column[j][b] ? 1u : 0u;
      }
    }
    codes[b] = repeated != 0 ? 0u : code + 1u;
  }
}

template <int... Gs>
constexpr std::array<uint32_t (*)(const uint32_t*), kMaxCodedGroup + 1> make_coders(
    std::integer_sequence<int, Gs...>) {
  return {order_code<Gs>...};
}

constexpr auto kCoders = make_coders(std::make_integer_sequence<int, kMaxCodedGroup + 1>{});

}  // namespace

// The class of Knuth's analysis for every order code of group size g, found by analysing one
// group of each order.
std::vector<uint32_t> PERM::class_table(int g) {
  std::vector<uint32_t> table(factorial(g));
  std::array<uint32_t, kMaxCodedGroup> order{};
  std::iota(order.begin(), order.begin() + g, 0u);
  do {
    std::array<uint32_t, kMaxCodedGroup> x = order;
    table[kCoders[static_cast<std::size_t>(g)](order.data()) - 1] =
        static_cast<uint32_t>(kAnalysers[static_cast<std::size_t>(g)](x.data()));
  } while (std::next_permutation(order.begin(), order.begin() + g));
  return table;
}

PERM::PERM(const TestEnvironment& env) : TESTthd(env) {
  const PermutationParams& p = config().permutation;
  const uint64_t n = config().seq_length;
  uint64_t largest_f = 0;
  std::bitset<kMaxCodedGroup + 1> coded_sizes;
  std::string too_few;   // the sizes that the chi-square's rule allows but the run's N does not
  for (int64_t s = p.smin; s <= p.smax; s = sweep_next(s, p.sstp)) {
    if (s < 1 || s > 32) continue;
    const uint64_t c = n / static_cast<uint64_t>(s);
    for (int64_t g = p.gmin; g <= p.gmax && g <= kMaxGroup; g = sweep_next(g, p.gstp)) {
      if (g < 2) continue;
      if (!enough_numbers(c, static_cast<int>(g))) break;
      largest_f = std::max(largest_f, factorial(static_cast<int>(g)));
      if (g <= kMaxCodedGroup) coded_sizes.set(static_cast<std::size_t>(g));
      const double per_order = expected_groups_per_order(static_cast<int>(s), static_cast<int>(g), c);
      if (per_order > 5.0 && per_order <= least_groups_per_order(static_cast<int>(g)))
        too_few += strprintf("%s%d_%d", too_few.empty() ? "" : ", ", static_cast<int>(s), static_cast<int>(g));
    }
  }
  if (!too_few.empty())
    log().append("Permutation: " + too_few + " left out at this n: an order expects at most 25 groups (G = 3) or "
                 "12 (G = 4), too few for p-values that stay uniform over many sequences\n\n");
  try {
    counts_.resize(largest_f == 0 ? 0 : largest_f + 1);
    coded_counts_.resize(counts_.size());
    for (int g = 2; g <= kMaxCodedGroup; ++g)
      if (coded_sizes.test(static_cast<std::size_t>(g))) class_of_code_[g] = class_table(g);
  } catch (const std::bad_alloc&) {
    log().append("Permutation: not enough memory for the parameters of this run\n\n");
    status = 1;
  }
}

int PERM::permutation_index(uint32_t* x, int g) { return kAnalysers[static_cast<std::size_t>(g)](x); }

double PERM::least_groups_per_order(int g) { return g == 3 ? 25.0 : g == 4 ? 12.0 : 5.0; }

bool PERM::expects_enough_groups(int s, int g, uint64_t c) {
  return expected_groups_per_order(s, g, c) > least_groups_per_order(g);
}

void PERM::RunTest() {
  if (counts_.empty()) return;
  const PermutationParams& p = config().permutation;
  bool copied = false;
  for (int64_t s = p.smin; s <= p.smax; s = sweep_next(s, p.sstp)) {
    if (s < 1 || s > 32) continue;
    if (!read_as_stored(static_cast<int>(s)) && !copied) {
      msb_ = MsbFirstView(sequence());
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
      const MsbFirstView& bits = msb_;
      const auto width = static_cast<unsigned>(s);
      run_groups(s, c, [&bits, width] {
        return [reader = MsbNumberReader(bits, width)]() mutable { return reader.next(); };
      });
    }
  }
}

namespace {

// Calls count(k, code) with the order code (plus one, 0 for a repeat) of every group k;
// fill(x, k) puts the numbers of group k into x.
template <int G, typename FillGroup, typename Count>
void code_groups(uint64_t groups, FillGroup& fill, Count count) {
  uint32_t x[G];
  int32_t column[G][kBlock];
  uint32_t codes[kBlock];
  uint64_t k = 0;
  for (; k + kBlock <= groups; k += kBlock) {
    for (int b = 0; b < kBlock; ++b) {
      fill(x, k + static_cast<uint64_t>(b));
      for (int i = 0; i < G; ++i) column[i][b] = static_cast<int32_t>(x[i] ^ 0x80000000u);
    }
    order_codes<G>(column, codes);
    for (int b = 0; b < kBlock; ++b) count(k + static_cast<uint64_t>(b), codes[b]);
  }
  for (; k < groups; ++k) {
    fill(x, k);
    count(k, order_code<G>(x));
  }
}

}  // namespace

// Counts the classes of `groups` groups into counts_[1 + f], groups with a repeated number into
// counts_[0]; fill(x, k) puts the numbers of group k into x. Groups up to kMaxCodedGroup are
// counted by order code and the counts moved to their classes afterwards.
template <int G, typename FillGroup>
uint64_t PERM::tally(uint64_t groups, FillGroup fill) {
  constexpr auto kClasses = static_cast<std::size_t>(factorial(G)) + 1;
  uint32_t* counts = counts_.data();
  if constexpr (G > kMaxCodedGroup) {
    std::fill(counts, counts + kClasses, 0u);
    uint32_t x[G];
    for (uint64_t k = 0; k < groups; ++k) {
      fill(x, k);
      ++counts[analyse<G>(x) + 1];
    }
  } else {
    uint32_t* by_code = coded_counts_.data();
    if constexpr (G <= 4) {
      // Few codes are counted in four interleaved tables, so that consecutive groups of the same
      // code do not wait for each other's increment.
      uint32_t lanes[4][kClasses] = {};
      code_groups<G>(groups, fill, [&](uint64_t k, uint32_t code) { ++lanes[k & 3][code]; });
      for (std::size_t c = 0; c < kClasses; ++c)
        by_code[c] = lanes[0][c] + lanes[1][c] + lanes[2][c] + lanes[3][c];
    } else {
      std::fill(by_code, by_code + kClasses, 0u);
      code_groups<G>(groups, fill, [by_code](uint64_t, uint32_t code) { ++by_code[code]; });
    }
    const std::vector<uint32_t>& class_of = class_of_code_[G];
    counts[0] = by_code[0];
    for (std::size_t c = 1; c < kClasses; ++c) counts[1 + class_of[c - 1]] = by_code[c];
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
    if (!expects_enough_groups(s, g, c)) continue;
    const uint64_t f_count = factorial(g);
    char label[40];
    std::snprintf(label, sizeof label, "Permutation %d_%d", s, g);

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

    if (!(static_cast<double>(counted + 1) / static_cast<double>(f_count) > least_groups_per_order(g))) {
      results().add(label, kShortMarker);   // this sequence's groups repeat too often
      continue;
    }
    const double e = static_cast<double>(counted) / static_cast<double>(f_count);
    double x2 = 0.0;
    for (uint64_t f = 0; f < f_count; ++f) {
      const double d = static_cast<double>(counts_[f + 1]) - e;
      x2 += d * d / e;
    }
    if (g == 2 && counted <= kExactPairsLimit) {
      // Two orders of a pair: X = (2 c - counted)^2 / 2 + 1/2 is a function of how far the count
      // c of one order lies from counted / 2, a binomial count; its exact law keeps the p-values
      // uniform where the chi-square's would come in lumps.
      const double v = randomisation_uniform(sequence().number(), label);
      results().add(label, randomised_binomial_pvalue(counted, counts_[1], 0.5, v));
      continue;
    }
    results().add(label, chi2_pvalue(x2, static_cast<double>(f_count) - 1.0));
  }
}


namespace {

// ---- Checks of the parameters ----

int check_permutation(ValidationContext& c) {
  const PermutationParams& p = c.config.permutation;
  if (is_sweep(p.smin, p.smax, p.sstp, 1, 32) && is_sweep(p.gmin, p.gmax, p.gstp, 2, 12)) return 0;
  log_reason(c, slot::permutation, "block size min > 0, max <= 32, min <= max and step != 0");
  log_reason(c, slot::permutation, "group size min > 1, max <= 12, min <= max and step != 0");
  disable(c, slot::permutation);
  return 2;
}

}  // namespace

// ---- Descriptors ------------------------------------------------------------------------------

namespace {

using K = ControlKind;

constexpr ControlSpec kPermutationTestControls[] = {
    {"Gmin", "gmin", K::spin, 2, 12, 2,
     {field<&RunConfig::permutation, &PermutationParams::gmin>(), Conversion::as_is},
     "Group size [S-bit numbers]."},
    {"Gmax", "gmax", K::spin, 2, 12, 12,
     {field<&RunConfig::permutation, &PermutationParams::gmax>(), Conversion::as_is},
     "Group size [S-bit numbers]."},
    {"Gstep", "gstp", K::spin, -20, 20, 1,
     {field<&RunConfig::permutation, &PermutationParams::gstp>(), Conversion::as_is}},
    {"Smin", "smin", K::spin, 2, 32, 2,
     {field<&RunConfig::permutation, &PermutationParams::smin>(), Conversion::as_is},
     kBlockBits},
    {"Smax", "smax", K::spin, 2, 32, 32,
     {field<&RunConfig::permutation, &PermutationParams::smax>(), Conversion::as_is},
     kBlockBits},
    {"Sstep", "sstp", K::spin, -32, 32, -1,
     {field<&RunConfig::permutation, &PermutationParams::sstp>(), Conversion::as_is}},
};

}  // namespace

constinit const TestDescriptor kPermutationTest = {
    .slot = slot::permutation,
    .name = "Permutation",
    .class_name = "PERM",
    .enable_key = "Permutation",
    .section = "Permutation",
    .factory = make_test<PERM>,
    .label_stems = "Permutation",
    .detects =
        "orders of groups of numbers that are not equally likely",
    .sub_test_minimum = "a group size G runs when an order expects more than 25 groups (G = 3), 12 (G = 4) or "
                        "5 (other G); fewer are left out (named in the log) or give the short marker",
    .panel_label = "Permutat.",
    .panel_tooltip = "Permutation",
    .controls = kPermutationTestControls,
    .panel_layout = "gmin gmax gstp | smin smax sstp",
    .check_parameters = check_permutation,
};

}  // namespace zorvalin
