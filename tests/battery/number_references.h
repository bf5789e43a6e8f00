// Plain references for the Coupon collector, Birthday spacings and Permutation tests, following
// their algorithms literally: numbers built one bit at a time, a comparison sort, the table read
// whole into memory, a vector of flags cleared for every collection. The benchmarks time them
// next to the tests.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "core/current_sequence.h"
#include "core/result_list.h"
#include "core/run_config.h"
#include "core/sweep_range.h"
#include "stats/exact_law.h"
#include "stats/tail_functions.h"

namespace zorvalin::number_reference {

// Callers must keep i below the sequence length, as nothing is checked here.
inline uint32_t ref_bit(const CurrentSequence& seq, uint64_t i) {
  return (seq.words()[i / 32] >> (i % 32)) & 1u;
}

// The s-bit number at bit position i, first bit highest.
inline uint32_t msb_number(const CurrentSequence& seq, uint64_t i, int s) {
  uint32_t v = 0;
  for (int j = 0; j < s; ++j) v = (v << 1) | ref_bit(seq, i + static_cast<uint64_t>(j));
  return v;
}

// Number j of size s: as stored for 8, 16 and 32 (the earliest bit lowest), else first bit
// highest.
inline uint32_t permutation_number(const CurrentSequence& seq, uint64_t j, int s) {
  const uint64_t start = j * static_cast<uint64_t>(s);
  // The bits 1,0,0,0,0,0,0,0 give 1 here, where msb_number would give 128.
  if (s == 8 || s == 16 || s == 32) {
    uint32_t v = 0;
    for (int b = 0; b < s; ++b) v |= ref_bit(seq, start + static_cast<uint64_t>(b)) << b;
    return v;
  }
  return msb_number(seq, start, s);
}

inline ResultList permutation(const CurrentSequence& seq, const PermutationParams& p) {
  ResultList out;
  const uint64_t n = seq.bits();
  for (int64_t s = p.smin; s <= p.smax; s = sweep_next(s, p.sstp)) {
    const uint64_t c = n / static_cast<uint64_t>(s);
    for (int64_t g = p.gmin; g <= p.gmax; g = sweep_next(g, p.gstp)) {
      uint64_t f_count = 1;
      for (int64_t i = 2; i <= g; ++i) f_count *= static_cast<uint64_t>(i);
      if (c < 5 * static_cast<uint64_t>(g) * f_count) break;
      // The sub-test exists when the groups expected without a repeat, (c - 1) / G groups times
      // P(G numbers of S bits all differ), give (E + 1) / G! above the least an order needs.
      double distinct = 1;
      for (int64_t i = 0; i < g; ++i)
        distinct *= std::max(0.0, 1.0 - static_cast<double>(i) / std::pow(2.0, static_cast<double>(s)));
      const double expected = static_cast<double>((c - 1) / static_cast<uint64_t>(g)) * distinct;
      // The groups an order must expect: 25 for G = 3, 12 for G = 4, else 5.
      const double least = g == 3 ? 25.0 : g == 4 ? 12.0 : 5.0;
      if (!((expected + 1) / static_cast<double>(f_count) > least)) continue;
      const std::string label = "Permutation " + std::to_string(s) + "_" + std::to_string(g);
      std::vector<uint64_t> count(f_count, 0);
      uint64_t counted = 0;
      for (uint64_t k = 0; (k + 1) * static_cast<uint64_t>(g) < c; ++k) {
        std::vector<uint32_t> x(static_cast<std::size_t>(g) + 1);   // x[1..G]
        for (int64_t i = 0; i < g; ++i)
          x[static_cast<std::size_t>(i) + 1] =
              permutation_number(seq, k * static_cast<uint64_t>(g) + static_cast<uint64_t>(i),
                                 static_cast<int>(s));
        std::vector<uint32_t> sorted(x.begin() + 1, x.end());
        std::sort(sorted.begin(), sorted.end());
        if (std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end()) continue;
        uint64_t f = 0;
        for (int64_t r = g; r > 1; --r) {
          int64_t pos = 1;
          for (int64_t i = 2; i <= r; ++i)
            if (x[static_cast<std::size_t>(i)] > x[static_cast<std::size_t>(pos)]) pos = i;
          f = f * static_cast<uint64_t>(r) + static_cast<uint64_t>(pos) - 1;
          std::swap(x[static_cast<std::size_t>(r)], x[static_cast<std::size_t>(pos)]);
        }
        ++count[f];
        ++counted;
      }
      if (!(static_cast<double>(counted + 1) / static_cast<double>(f_count) > least)) {
        out.add(label, kShortMarker);
        continue;
      }
      const double e = static_cast<double>(counted) / static_cast<double>(f_count);
      double x2 = 0;
      for (uint64_t v : count) x2 += (static_cast<double>(v) - e) * (static_cast<double>(v) - e) / e;
      if (g == 2 && counted <= 50000) {   // two orders: the exact binomial law, randomised
        out.add(label, randomised_binomial_pvalue(counted, count[0], 0.5,
                                                  randomisation_uniform(seq.number(), label)));
        continue;
      }
      out.add(label, gamma_q((static_cast<double>(f_count) - 1.0) / 2.0, x2 / 2.0));
    }
  }
  return out;
}

// One record of the coupon table.
struct CouponRecord {
  int s = 0;
  // First and last collection length covered by p; lengths beyond d are counted as d.
  int32_t a = 0, d = 0;
  // Divides the count of available numbers when coupon() decides whether the sequence is long
  // enough.
  float b = 0;
  std::vector<double> p;
};

// The records of a coupon table file, parsed from its bytes (the CRC is not checked here).
inline std::vector<CouponRecord> read_coupon_table(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)),
                                   std::istreambuf_iterator<char>());
  std::vector<CouponRecord> records;
  // The first record starts after four leading bytes, and a size byte of 0 ends the list.
  std::size_t at = 4;
  while (at < bytes.size() && bytes[at] != 0) {
    CouponRecord r;
    r.s = bytes[at];
    // Copied with memcpy because the fields follow a single byte and so are not aligned. The
    // header takes 1 + 4 + 4 + 4 = 13 bytes.
    std::memcpy(&r.a, &bytes[at + 1], 4);
    std::memcpy(&r.b, &bytes[at + 5], 4);
    std::memcpy(&r.d, &bytes[at + 9], 4);
    at += 13;
    // One double per length, both ends included: a = 5 and d = 9 give 5 values, or 40 bytes.
    r.p.resize(static_cast<std::size_t>(r.d - r.a + 1));
    std::memcpy(r.p.data(), &bytes[at], 8 * r.p.size());
    at += 8 * r.p.size();
    records.push_back(std::move(r));
  }
  return records;
}

