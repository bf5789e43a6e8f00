#include <algorithm>
#include <cmath>
#include <cstring>

#include "battery/number_tests.h"

namespace zorvalin {

namespace {

// Sorts 4096 words ascending: least significant digit first, four passes of 8 bits, all four
// histograms gathered in one pass. The result ends in `words` (an even number of passes).
void radix_sort(uint32_t* words, uint32_t* scratch, std::size_t count) {
  uint32_t histogram[4][256] = {};
  for (std::size_t i = 0; i < count; ++i) {
    const uint32_t w = words[i];
    ++histogram[0][w & 0xFF];
    ++histogram[1][(w >> 8) & 0xFF];
    ++histogram[2][(w >> 16) & 0xFF];
    ++histogram[3][w >> 24];
  }
  uint32_t* from = words;
  uint32_t* to = scratch;
  for (int pass = 0; pass < 4; ++pass) {
    uint32_t offset = 0;
    for (uint32_t& h : histogram[pass]) {
      const uint32_t c = h;
      h = offset;
      offset += c;
    }
    const int shift = 8 * pass;
    for (std::size_t i = 0; i < count; ++i) {
      const uint32_t w = from[i];
      to[histogram[pass][(w >> shift) & 0xFF]++] = w;
    }
    std::swap(from, to);
  }
}

}  // namespace

BDAY::BDAY(const TestEnvironment& env)
    : TESTthd(env), sorted_(kWordsPerSample), scratch_(kWordsPerSample) {}

int BDAY::equal_spacings(const uint32_t* words, uint32_t* sorted, uint32_t* scratch) {
  std::memcpy(sorted, words, sizeof(uint32_t) * kWordsPerSample);
  radix_sort(sorted, scratch, kWordsPerSample);
  // The 4095 spacings, each sorted word minus its predecessor.
  for (int i = kWordsPerSample - 1; i >= 1; --i) sorted[i] -= sorted[i - 1];
  uint32_t* spacings = sorted + 1;
  constexpr std::size_t kSpacings = kWordsPerSample - 1;
  radix_sort(spacings, scratch, kSpacings);
  int j = 0;
  for (std::size_t i = 1; i < kSpacings; ++i) j += spacings[i] == spacings[i - 1] ? 1 : 0;
  return j;
}

std::array<double, 11> BDAY::expected_counts() {
  std::array<double, 11> e{};
  e[0] = kSamples * std::exp(-4.0);
  for (int k = 1; k <= 9; ++k) e[k] = e[k - 1] * 4.0 / k;
  e[10] = 4.066121;
  return e;
}

double BDAY::pvalue(const std::array<uint64_t, 11>& counts) {
  const std::array<double, 11> e = expected_counts();
  double x = 0.0;
  for (int k = 0; k <= 10; ++k) {
    const double d = static_cast<double>(counts[k]) - e[k];
    x += d * d / e[k];
  }
  const double b = x / 2.0;
  const double p = 1.0 - std::exp(-b) * (1.0 + b + b * b / 2.0 + b * b * b / 6.0 + b * b * b * b / 24.0);
  return std::max(p, 0.0);   // rounding may leave a true value below 1e-16 slightly negative
}

void BDAY::RunTest() {
  if (sequence().bits() < kBitsNeeded) return;
  std::array<uint64_t, 11> counts{};
  const uint32_t* words = sequence().words();
  for (int s = 0; s < kSamples; ++s) {
    const int j = equal_spacings(words + static_cast<std::size_t>(s) * kWordsPerSample,
                                 sorted_.data(), scratch_.data());
    ++counts[static_cast<std::size_t>(std::min(j, 10))];
  }
  results().add("Bday", pvalue(counts));
}


// ---- Descriptors ------------------------------------------------------------------------------

namespace {

std::optional<uint64_t> bday_minimum(const RunConfig&, const std::filesystem::path&) {
  return BDAY::kBitsNeeded;
}

}  // namespace

constinit const TestDescriptor kBirthdayTest = {
    .slot = slot::bday,
    .name = "BDAY",
    .class_name = "BDAY",
    .factory = make_test<BDAY>,
    .label_stems = "Bday",
    .detects =
        "birthday spacings of 32-bit words: lattice structure, as in linear congruential generators",
    .minimum_bits = &bday_minimum,
};

}  // namespace zorvalin
