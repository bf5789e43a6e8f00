// Generates DAT_coupon.bin, the Coupon collector test's table: for S = 2..16 and M = 2^S, the
// distribution of T, the number of independent uniform draws from M values needed to see all
// of them, pooled into the classes "T <= a", "T = a + 1", ..., "T = d - 1", "T >= d".
//
// Method. With w_k(t) = C(M, k) (1 - k/M)^t, inclusion-exclusion gives
//   P(T <= t)  = sum_{k=0..M} (-1)^k w_k(t),
//   P(T > t)   = sum_{k=1..M} (-1)^(k+1) w_k(t),
//   P(T = t)   = sum_{k=1..M} (-1)^(k+1) (k / M) w_k(t - 1).
// The terms alternate and reach about e^lambda / sqrt(2 pi lambda), lambda = M e^(-t/M), while
// the sums they form may be 1e-10: in double precision that cancels catastrophically, so every
// sum is formed in IEEE binary128 (__float128, 113-bit significand, relative rounding 1e-34).
// The largest term over the stored range is below 1e10, so the absolute error of every stored
// value is below 1e-20 before its rounding to double. Only terms that matter are summed: from
// k > lambda on, w_(k+1) / w_k <= lambda / (k + 1) < 1, so the sum stops once a term falls below
// 1e-45. w_k(t) for consecutive t comes from one multiplication by (1 - k/M), which is exact in
// binary128 (k/M is dyadic); over the at most 2^21 steps of a record the relative drift stays
// below 2^21 * 2^-113.
//
// Classes: a is the largest t >= M with P(T <= t) <= 1e-10 (a = M when already P(T = M) is
// larger), d the smallest t with P(T >= d) <= 1e-10. b is the expected number of draws,
// M H(M) = M (1 + 1/2 + ... + 1/M), stored as a 32-bit float.
//
// File layout (little-endian): CRC-32 of everything after the first 4 bytes; then per S the
// byte S, a (int32), b (float), d (int32) and the d - a + 1 doubles; then a byte 0.
//
// Usage: make_coupon_table OUTPUT [--max-size S]   (S = 2..16; the default 16)
#include <quadmath.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tools/table_file.h"

namespace {

using zorvalin::tools::put_bytes;

using quad = __float128;

constexpr double kTail = 1e-10;
const quad kNegligible = static_cast<quad>(1e-45);

// The inclusion-exclusion terms for one M at a moving t.
class Terms {
 public:
  explicit Terms(int s) : m_(uint64_t{1} << s) {}

  // w_k(t) for k = 0..K, where K is the last k whose term (or a later one) is not negligible.
  void start(uint64_t t) {
    t_ = t;
    w_.clear();
    ratio_.clear();
    quad binom = 1;
    const double lambda = static_cast<double>(m_) * std::exp(-static_cast<double>(t) / m_);
    for (uint64_t k = 0; k <= m_; ++k) {
      if (k > 0) binom = binom * static_cast<quad>(m_ - k + 1) / static_cast<quad>(k);
      const quad ratio = 1 - static_cast<quad>(k) / static_cast<quad>(m_);
      const quad w = k == 0 ? 1 : (k == m_ ? (t == 0 ? 1 : 0) : binom * powq(ratio, t));
      w_.push_back(w);
      ratio_.push_back(ratio);
      if (static_cast<double>(k) > lambda + 1 && w < kNegligible) break;
    }
  }
  // Moves from t to t + 1 and drops trailing terms that became negligible.
  void step() {
    ++t_;
    for (std::size_t k = 1; k < w_.size(); ++k) w_[k] *= ratio_[k];
    while (w_.size() > 2 && w_.back() < kNegligible) {
      w_.pop_back();
      ratio_.pop_back();
    }
  }
  uint64_t t() const { return t_; }

  // P(T <= t).
  quad at_most() const {
    quad sum = 0;
    for (std::size_t k = w_.size(); k-- > 0;) sum += (k % 2 == 0) ? w_[k] : -w_[k];
    return sum;
  }
  // P(T > t).
  quad beyond() const {
    quad sum = 0;
    for (std::size_t k = w_.size(); k-- > 1;) sum += (k % 2 == 1) ? w_[k] : -w_[k];
    return sum;
  }
  // P(T = t + 1).
  quad next_exactly() const {
    quad sum = 0;
    const quad m = static_cast<quad>(m_);
    for (std::size_t k = w_.size(); k-- > 1;) {
      const quad v = w_[k] * static_cast<quad>(k) / m;
      sum += (k % 2 == 1) ? v : -v;
    }
    return sum;
  }