inline ResultList coupon(const CurrentSequence& seq, const RangeParams& r,
                         const std::vector<CouponRecord>& table) {
  ResultList out;
  const uint64_t n = seq.bits();
  for (int64_t s = r.smin; s <= r.smax; s = sweep_next(s, r.sstp)) {
    const CouponRecord* rec = nullptr;
    for (const CouponRecord& x : table)
      if (x.s == s) rec = &x;
    // A size without a record ends the sweep; later sizes are not tried.
    if (rec == nullptr) break;
    if (static_cast<float>(n / static_cast<uint64_t>(s)) / rec->b < 100.0f) break;
    const uint64_t m = uint64_t{1} << s;
    std::vector<uint64_t> c(static_cast<std::size_t>(rec->d) + 1, 0);
    uint64_t collections = 0;
    uint64_t pos = 0;
    bool stop = false;
    while (!stop) {
      std::vector<bool> seen(m, false);
      uint64_t draws = 0, distinct = 0;
      for (;;) {
        const uint32_t v = msb_number(seq, pos, static_cast<int>(s));
        pos += static_cast<uint64_t>(s);
        ++draws;
        // Checked before the draw is used, so that the next read stays inside the sequence. The
        // draw just read is discarded with its unfinished collection, even if it would have
        // completed it.
        if (pos + static_cast<uint64_t>(s) >= n) {
          stop = true;
          break;
        }
        if (!seen[v]) {
          seen[v] = true;
          if (++distinct == m) {
            // Longer collections share the last slot, which keeps the index within c.
            ++c[std::min<uint64_t>(draws, static_cast<uint64_t>(rec->d))];
            ++collections;
            break;
          }
        }
      }
    }
    const double C = static_cast<double>(collections);
    int cells = 0;
    double x = 0, o = 0, q = 0;
    std::size_t next_p = 0;
    // A collection needs at least m draws, so shorter lengths cannot occur. The table must not
    // start below m, or its first probability would be paired with length m instead of a.
    for (int64_t L = static_cast<int64_t>(m); L <= rec->d; ++L) {
      o += static_cast<double>(c[static_cast<std::size_t>(L)]);
      if (L >= rec->a) q += rec->p[next_p++];
      // Lengths are merged until 5 collections are expected; whatever remains open after the last
      // length does not enter x.
      if (C * q >= 5) {
        ++cells;
        x += (o - C * q) * (o - C * q) / (C * q);
        o = 0;
        q = 0;
      }
    }
    // With fewer than two cells there is no degree of freedom left to test, so the p-value is 1.
    out.add("Coupon " + std::to_string(s), cells < 2 ? 1.0 : gamma_q((cells - 1) / 2.0, x / 2.0));
  }
  return out;
}

// J of one birthday-spacings sample of 4096 words, with comparison sorts.
inline int birthday_equal_spacings(const uint32_t* words) {
  // Sorts a copy, so the caller's words keep their order.
  std::vector<uint32_t> w(words, words + 4096);
  std::sort(w.begin(), w.end());
  std::vector<uint32_t> spacing;
  // Gives 4095 differences between sorted neighbours, none wrapping from the largest word to the
  // smallest.
  for (std::size_t i = 1; i < w.size(); ++i) spacing.push_back(w[i] - w[i - 1]);
  std::sort(spacing.begin(), spacing.end());
  int j = 0;
  // A value occurring r times adds r - 1: spacings 3, 3, 3, 7 give 2.
  for (std::size_t i = 1; i < spacing.size(); ++i) j += spacing[i] == spacing[i - 1];
  return j;
}

}  // namespace zorvalin::number_reference
