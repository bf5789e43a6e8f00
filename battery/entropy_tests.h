// Tests on how much randomness a sequence holds: Overlapping entropy (approximate entropy of
// overlapping patterns), AMLS (the bits an iterated von Neumann extractor gets out of long
// blocks) and AQL (how B distinct S-bit values spread over their range).
//
// Each constructor allocates what RunTest needs for the largest parameter of the run, so no
// sequence allocates; RunTest recomputes everything from the sequence. All p-values are
// chi-square tails gamma_q(df / 2, X / 2).
#pragma once

#include <cstdint>
#include <vector>

#include "battery/bit_access.h"
#include "engine/test_thread.h"

namespace zorvalin {

// OET ("Overlapping entropy") — the approximate-entropy test of NIST SP 800-22 (section 2.12)
// on overlapping patterns with wrap-around.
//
// For a pattern length m let C_v count the n cyclic m-bit patterns (positions taken modulo n,
// first bit highest) and phi_m = sum over C_v > 0 of C_v ln(C_v / n). With
// ApEn = (phi_m - phi_{m+1}) / n, the statistic X = 2 n (ln 2 - ApEn) is approximately
// chi-square with 2^m degrees of freedom. Label "OET %d" (m), for every m of the smin..smax
// sweep.
// Set-up requires smin >= 1, smax >= smin, sstp != 0 and n >= 64, and lowers both ends to at
// most 0.963 ln n - 1.63 (which is 19 for the longest 32-bit sequence); lengths outside
// 1..kMaxLength are not swept.
//
// One pass counts the (m+1)-bit patterns of the largest m; with wrap-around the m-bit counts are
// their marginals (C_v = C_{2v} + C_{2v+1}), so every shorter length folds down from it. X is not
// formed as the small difference of two large sums: it equals 2 sum_v [a ln(2a / C) + b ln(2b / C)]
// over the m-bit patterns v with a = C_{2v}, b = C_{2v+1}, C = a + b, a sum of non-negative terms
// each computed without cancellation (see statistic()), so X keeps a relative error of a few
// units in the last place even where ln 2 - ApEn is 10^-7 of ln 2.
class OET final : public TESTthd {
 public:
  explicit OET(const TestEnvironment& env);
  void RunTest() override;

  static constexpr int kMaxLength = 19;

  // X = 2 n (ln 2 - ApEn) for pattern length m from the 2^(m+1) counts of (m+1)-bit patterns.
  static double statistic(const uint32_t* counts, int m);

 private:
  MsbFirstBits msb_;
  std::vector<uint32_t> counts_;
};

}  // namespace zorvalin