 private:
  uint64_t m_;
  uint64_t t_ = 0;
  std::vector<quad> w_, ratio_;
};

struct Record {
  int s;
  int32_t a, d;
  float b;
  std::vector<double> p;
};

quad at_most(int s, uint64_t t) {
  Terms terms(s);
  terms.start(t);
  return terms.at_most();
}

quad beyond(int s, uint64_t t) {
  Terms terms(s);
  terms.start(t);
  return terms.beyond();
}

// The largest t in [lo, hi] with pred(t) true, pred monotone (true then false), pred(lo) true.
template <typename Pred>
uint64_t last_true(uint64_t lo, uint64_t hi, Pred pred) {
  while (lo < hi) {
    const uint64_t mid = lo + (hi - lo + 1) / 2;
    if (pred(mid))
      lo = mid;
    else
      hi = mid - 1;
  }
  return lo;
}

// M H(M), summed from the smallest terms up.
double expected_draws(int s) {
  const uint64_t m = uint64_t{1} << s;
  double harmonic = 0;
  for (uint64_t k = m; k >= 1; --k) harmonic += 1.0 / static_cast<double>(k);
  return static_cast<double>(m) * harmonic;
}

Record make_record(int s) {
  const uint64_t m = uint64_t{1} << s;
  Record r{};
  r.s = s;
  r.b = static_cast<float>(expected_draws(s));

  // The searches stay where the terms fit binary128 and cancel harmlessly: from where
  // lambda = 40 (P(T <= t) is about e^-40, the largest term about 1e16) or from M, whichever is
  // later, to t = M (ln M + 30), where P(T > t) is about e^-30.
  const double md = static_cast<double>(m);
  const auto bottom = std::max(m, static_cast<uint64_t>(md * std::max(0.0, std::log(md / 40.0))));
  const auto top = static_cast<uint64_t>(md * (std::log(md) + 30.0));
  // P(T <= M) = P(T = M) = M! / M^M, formed directly: at t = M the terms would not cancel
  // safely for large M.
  const double first = std::exp(std::lgamma(md + 1.0) - md * std::log(md));
  const uint64_t a = first > kTail
                         ? m
                         : last_true(bottom, top, [&](uint64_t t) { return at_most(s, t) <= kTail; });
  const uint64_t d =
      last_true(bottom, top, [&](uint64_t t) { return beyond(s, t - 1) > kTail; }) + 1;
  r.a = static_cast<int32_t>(a);
  r.d = static_cast<int32_t>(d);

  Terms terms(s);
  terms.start(a);
  r.p.push_back(static_cast<double>(terms.at_most()));
  while (terms.t() + 1 < d) {
    r.p.push_back(static_cast<double>(terms.next_exactly()));
    terms.step();
  }
  r.p.push_back(static_cast<double>(terms.beyond()));   // t = d - 1: P(T > d - 1)
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: make_coupon_table OUTPUT [--max-size S]\n");
    return 2;
  }
  int max_size = 16;
  for (int i = 2; i + 1 < argc; i += 2)
    if (std::strcmp(argv[i], "--max-size") == 0) max_size = std::atoi(argv[i + 1]);
  if (max_size < 2 || max_size > 16) {
    std::fprintf(stderr, "--max-size must be 2..16\n");
    return 2;
  }
  const auto started = std::chrono::steady_clock::now();

  std::vector<unsigned char> out = zorvalin::tools::new_table_bytes();
  for (int s = 2; s <= max_size; ++s) {
    const Record r = make_record(s);
    double total = 0, mean = 0;
    for (std::size_t i = 0; i < r.p.size(); ++i) {
      total += r.p[i];
      mean += r.p[i] * static_cast<double>(r.a + static_cast<int32_t>(i));
    }
    std::printf("S=%2d a=%8d d=%8d b=%.7g classes=%zu first=%.3g last=%.3g sum-1=%.2g mean-MH(M)=%.3g\n",
                s, r.a, r.d, static_cast<double>(r.b), r.p.size(), r.p.front(), r.p.back(),
                total - 1.0, mean - expected_draws(s));
    std::fflush(stdout);
    const auto size_byte = static_cast<unsigned char>(s);
    put_bytes(out, &size_byte, 1);
    put_bytes(out, &r.a, 4);
    put_bytes(out, &r.b, 4);
    put_bytes(out, &r.d, 4);
    put_bytes(out, r.p.data(), r.p.size() * sizeof(double));
  }
  out.push_back(0);
  return zorvalin::tools::finish_table(argv[1], out, started);
}
