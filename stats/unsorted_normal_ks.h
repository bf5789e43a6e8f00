// The Kolmogorov-Smirnov statistic of values against N(0, 1) without sorting them, for the DFT
// test, whose spectra hold up to 2^30 values.
//
// The values z = x / scale are counted into classes of a fixed grid over [-8, 8] (the two
// outermost classes reach to infinity), with Phi at the grid's edges computed once per process.
// The counts give each class's ranks r .. r + c - 1 and so bounds for the deviations of its
// values: none deviates more than max(Phi(hi) - r/n, (r + c)/n - Phi(lo)), and its first and last
// values deviate at least max(Phi(lo) - r/n, (r + c)/n - Phi(hi)). Only the classes whose upper
// bound reaches the largest lower bound can hold the distance D; their values are gathered,
// sorted and searched by BoundedKsDistance, the class with the highest bound first, until no
// bound left can reach the D found. With the bounds' margin, D is the plain maximum's to the bit.
// Cost: two reads of the values and a few thousand evaluations of Phi, where sorting them moves
// every value several times.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace zorvalin {

class UnsortedNormalKs {
 public:
  // Sizes the class counts once; lambda() allocates nothing after its first calls.
  UnsortedNormalKs();

  // lambda = (sqrt(M) + 0.12 + 0.11/sqrt(M)) D for the M values / scale (scale > 0), the value
  // ks_normal_sorted_lambda gives for the same values sorted; 0 for no values. `scratch` holds
  // at least M doubles and must not overlap `values`. Fewer than 2^32 values.
  double lambda(std::span<const double> values, double scale, std::span<double> scratch);

  // The share of the last call's values that were gathered (for benchmarks and tests).
  double gathered_share() const { return gathered_share_; }

 private:
  struct Candidate {
    double bound;     // no value of the class deviates more
    uint32_t index;   // the class
    uint32_t rank;    // of its first value
    uint32_t count;
    uint32_t start;   // of its values in the scratch
  };

  std::vector<uint32_t> slots_;   // per class: its count, then where its next value goes
  std::vector<uint64_t> marked_;  // a bit per class: whether its values are gathered
  std::vector<Candidate> candidates_;
  double gathered_share_ = 0;
};

}  // namespace zorvalin
