#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <utility>

#include "battery/parameter_checks.h"
#include "battery/structure_tests.h"
#include "stats/exact_law.h"
#include "stats/tail_functions.h"

namespace zorvalin {

namespace {

// The largest number of outcomes of the class counts enumerated for their exact law.
constexpr std::size_t kMaxOutcomes = 1000000;

// Words of a polynomial of degree <= m (bits 0..m) plus the carry word of a shifted XOR.
std::size_t polynomial_words(int64_t m) { return static_cast<std::size_t>(m / 64 + 2); }

// The block of a reversed copy plus the zero words a discrepancy window reads past its end.
std::size_t reversed_words(int64_t m) { return static_cast<std::size_t>(2 * (m / 64) + 4); }

int block_length_for(const RunConfig& config) {
  const LinCplxParams& prm = config.lico;
  if (prm.len < 1) return prm.len;
  if (prm.optlen == 0) return prm.len;
  return static_cast<int>(LINCPLX::optimal_length(config.seq_length, prm.len));
}

}  // namespace

// ---- Berlekamp-Massey --------------------------------------------------------------------------

LINCPLX::BerlekampMassey::BerlekampMassey(int64_t max_length)
    : max_length_(std::max<int64_t>(max_length, 1)),
      reversed_(reversed_words(max_length_)),
      c_(polynomial_words(max_length_)),
      b_(polynomial_words(max_length_)),
      t_(polynomial_words(max_length_)) {}

// The polynomials hold C_j at bit j of word j / 64. The block is stored reversed (position p
// holds block bit m - 1 - p), so the bits s_i, s_(i-1), ..., s_(i-L) that the discrepancy at
// step i multiplies with C_0..C_L are consecutive from position m - 1 - i: the discrepancy is
// the parity of the AND of C with one window of the reversed block. deg C <= L and
// deg B <= the previous L throughout, which bounds every loop by the current lengths.
LINCPLX::Profile LINCPLX::BerlekampMassey::run(const BitSpan& seq, uint64_t start, int64_t m) {
  uint64_t* reversed = reversed_.data();
  const int64_t block_words = (m + 63) / 64;
  for (int64_t w = 0; w < block_words; ++w) {
    // Word w holds block bits m - 1 - 64 w down to m - 64 (w + 1) (or to 0 in the last word);
    // an MSB-first read of those bits puts the first of them highest, as the reversal needs.
    const int64_t low = m - 64 * (w + 1);
    reversed[w] = low >= 0 ? seq.msb64(start + static_cast<uint64_t>(low), 64)
                           : seq.msb64(start, static_cast<unsigned>(m - 64 * w));
  }
  std::fill(reversed_.begin() + block_words, reversed_.end(), uint64_t{0});

  const std::size_t words = polynomial_words(m);
  uint64_t* c = c_.data();
  uint64_t* b = b_.data();
  uint64_t* t = t_.data();
  std::fill(c, c + words, uint64_t{0});
  std::fill(b, b + words, uint64_t{0});
  c[0] = 1;
  b[0] = 1;

  int64_t l = 0, b_degree = 0, last_change = -1, jumps = 0;
  for (int64_t i = 0; i < m; ++i) {
    const int64_t c_words = l / 64 + 1;
    const int64_t base = m - 1 - i;
    const uint64_t* r = reversed + (base >> 6);
    const unsigned shift = static_cast<unsigned>(base & 63);
    uint64_t acc = 0;
    if (shift == 0) {
      for (int64_t w = 0; w < c_words; ++w) acc ^= c[w] & r[w];
    } else {
      for (int64_t w = 0; w < c_words; ++w)
        acc ^= c[w] & ((r[w] >> shift) | (r[w + 1] << (64 - shift)));
    }
    if ((popcount64(acc) & 1u) == 0) continue;

    const bool grows = 2 * l <= i;
    if (grows) std::copy(c, c + c_words, t);
    // C += x^(i - last_change) B
    const int64_t k = i - last_change;
    const int64_t word_shift = k / 64;
    const unsigned bit_shift = static_cast<unsigned>(k % 64);
    const int64_t b_words = b_degree / 64 + 1;
    uint64_t* target = c + word_shift;
    if (bit_shift == 0) {
      for (int64_t w = 0; w < b_words; ++w) target[w] ^= b[w];
    } else {
      // Each target word from two words of B, so that no word is written twice and the words
      // are independent (the compiler does several at a time).
      const unsigned back = 64 - bit_shift;
      target[0] ^= b[0] << bit_shift;
      for (int64_t w = 1; w < b_words; ++w) target[w] ^= (b[w] << bit_shift) | (b[w - 1] >> back);
      target[b_words] ^= b[b_words - 1] >> back;
    }
    if (grows) {
      b_degree = l;
      l = i + 1 - l;
      last_change = i;
      std::swap(b, t);
      ++jumps;
    }
  }
  return {l, jumps};
}

// ---- LINCPLX -----------------------------------------------------------------------------------

bool LINCPLX::slices_pay(int64_t m, int64_t blocks) {
  if (m > kLongestSlicedBlock) return false;
  int64_t needed = 16;
  for (int64_t length = 2048; length <= m; length *= 2) needed += 10;
  return blocks >= needed;
}

int64_t LINCPLX::optimal_length(uint64_t n, int64_t len) {
  int64_t best = len;
  uint64_t best_rest = n % static_cast<uint64_t>(len);
  for (int64_t m = len; best_rest != 0 && static_cast<double>(m) < 1.2 * static_cast<double>(len);
       ++m) {
    const uint64_t rest = n % static_cast<uint64_t>(m);
    if (rest < best_rest) {
      best = m;
      best_rest = rest;
    }
  }
  return best;
}

LINCPLX::LINCPLX(const TestEnvironment& env)
    : TESTthd(env),
      m_(block_length_for(config())),
      bm_(m_),
      sliced_(m_ <= kLongestSlicedBlock ? m_ : 1) {
  const uint64_t n = config().seq_length;
  if (m_ < 1 || n / static_cast<uint64_t>(m_) == 0) {
    log().append("Linear complexity: 1 <= L <= n/2\n\n");
    status = 1;
    return;
  }
  n_blocks_ = static_cast<int64_t>(n / static_cast<uint64_t>(m_));

  // K classes need 15 2^(K-1) blocks for an expected count of 5 in the smallest.
  const int k = config().lico.k;
  if (k != 0) {
    const int64_t most = int64_t{15} << (k - 1);
    if (n > static_cast<uint64_t>(most) * static_cast<uint64_t>(m_)) {
      n_blocks_ = most;
      char text[96];
      std::snprintf(text, sizeof text,
                    "Linear complexity test: sequence length truncated to %u bits\n\n",
                    static_cast<unsigned>(n_blocks_ * m_));
      log().append(text);
    }
  }

  const double blocks = static_cast<double>(n_blocks_);
  g_ = 0;
  while (blocks / (3.0 * std::ldexp(1.0, g_ + 1)) >= 5.0) g_ += 2;

  pi_.assign(static_cast<std::size_t>(g_) + 1, 0.0);
  if (g_ != 0) {
    const int half = g_ / 2;
    pi_[half] = 0.5;
    for (int j = 1; j <= half - 1; ++j) {
      pi_[half + j] = std::ldexp(1.0, -2 * j);
      pi_[half - j] = std::ldexp(1.0, -2 * j) / 2.0;
    }
    pi_[g_] = std::ldexp(1.0, -(g_ - 2)) / 3.0;
    pi_[0] = pi_[g_] / 2.0;
  }

  // Exact moments of M fair bits: E L = M/2 + (4 + r)/18 - (M/3 + 2/9) 2^-M (Rueppel), the
  // mean and variance of the number of jumps (Niederreiter), r = M mod 2.
  const double mm = static_cast<double>(m_);
  const double b = std::ldexp(1.0, static_cast<int>(-std::min<int64_t>(m_, 2000)));
  const double r = static_cast<double>(m_ % 2);
  s_ = m_ % 2 == 0 ? 1 : -1;
  mu_l_ = (9 - s_) / 36.0 + mm / 2.0 - (mm / 3.0 + 2.0 / 9.0) * b;
  mu_j_ = (r + 4.0) / 12.0 + mm / 4.0 - b / 3.0;
  var_j_ = mm / 8.0 - (2.0 - r) / (9.0 - r) + mm * b / 6.0 + (r + 6.0) * b / 18.0 - b * b / 9.0;

  class_counts_.assign(static_cast<std::size_t>(g_) + 1, 0);
}

int LINCPLX::class_of(int64_t complexity) const {
  const double t = s_ * (static_cast<double>(complexity) - mu_l_) + 2.0 / 9.0;
  const auto index = static_cast<int64_t>(t + g_ / 2 + 0.5);   // truncation toward zero
  return static_cast<int>(std::clamp<int64_t>(index, 0, g_));
}

void LINCPLX::RunTest() {
  const BitSpan seq(sequence());
  std::fill(class_counts_.begin(), class_counts_.end(), uint64_t{0});
  double j2 = 0.0;
  const auto count = [&](int64_t complexity, int64_t jumps) {
    ++class_counts_[static_cast<std::size_t>(class_of(complexity))];
    const double deviation = static_cast<double>(jumps) - mu_j_;
    j2 += deviation * deviation / var_j_;
  };
  // Blocks in their order either way, so that j2 sums the same terms in the same order.
  int64_t block = 0;
  while (slices_pay(m_, n_blocks_ - block)) {
    const int lanes = static_cast<int>(std::min<int64_t>(SlicedBerlekampMassey::kLanes, n_blocks_ - block));
    sliced_.run(seq, static_cast<uint64_t>(block * m_), m_, lanes);
    for (int k = 0; k < lanes; ++k) count(sliced_.complexity(k), sliced_.jumps(k));
    block += lanes;
  }
  for (; block < n_blocks_; ++block) {
    const Profile p = bm_.run(seq, static_cast<uint64_t>(block * m_), m_);
    count(p.complexity, p.jumps);
  }

  const double blocks = static_cast<double>(n_blocks_);
  char label[64];
  std::snprintf(label, sizeof label, "LCjmp_%d_%d", static_cast<int>(m_),
                static_cast<int>(n_blocks_));
  results().add(label, chi2_pvalue(j2, blocks));

  if (g_ != 0) {
    const auto chi_square = [this, blocks](std::span<const uint64_t> counts) {
      double x = 0.0;
      for (int i = 0; i <= g_; ++i) {
        const double expected = blocks * pi_[static_cast<std::size_t>(i)];
        const double d = static_cast<double>(counts[static_cast<std::size_t>(i)]) - expected;
        x += d * d / expected;
      }
      return x;
    };
    const double x = chi_square(class_counts_);
    std::snprintf(label, sizeof label, "LClen_%d_%d", static_cast<int>(m_), g_);
    // Few blocks over few classes give a chi-square of few values, whose p-values come in
    // lumps (64 blocks over 3 classes: 289 values); the exact law keeps them uniform.
    if (!class_law_tried_) {
      class_law_.build(static_cast<uint64_t>(n_blocks_), pi_, chi_square, kMaxOutcomes);
      class_law_tried_ = true;
    }
    if (class_law_.built()) {
      results().add(label, class_law_.randomised_pvalue(x, randomisation_uniform(sequence().number(), label)));
      return;
    }
    results().add(label, chi2_pvalue(x, g_));
  }
}


namespace {

// ---- Checks of the parameters ----

int check_lico_k(ValidationContext& c) {
  const int k = c.config.lico.k;
  return k != 0 && (k % 2 != 0 || k < 2 || k > 28) ? reject(c, slot::lico, "k must be even, 2<= k <= 28")
                                                    : 0;
}

int check_lico_length(ValidationContext& c) {
  const int len = c.config.lico.len;
  return len < 1 || static_cast<uint32_t>(len) > n_of(c) / 2 ? reject(c, slot::lico, "1 <= L <= n/2")
                                                              : 0;
}

int check_lico_parameters(ValidationContext& c) {
  int errors = 0;
  errors += check_lico_k(c);
  errors += check_lico_length(c);
  return errors;
}

}  // namespace

// ---- Descriptors ------------------------------------------------------------------------------

namespace {

using K = ControlKind;

constexpr const char* kLiCoKTip =
    "Reduce the number of sequences to save the running time.\n0= no limit.";

constexpr ControlSpec kLinearComplexityTestControls[] = {
    {"Len", "len", K::spin, 20, 99999999, 1000,
     {field<&RunConfig::lico, &LinCplxParams::len>(), Conversion::as_is},
     "Sequence length [bits].\nWARNING! very slow test."},
    {"k", "k", K::twice, 0, 14, 0,
     {field<&RunConfig::lico, &LinCplxParams::k>(), Conversion::twice, "K"},
     kLiCoKTip},
    {"Optimize length", "optlen", K::check, 0, 1, 1,
     {field<&RunConfig::lico, &LinCplxParams::optlen>(), Conversion::as_is},
     "Zorvalin optimizes \"Len\" to discard the smallest possible number of bits."},
};

}  // namespace

constinit const TestDescriptor kLinearComplexityTest = {
    .slot = slot::lico,
    .name = "Linear complexity",
    .class_name = "LINCPLX",
    .enable_key = "LiCo",
    .section = "LiCo",
    .factory = make_test<LINCPLX>,
    .label_stems = "LCjmp|LClen",
    .detects =
        "blocks that short linear feedback shift registers generate: linear generators",
    .panel_label = "Lin Cplx",
    .panel_tooltip = "Linear complexity",
    .controls = kLinearComplexityTestControls,
    .panel_layout = "len optlen | k",
    .check_parameters = check_lico_parameters,
};

}  // namespace zorvalin
