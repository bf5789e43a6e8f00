// COLLISION ("Collision") — the collision test (D. E. Knuth, The Art of Computer Programming,
// vol. 2, 3.3.2 I).
//
// For each block size s of the smin..smax sweep, m consecutive s-bit numbers from bit 0 (first
// bit highest) are thrown as balls into d = 2^s urns; c counts the numbers already seen. Under
// the null hypothesis the number of occupied urns has the classical occupancy distribution; the
// p-value is the lower tail P(collisions <= c) = P(occupied >= m - c), taken from that
// distribution (built once per s and run by the recurrence over balls, trimmed at 1e-15 at both
// ends) or, for s > 17 and log2 m > P(s) (a quartic in s fitted to where the normal law is
// good), from the normal approximation with the exact mean and variance of the collision count
// (evaluated in a form without cancellation; see collision_count_moments).
// Label "Collision %d_%.1f" (s, log2 m).
//
// How many balls an s takes depends on the number of sequences N and comes from
// DAT_collision_limits.txt (see data/collision_limits.md): for the first block serving N,
// minBalls[s] (fewer numbers in the sequence: s is skipped) and maxBalls[s] (m = min(maxBalls,
// floor(n / s))). Set-up narrows smin and smax to the block's sizes and disables the test with a
// warning box when no s of the sweep has minBalls numbers in the sequence.
//
// The seen-value set is a bit set of 2^s bits for the largest s this run can use, allocated at
// set-up; after each s only the words that the m numbers touched are cleared, so a sequence
// costs O(m) per s whatever 2^s is.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <istream>
#include <optional>
#include <vector>

#include "battery/bit_access.h"
#include "core/test_thread.h"
#include "battery/test_descriptor.h"

namespace zorvalin {

// minBalls and maxBalls per block size s = 1..31 for one block of the limits file; an s the
// block does not list has minBalls = maxBalls = 0 and is never run.
struct CollisionLimits {
  int largest_count = 0;   // the block's header: the largest N it serves
  std::array<int32_t, 32> min_balls{};
  std::array<int32_t, 32> max_balls{};
  int smallest_s = 0, largest_s = 0;   // 0 when the block lists no size
  bool has(int s) const { return s >= 1 && s <= 31 && min_balls[s] > 0; }
};

// The first block of the limits file whose header is at least `sequences`; none when the file
// cannot be opened or no block serves that many sequences.
std::optional<CollisionLimits> read_collision_limits(const std::filesystem::path& path,
                                                     int sequences);
// The same from the file's text in a stream.
std::optional<CollisionLimits> read_collision_limits(std::istream& in, int sequences);

// The distribution of the number of occupied urns after some balls thrown into d urns, grown
// one ball at a time: A[j] = P(j urns occupied) for j0 <= j <= j1, every entry outside that
// window below 1e-15 and dropped.
class OccupancyDistribution {
 public:
  // One ball in d urns; `balls` (the count it will grow to) bounds the first allocation.
  void start(double d, int64_t balls);
  // One more ball: A[j] = (j/d) A[j] + ((1 + 1/d) - j/d) A[j - 1], then the ends trimmed.
  void add_ball();
  // Grows to `balls` balls.
  void grow_to(int64_t balls) {
    while (balls_ < balls) add_ball();
  }

  int64_t balls() const { return balls_; }
  int64_t j0() const { return j0_; }
  int64_t j1() const { return j1_; }
  double probability(int64_t j) const {
    return j >= j0_ && j <= j1_ ? a_[static_cast<std::size_t>(j - base_)] : 0.0;
  }
  // P(occupied >= j): 1 below the window, 0 above it.
  double upper_tail(int64_t occupied) const;
  // Inner-loop steps spent so far (the build cost).
  uint64_t work() const { return work_; }

 private:
  void make_room();

  std::vector<double> a_;   // a_[j - base_] = P(j occupied)
  int64_t base_ = 0;
  double d_ = 1;
  int64_t balls_ = 0, j0_ = 1, j1_ = 1;
  uint64_t work_ = 0;
};

// P(s) of the branch rule: the normal approximation serves s > 17 with log2 m > P(s).
double collision_normal_threshold(int s);
bool collision_uses_normal(int s, int64_t m);
// Mean and variance of the collision count for m balls in d urns.
void collision_count_moments(double d, int64_t m, double& mean, double& variance);
// The normal approximation's p-value Phi((c - mu) / sigma) for m balls in d urns.
double collision_normal_pvalue(double d, int64_t m, int64_t c);

class COLLISION final : public TESTthd {
 public:
  explicit COLLISION(const TestEnvironment& env);
  void RunTest() override;

  static constexpr const char* kLimitsName = "DAT_collision_limits.txt";

  // The shortest sequence giving a sub-test at the run's N and block sizes: the least s * minBalls
  // over the sizes of the sweep that the limits file lists for N; none without such a size.
  static std::optional<uint64_t> minimum_bits(const RunConfig& config,
                                              const std::filesystem::path& program_dir);

  // P(collisions <= c) for m balls in d = 2^s urns; the exact distributions are kept per s.
  double collision_pvalue(int s, double d, int64_t m, int64_t c);

  // The collisions among the m s-bit numbers read from bit 0 of `bits`, using `seen` (at least
  // 2^s bits, all clear) and leaving it clear.
  static int64_t count_collisions(const MsbFirstView& bits, int s, int64_t m,
                                  std::vector<uint64_t>& seen);

  // The block sizes this run uses, after narrowing.
  int smin() const { return smin_; }
  int smax() const { return smax_; }
  const CollisionLimits& limits() const { return limits_; }

 private:
  CollisionLimits limits_;
  int smin_ = 0, smax_ = 0, sstp_ = 0;
  MsbFirstView msb_;   // the sequence's shared bit-reversed copy
  std::vector<uint64_t> seen_;
  std::array<OccupancyDistribution, 32> occupancy_{};
};


// The descriptors of the tests above (test_descriptor.h).
extern const TestDescriptor kCollisionTest;   // COLLISION

}  // namespace zorvalin
