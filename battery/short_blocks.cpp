// Short blocks: counts of S-bit numbers whose bits lie D apart.
//
// For D > 1 the numbers are counted from bit planes. Within super-block k (start k S D) the
// numbers i = c .. c+63 have their bit j at positions k S D + c + j D + (i - c): plane j is one
// 64-bit window read at k S D + c + j D, and bit t of plane j is bit j of number c + t. So S
// window reads give up to 64 numbers at once (a distance below 64 packs the rows of several
// super-blocks into each plane). Short numbers (S <= 4) are counted straight from the planes by
// popcounts of the 2^S minterms; longer ones are turned into numbers by transposing the planes
// in 8x8 bit blocks, then counted one by one.
#include "battery/block_tests.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <string>
#include <utility>

#include "battery/parameter_checks.h"
#include "core/sweep_range.h"
#include "stats/tail_functions.h"

namespace zorvalin {

namespace {

constexpr int kMaxBits = 31;

using Planes = std::array<uint64_t, kMaxBits>;

// The minterm of value V over S planes (bit t of plane j is bit j of number t, j = 0 the
// highest): the positions where every plane agrees with V's bits, within `valid`.
template <int S, unsigned V, int... J>
uint64_t minterm(const Planes& planes, uint64_t valid, std::integer_sequence<int, J...>) {
  uint64_t t = valid;
  ((t &= ((V >> (S - 1 - J)) & 1u) != 0 ? planes[J] : ~planes[J]), ...);
  return t;
}

template <int S, unsigned... V>
void add_minterm_counts(const Planes& planes, uint64_t valid, uint32_t* counts,
                        std::integer_sequence<unsigned, V...>) {
  ((counts[V] += popcount64(minterm<S, V>(planes, valid, std::make_integer_sequence<int, S>{}))),
   ...);
}

// Counts the w numbers held by S planes by the popcounts of the 2^S minterms. Everything is
// unrolled at compile time, so the terms share their common prefixes and stay in registers.
template <int S>
void count_minterms(const Planes& planes, unsigned w, uint32_t* counts) {
  const uint64_t valid = w == 64 ? ~uint64_t{0} : (uint64_t{1} << w) - 1;
  add_minterm_counts<S>(planes, valid, counts, std::make_integer_sequence<unsigned, (1u << S)>{});
}

// Counts the w numbers held by S planes by transposing them. The planes that give bits
// 8G .. 8G+7 of the numbers form the rows of group G (row i holds bit 8G + i); transposing every
// 8x8 block of those rows in place leaves in byte g of row k the eight bits of number 8g + k.
template <int Groups>
void count_transposed(const Planes& planes, int s, unsigned w, uint32_t* counts) {
  std::array<std::array<uint64_t, 8>, Groups> rows{};
  for (int j = 0; j < s; ++j) {
    const int bit = s - 1 - j;
    rows[static_cast<std::size_t>(bit >> 3)][static_cast<std::size_t>(bit & 7)] =
        planes[static_cast<std::size_t>(j)];
  }
  // Swapping the off-diagonal halves of 8x8, then 4x4, then 2x2 blocks transposes them.
  constexpr std::array<uint64_t, 3> kHigh = {0xF0F0F0F0F0F0F0F0u, 0xCCCCCCCCCCCCCCCCu,
                                             0xAAAAAAAAAAAAAAAAu};
  for (auto& r : rows) {
    for (int level = 0; level < 3; ++level) {
      const unsigned half = 4u >> level;
      for (unsigned i = 0; i < 8; ++i) {
        if ((i & half) != 0) continue;
        const uint64_t t =
            ((r[i] >> half) ^ r[i + half]) & (kHigh[static_cast<std::size_t>(level)] >> half);
        r[i + half] ^= t;
        r[i] ^= t << half;
      }
    }
  }
  for (unsigned g = 0; 8 * g < w; ++g) {
    const unsigned numbers = std::min(8u, w - 8 * g);
    for (unsigned k = 0; k < numbers; ++k) {
      uint32_t v = 0;
      for (int G = 0; G < Groups; ++G) {
        v |= static_cast<uint32_t>((rows[static_cast<std::size_t>(G)][k] >> (8 * g)) & 0xFFu)
             << (8 * G);
      }
      ++counts[v];
    }
  }
}

// Calls count(planes, w) for every chunk of up to 64 numbers of the first `superblocks`
// super-blocks of S D bits (the order of the numbers does not matter for their counts). A
// distance of 64 or more fills whole chunks from one super-block; a shorter one packs the D-bit
// rows of floor(64 / D) consecutive super-blocks side by side in each plane.
template <typename Count>
void for_each_chunk(const BitSpan& seq, int s, uint64_t distance, uint64_t superblocks,
                    Count&& count) {
  Planes planes{};
  const uint64_t span = static_cast<uint64_t>(s) * distance;
  if (distance >= 64) {
    for (uint64_t k = 0; k < superblocks; ++k) {
      const uint64_t base = k * span;
      for (uint64_t c = 0; c < distance; c += 64) {
        const auto w = static_cast<unsigned>(std::min<uint64_t>(64, distance - c));
        for (int j = 0; j < s; ++j) {
          planes[static_cast<std::size_t>(j)] =
              seq.lsb_window64(base + c + static_cast<uint64_t>(j) * distance);
        }
        count(planes, w);
      }
    }
    return;
  }
  const uint64_t row_mask = (uint64_t{1} << distance) - 1;
  const uint64_t per_chunk = 64 / distance;
  for (uint64_t k = 0; k < superblocks; k += per_chunk) {
    const uint64_t packed = std::min(per_chunk, superblocks - k);
    for (int j = 0; j < s; ++j) {
      // Every row lies inside the sequence, so the 32-bit reader never runs past the buffer.
      uint64_t plane = 0;
      uint64_t pos = k * span + static_cast<uint64_t>(j) * distance;
      for (uint64_t u = 0; u < packed; ++u, pos += span) {
        const uint64_t row = distance <= 32 ? seq.lsb_word(pos) : seq.lsb_window64(pos);
        plane |= (row & row_mask) << (u * distance);
      }
      planes[static_cast<std::size_t>(j)] = plane;
    }
    count(planes, static_cast<unsigned>(packed * distance));
  }
}

// Counts numbers of S bits at distance D > 1 with S >= 2.
void count_from_planes(const BitSpan& seq, int s, uint64_t distance, uint64_t superblocks,
                       uint32_t* counts) {
  const auto run = [&](auto count) { for_each_chunk(seq, s, distance, superblocks, count); };
  const auto minterms = [&]<int S>() {
    run([counts](const Planes& p, unsigned w) { count_minterms<S>(p, w, counts); });
  };
  const auto transposed = [&]<int Groups>() {
    run([counts, s](const Planes& p, unsigned w) { count_transposed<Groups>(p, s, w, counts); });
  };
  switch (s) {
    case 2: return minterms.operator()<2>();
    case 3: return minterms.operator()<3>();
    case 4: return minterms.operator()<4>();
    default: break;
  }
  switch ((s + 7) / 8) {
    case 1: return transposed.operator()<1>();
    case 2: return transposed.operator()<2>();
    case 3: return transposed.operator()<3>();
    default: return transposed.operator()<4>();
  }
}

std::string format_label(int s, uint64_t distance) {
  char text[48];
  std::snprintf(text, sizeof text, "Short blk %d_%d", s, static_cast<int>(distance));
  return text;
}

}  // namespace

SHORTBLK::SHORTBLK(const TestEnvironment& env) : TESTthd(env) {
  const ShortBlkParams& prm = config().shortblk;
  if (prm.smin < 1 || prm.smax > kMaxBits || prm.smax < prm.smin || prm.sstp == 0 || prm.dmin < 1 ||
      prm.dmax < prm.dmin || prm.dstp == 0)
    status = 1;
}

void SHORTBLK::RunTest() {
  const uint64_t n = sequence().bits();
  const ShortBlkParams& prm = config().shortblk;
  bool appended = false;
  for (int64_t s = prm.smin; s <= prm.smax && s >= 1 && s <= kMaxBits;
       s = sweep_next(s, prm.sstp)) {
    const uint64_t cells = uint64_t{1} << s;
    const uint64_t d = n / static_cast<uint64_t>(s);
    if (d < 5 * cells) break;
    for (int64_t dist = prm.dmin; dist <= int64_t{prm.dmax} && dist >= 1;
         dist = sweep_next(dist, prm.dstp)) {
      // Single bits are the same numbers at every distance: they are tested once.
      if (s == 1 && appended) break;
      const auto distance = static_cast<uint64_t>(dist);
      if (d < distance) break;

      counts_.assign(static_cast<std::size_t>(cells), 0u);
      count_numbers(static_cast<int>(s), distance);
      const uint64_t numbers = d / distance * distance;
      const double e = static_cast<double>(numbers) / static_cast<double>(cells);
      double x = 0.0;
      for (const uint32_t c : counts_) {
        const double deviation = static_cast<double>(c) - e;
        x += deviation * deviation / e;
      }
      results().add(format_label(static_cast<int>(s), distance),
                    chi2_pvalue(x, static_cast<double>(cells - 1)));
      appended = true;
    }
  }
}

// Fills counts_ with the value counts of the numbers of size s at distance `distance`.
void SHORTBLK::count_numbers(int s, uint64_t distance) {
  const BitSpan seq(sequence());
  const uint64_t d = seq.size() / static_cast<uint64_t>(s);
  uint32_t* counts = counts_.data();

  if (s == 1) {
    // The numbers are the single bits 0 .. floor(n / D) D - 1, whatever D is.
    const uint64_t numbers = d / distance * distance;
    const uint64_t ones = seq.popcount(0, numbers);
    counts[0] = static_cast<uint32_t>(numbers - ones);
    counts[1] = static_cast<uint32_t>(ones);
    return;
  }
  if (distance == 1) {
    // Consecutive blocks from bit 0.
    MsbFirstView(sequence()).for_each_block(0, static_cast<unsigned>(s), d, [counts](uint32_t v) { ++counts[v]; });
    return;
  }
  count_from_planes(seq, s, distance, d / distance, counts);
}


namespace {

// ---- Checks of the parameters ----

int check_shortblk(ValidationContext& c) {
  ShortBlkParams& s = c.config.shortblk;
  s.dmax = std::min(s.dmax, n_of(c) / 2);
  s.dmin = std::min(s.dmin, s.dmax);
  if (is_sweep(s.smin, s.smax, s.sstp, 1, 31) && is_sweep(s.dmin, s.dmax, s.dstp, 1)) return 0;
  log_reason(c, slot::shortblk, "block size min > 0, max < 32, min <= max and step != 0");
  c.log.append(strprintf("%s: distance min > 0, min <= max and step != 0\n", test_name(slot::shortblk)));
  disable(c, slot::shortblk);
  return 1;
}

// Short blocks of single bits at distance 1 already are the frequency test, so a Serial range
// starting at 1 starts at 2.
void raise_serial_after_short_blocks(ValidationContext& c) {
  const ShortBlkParams& s = c.config.shortblk;
  if (s.smin == 1 && s.dmin == 1 && c.config.serial.smin == 1) c.config.serial.smin = 2;
}

int check_shortblk_parameters(ValidationContext& c) {
  int errors = 0;
  errors += check_shortblk(c);
  raise_serial_after_short_blocks(c);
  return errors;
}

int check_shortblk_distance(ValidationContext& c) {
  const ShortBlkParams& s = c.config.shortblk;
  const uint32_t limit = n_of(c) / static_cast<uint32_t>(s.smin);
  if (limit >= s.dmax) return 0;
  return length_error(c, slot::shortblk, strprintf("%s: distance min <= %d\n\n", test_name(slot::shortblk),
                                                   static_cast<int>(limit)));
}

}  // namespace

// ---- Descriptors ------------------------------------------------------------------------------

namespace {

using K = ControlKind;

constexpr ControlSpec kShortBlocksTestControls[] = {
    {"Dmin", "dmin", K::spin, 1, 999999999, 1,
     {field<&RunConfig::shortblk, &ShortBlkParams::dmin>(), Conversion::by_unit, "dmin_bits"},
     "Bit distance [bits]."},
    {"", "dminUM", K::unit, 0, 2, 1, {}},
    {"Dmax", "dmax", K::spin, 1, 999999999, 1024,
     {field<&RunConfig::shortblk, &ShortBlkParams::dmax>(), Conversion::by_unit, "dmax_bits"},
     "Bit distance [bits]."},
    {"", "dmaxUM", K::unit, 0, 2, 2, {}},
    {"Dstep", "dstp", K::spin, -999999, 999999999, -1,
     {field<&RunConfig::shortblk, &ShortBlkParams::dstp>(), Conversion::as_is}},
    {"Smin", "smin", K::spin, 1, 31, 1,
     {field<&RunConfig::shortblk, &ShortBlkParams::smin>(), Conversion::as_is},
     kBlockBits},
    {"Smax", "smax", K::spin, 1, 31, 31,
     {field<&RunConfig::shortblk, &ShortBlkParams::smax>(), Conversion::as_is},
     kBlockBits},
    {"Sstep", "sstp", K::spin, -32, 32, -1,
     {field<&RunConfig::shortblk, &ShortBlkParams::sstp>(), Conversion::as_is}},
};

}  // namespace

constinit const TestDescriptor kShortBlocksTest = {
    .slot = slot::shortblk,
    .name = "Short blocks",
    .class_name = "SHORTBLK",
    .enable_key = "ShortBlk",
    .section = "ShortBlk",
    .factory = make_test<SHORTBLK>,
    .label_stems = "Short blk",
    .detects =
        "uneven frequencies of numbers made of bits D apart: dependence at distance D",
    .panel_label = "ShortBlk",
    .panel_tooltip = "Short blocks",
    .controls = kShortBlocksTestControls,
    .panel_layout = "dmin dminUM dmax dmaxUM dstp | smin smax sstp",
    .check_parameters = check_shortblk_parameters,
    .check_length = check_shortblk_distance,
};

}  // namespace zorvalin
