#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <string>

#include "battery/parameter_checks.h"
#include "battery/structure_tests.h"
#include "core/sweep_range.h"
#include "stats/exact_law.h"
#include "stats/tail_functions.h"

namespace zorvalin {

namespace {

// Fewer matrices than this cannot give two ranks of expected count 5 each.
constexpr uint64_t kMinMatrices = 10;

// 2^e, exact (ldexp scales by a power of two; below the subnormal range it gives 0).
double pow2(int64_t e) { return std::ldexp(1.0, static_cast<int>(std::clamp<int64_t>(e, -4000, 4000))); }

int64_t row_words(int64_t q) { return (q + 63) / 64; }

}  // namespace

// Calls f(M, Q) for every shape of the run's mode that fits at least kMinMatrices matrices in
// n bits. M grows along its sweep and every shape has Q >= 2, so the sweep stops once 2 M
// alone leaves fewer matrices than that.
template <typename F>
void RANK::for_each_shape(uint64_t n, F&& f) const {
  const RankParams& prm = config().rank;
  const auto fits = [n](int64_t m, int64_t q) {
    return q >= 1 && n / static_cast<uint64_t>(m) / static_cast<uint64_t>(q) >= kMinMatrices;
  };
  for (int64_t m = prm.rmin; m <= prm.rmax; m = sweep_next(m, prm.rstp)) {
    if (m < 1) continue;
    if (n / static_cast<uint64_t>(m) / 2 < kMinMatrices) break;
    switch (prm.m) {
      case 0:
        for (int64_t q = prm.cmin; q <= prm.cmax; q = sweep_next(q, prm.cstp))
          if (fits(m, q)) f(m, q);
        break;
      case 1:
        for (int64_t q = m + prm.cmin; q <= m + prm.cmax; q = sweep_next(q, prm.cstp))
          if (q > 1 && fits(m, q)) f(m, q);
        break;
      case 2:
        if (fits(m, m)) f(m, m);
        break;
      default:
        return;
    }
  }
}

RANK::RANK(const TestEnvironment& env) : TESTthd(env) {
  // Size every buffer for the largest shape this run's sequence length can hold.
  std::size_t work = 0, ranks = 0;
  for_each_shape(config().seq_length, [&](int64_t m, int64_t q) {
    work = std::max(work, work_words(q));
    ranks = std::max(ranks, static_cast<std::size_t>(std::min(m, q)) + 1);
  });
  work_.reserve(work);
  counts_.reserve(ranks);
  probabilities_.reserve(ranks);
}

double RANK::rank_probability(int64_t m, int64_t q, int64_t r) {
  double product = 1.0;
  for (int64_t l = 0; l < r; ++l)
    product *= (1.0 - pow2(l - q)) * (1.0 - pow2(l - m)) / (1.0 - pow2(l - r));
  return pow2(r * (q + m - r) - m * q) * product;
}

bool RANK::slices_pay(int64_t q, uint64_t matrices) {
  if (q > SlicedRank::kWidestRow) return false;
  return matrices >= (q <= 16 ? 16u : q <= 32 ? 24u : 40u);
}

std::size_t RANK::work_words(int64_t q) {
  const auto words = static_cast<std::size_t>(row_words(q));
  return static_cast<std::size_t>(std::max<int64_t>(q, 64)) * words + 3 * words;
}

// The basis is kept in reduced echelon form: the basis row whose lowest one is column p (basis
// row p) has no one in another basis row's pivot column. A row is then reduced by the basis
// rows of the pivot columns where it has ones, all at once: each XOR clears its own pivot bit
// and touches no other, so none waits on the one before, where reducing by the lowest one, then
// by the next, waits on each XOR and look-up. What is left is zero (dependent) or a new basis
// row, whose pivot is then cleared, without a branch, from the basis rows that have it.
int64_t RANK::matrix_rank(const BitSpan& seq, uint64_t start, int64_t rows, int64_t q,
                          uint64_t* work) {
  const int64_t limit = std::min(rows, q);
  const unsigned tail = static_cast<unsigned>(q % 64);
  const uint64_t tail_mask = tail == 0 ? ~uint64_t{0} : (uint64_t{1} << tail) - 1;
  int64_t rank = 0;

  if (q <= 64) {
    uint64_t* basis = work;   // basis[p]: basis row p, or 0
    std::fill(basis, basis + q, uint64_t{0});
    uint64_t pivot_columns = 0;
    uint64_t pos = start;
    for (int64_t i = 0; i < rows && rank < limit; ++i, pos += static_cast<uint64_t>(q)) {
      uint64_t x = seq.lsb_window64(pos) & tail_mask;
      for (uint64_t hits = x & pivot_columns; hits != 0; hits &= hits - 1)
        x ^= basis[std::countr_zero(hits)];
      if (x == 0) continue;
      const unsigned p = static_cast<unsigned>(std::countr_zero(x));
      for (int64_t j = 0; j < q; ++j) basis[j] ^= x & (uint64_t{0} - ((basis[j] >> p) & 1));
      basis[p] = x;
      pivot_columns |= uint64_t{1} << p;
      ++rank;
    }
    return rank;
  }

  // Multi-word rows: basis row p at words p W .. p W + W - 1, zero below word p / 64.
  const int64_t words = row_words(q);
  uint64_t* basis = work;
  uint64_t* pivot_columns = work + q * words;
  uint64_t* hits = pivot_columns + words;
  uint64_t* row = hits + words;
  std::fill(pivot_columns, pivot_columns + words, uint64_t{0});
  uint64_t pos = start;
  for (int64_t i = 0; i < rows && rank < limit; ++i, pos += static_cast<uint64_t>(q)) {
    for (int64_t w = 0; w < words; ++w) {
      row[w] = seq.lsb_window64(pos + 64 * static_cast<uint64_t>(w));
      if (w == words - 1) row[w] &= tail_mask;
      hits[w] = row[w] & pivot_columns[w];
    }
    for (int64_t w = 0; w < words; ++w) {
      for (uint64_t h = hits[w]; h != 0; h &= h - 1) {
        const uint64_t* b = basis + (64 * w + std::countr_zero(h)) * words;
        for (int64_t k = w; k < words; ++k) row[k] ^= b[k];
      }
    }
    int64_t first = 0;
    while (first < words && row[first] == 0) ++first;
    if (first == words) continue;
    const int64_t p = 64 * first + std::countr_zero(row[first]);
    const unsigned bit = static_cast<unsigned>(p % 64);
    // Only basis rows of a pivot below p can have a one at p.
    for (int64_t w = 0; w <= first; ++w) {
      uint64_t below = pivot_columns[w];
      if (w == first) below &= (uint64_t{1} << bit) - 1;
      for (; below != 0; below &= below - 1) {
        uint64_t* b = basis + (64 * w + std::countr_zero(below)) * words;
        const uint64_t mask = uint64_t{0} - ((b[first] >> bit) & 1);
        for (int64_t k = first; k < words; ++k) b[k] ^= row[k] & mask;
      }
    }
    std::copy(row, row + words, basis + p * words);
    pivot_columns[first] |= uint64_t{1} << bit;
    ++rank;
  }
  return rank;
}

int RANK::pooled_cells(double n_matrices) const {
  double u = 0.0;
  int cells = 0;
  for (double p : probabilities_) {
    u += p;
    if (n_matrices * u >= 5.0) {
      ++cells;
      u = 0.0;
    }
  }
  return cells;
}

void RANK::RunTest() {
  const BitSpan seq(sequence());
  for_each_shape(seq.size(), [&](int64_t m, int64_t q) { run_shape(seq, m, q); });
}

void RANK::run_shape(const BitSpan& seq, int64_t m, int64_t q) {
  const uint64_t matrices = seq.size() / static_cast<uint64_t>(m * q);
  const double n_matrices = static_cast<double>(matrices);
  const int64_t top = std::min(m, q);

  // P(r) from the top rank down to the first with N P(r) < 0.001, where pooling stops; every
  // rank below has a smaller P(r), so no rank there reaches an expected count of 5.
  probabilities_.clear();
  int qualifying = 0;
  for (int64_t r = top; r >= 0; --r) {
    const double p = rank_probability(m, q, r);
    probabilities_.push_back(p);
    if (n_matrices * p >= 5.0) ++qualifying;
    if (n_matrices * p < 0.001) break;
  }
  if (qualifying < 2) return;
  // Which ranks close a cell depends on P(r) alone: skip reading matrices that could not
  // give three cells.
  if (pooled_cells(n_matrices) < 3) return;

  counts_.assign(static_cast<std::size_t>(top) + 1, 0);
  work_.resize(work_words(q));
  const uint64_t bits_per_matrix = static_cast<uint64_t>(m * q);
  uint64_t k = 0;
  int64_t ranks[SlicedRank::kLanes];
  while (slices_pay(q, matrices - k)) {
    const int lanes = static_cast<int>(std::min<uint64_t>(SlicedRank::kLanes, matrices - k));
    sliced_.run(seq, k * bits_per_matrix, m, q, lanes, ranks);
    for (int lane = 0; lane < lanes; ++lane) ++counts_[static_cast<std::size_t>(ranks[lane])];
    k += static_cast<uint64_t>(lanes);
  }
  for (; k < matrices; ++k) {
    ++counts_[static_cast<std::size_t>(
        matrix_rank(seq, k * bits_per_matrix, m, q, work_.data()))];
  }

  // Pool from the top rank down into cells of expected count >= 5; drop an open remainder.
  double u = 0.0, o = 0.0, x = 0.0;
  int cells = 0;
  cell_probabilities_.clear();
  for (std::size_t i = 0; i < probabilities_.size(); ++i) {
    u += probabilities_[i];
    o += static_cast<double>(counts_[static_cast<std::size_t>(top) - i]);
    const double expected = n_matrices * u;
    if (expected >= 5.0) {
      ++cells;
      x += (o - expected) * (o - expected) / expected;
      cell_probabilities_.push_back(u);
      u = 0.0;
      o = 0.0;
    }
  }
  if (cells < 3) return;

  char label[64];
  std::snprintf(label, sizeof label, "Rank %dx%d", static_cast<int>(m), static_cast<int>(q));
  if (const MultinomialLaw* law = exact_law(m, q, matrices, cell_probabilities_)) {
    results().add(label, law->randomised_pvalue(x, randomisation_uniform(sequence().number(), label)));
    return;
  }
  results().add(label, chi2_pvalue(x, cells - 1));
}

// With few matrices the chi-square takes few values and its p-values come in lumps that a good
// source's KS and AD tests notice over thousands of sequences (Rank 32x32 over 64 matrices):
// the exact law over the pooled cells, enumerated once per shape, keeps them uniform. The ranks
// below the last cell form one more class whose count the chi-square leaves out; where R times
// its probability is below 1e-9 its outcomes are left out of the enumeration (their mass is
// below that, and the law is scaled to 1).
const MultinomialLaw* RANK::exact_law(int64_t m, int64_t q, uint64_t matrices,
                                      const std::vector<double>& cell_probabilities) {
  for (const ShapeLaw& known : laws_)
    if (known.m == m && known.q == q) return known.law.built() ? &known.law : nullptr;
  std::vector<double> classes = cell_probabilities;
  double rest = 1.0;
  for (const double p : cell_probabilities) rest -= p;
  const double r = static_cast<double>(matrices);
  if (r * rest >= 1e-9) classes.push_back(std::max(rest, 0.0));
  const std::size_t cells = cell_probabilities.size();
  ShapeLaw& shape = laws_.emplace_back(ShapeLaw{m, q, {}});
  const LawCache cache(law_cache_dir());
  shape.law.build(matrices, classes,
                  [&](std::span<const uint64_t> counts) {
                    double x = 0.0;
                    for (std::size_t i = 0; i < cells; ++i) {
                      const double expected = r * cell_probabilities[i];
                      const double d = static_cast<double>(counts[i]) - expected;
                      x += d * d / expected;
                    }
                    return x;
                  },
                  kMaxLawOutcomes, &cache);
  return shape.law.built() ? &shape.law : nullptr;
}


namespace {

// ---- Checks of the parameters ----

int check_rank(ValidationContext& c) {
  const RankParams& r = c.config.rank;
  if (is_sweep(r.rmin, r.rmax, r.rstp, 2) && is_sweep(r.cmin, r.cmax, r.cstp) &&
      static_cast<unsigned>(r.m) <= 2u)
    return 0;
  log_reason(c, slot::rank, "rows >= 2, min <= max and step != 0");
  log_reason(c, slot::rank, "cols_min <= cols_max  and step != 0");
  log_reason(c, slot::rank, "mode = 0, 1 or 2");
  disable(c, slot::rank);
  return 3;
}

int check_rank_mode0(ValidationContext& c) {
  const RankParams& r = c.config.rank;
  return r.m == 0 && r.cmin < 2 ? reject(c, slot::rank, "mode = 0: cols_min >=2") : 0;
}

int check_rank_parameters(ValidationContext& c) {
  int errors = 0;
  errors += check_rank(c);
  errors += check_rank_mode0(c);
  return errors;
}

}  // namespace

// ---- Descriptors ------------------------------------------------------------------------------

namespace {

using K = ControlKind;

constexpr ControlSpec kRankTestControls[] = {
    {"Rmin", "rmin", K::spin, 2, 999999999, 16,
     {field<&RunConfig::rank, &RankParams::rmin>(), Conversion::as_is},
     "Number of rows."},
    {"Rmax", "rmax", K::spin, 2, 999999999, 1024,
     {field<&RunConfig::rank, &RankParams::rmax>(), Conversion::as_is},
     "Number of rows."},
    {"Rstep", "rstp", K::spin, -999999, 999999999, -1,
     {field<&RunConfig::rank, &RankParams::rstp>(), Conversion::as_is}},
    {"Cmin", "cmin", K::spin, -32, 32, -2,
     {field<&RunConfig::rank, &RankParams::cmin>(), Conversion::as_is},
     "Number of columns."},
    {"Cmax", "cmax", K::spin, -32, 32, 2,
     {field<&RunConfig::rank, &RankParams::cmax>(), Conversion::as_is},
     "Number of columns."},
    {"Cstep", "cstp", K::spin, -999999, 999999, 1,
     {field<&RunConfig::rank, &RankParams::cstp>(), Conversion::as_is}},
    {"Mode", "m", K::choice, 0, 2, 1,
     {field<&RunConfig::rank, &RankParams::m>(), Conversion::as_is},
     nullptr,
     nullptr,
     "Normal|C= R+Cmin TO R+Cmax|R= C"},
};

}  // namespace

constinit const TestDescriptor kRankTest = {
    .slot = slot::rank,
    .name = "Rank",
    .class_name = "RANK",
    .enable_key = "Rank",
    .section = "Rank",
    .factory = make_test<RANK>,
    .label_stems = "Rank",
    .detects =
        "linear dependence among the rows of binary matrices",
    .panel_label = "Rank",
    .controls = kRankTestControls,
    .panel_layout = "rmin rmax rstp | cmin cmax cstp | m",
    .check_parameters = check_rank_parameters,
};

}  // namespace zorvalin
