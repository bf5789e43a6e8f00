// Designs DAT_collision_limits.txt, the Collision test's ball counts per number of sequences N
// and block size s (see data/collision_limits.md for the design and its figures).
//
// The second level judges the N p-values of one sub-test with KS and AD. The collision count is
// discrete, so its p-values are lumpy; with few balls (or, for small s, with so many balls that
// every urn is full) the lumps alone make a perfect generator fail. For each block (its largest
// N) and each s, a ball count m is accepted when N p-values drawn from the exact null
// distribution of the count, mapped through the test's own p-value function (exact branch or
// normal approximation, whichever the test uses at that m), are rejected at 1 % by KS and by AD
// in no more than 1.5 % of the simulated runs.
//
// Method per s (d = 2^s urns): the occupancy distribution is grown ball by ball with the test's
// own recurrence; at the grid m = 2^(k/4) it is snapshotted and, for every block, judged:
//  - largest atom a (the most likely count's probability): a sqrt(N) > 2 fails outright; in the
//    exact branch a sqrt(N) < 0.01 passes outright (the p-value law is within a of uniform, a
//    shift of the KS statistic far below its 1 % critical value);
//  - otherwise kReplicates runs of N p-values are drawn and the KS and AD rejection rates
//    measured (deterministic seeds); a rate between kClearPass and kClearFail is settled by
//    kCloseReplicates more runs.
// Past the normal-branch switch the exact distribution is followed only as far as the tool's
// budget allows; further m pass only while the count's standard deviation stays at least that
// of the largest simulated normal-branch m that passed (the approximation's error, continuity
// and skewness, shrinks as the standard deviation grows).
// minBalls is the first grid m that passes together with the next; maxBalls the last m of that
// passing run, capped where the test's own build of the exact distribution would exceed
// kRunWork inner steps and at kLargestBalls balls (the counting is O(m) per sequence). A block
// lists the longest run of consecutive s that have limits, so every s between its smallest and
// largest size is served.
//
// Usage: make_collision_limits OUTPUT [--threads K]   (K threads, 2 by default; the design
// table goes to stderr)
#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "battery/collision.h"
#include "generators/xoshiro256.h"
#include "stats/goodness_of_fit.h"

namespace {

using zorvalin::OccupancyDistribution;

constexpr std::array<int, 7> kBlocks = {10, 30, 100, 300, 1000, 3000, 9999};
constexpr int kReplicates = 2000;
constexpr int kBaselineReplicates = 10000;
constexpr double kLevel = 0.01;
constexpr double kAcceptedRate = 0.015;
constexpr uint64_t kRunWork = uint64_t{1} << 32;     // the test's one-off build, inner steps
constexpr uint64_t kToolWork = uint64_t{1} << 33;    // how far the tool follows the exact law
constexpr int64_t kLargestBalls = int64_t{1} << 24;

// The p-values one (s, m) can give, ascending, with their probabilities, and a guide table for
// drawing them: guide[g] is the first atom whose cumulative probability exceeds g / size.
struct PvalueLaw {
  std::vector<double> pvalue;
  std::vector<double> cumulative;   // P(p-value <= pvalue[k]), last entry 1
  std::vector<uint32_t> guide;
  double largest_atom = 0;

  std::size_t draw(double u) const {
    std::size_t k = guide[static_cast<std::size_t>(u * static_cast<double>(guide.size()))];
    while (cumulative[k] <= u && k + 1 < cumulative.size()) ++k;
    return k;
  }
};

PvalueLaw law_of(int s, double d, int64_t m, const OccupancyDistribution& dist) {
  PvalueLaw law;
  const bool normal = zorvalin::collision_uses_normal(s, m);
  double total = 0;
  for (int64_t j = dist.j1(); j >= dist.j0(); --j) total += dist.probability(j);
  double running = 0;
  // Collisions c = m - j ascend as j descends, and so do the p-values.
  for (int64_t j = dist.j1(); j >= dist.j0(); --j) {
    const double p = dist.probability(j) / total;
    running += p;
    law.largest_atom = std::max(law.largest_atom, p);
    law.pvalue.push_back(normal ? zorvalin::collision_normal_pvalue(d, m, m - j)
                                : dist.upper_tail(j));
    law.cumulative.push_back(running);
  }
  law.cumulative.back() = 1.0;
  law.guide.resize(4 * law.cumulative.size());
  std::size_t k = 0;
  for (std::size_t g = 0; g < law.guide.size(); ++g) {
    const double u = static_cast<double>(g) / static_cast<double>(law.guide.size());
    while (law.cumulative[k] <= u && k + 1 < law.cumulative.size()) ++k;
    law.guide[g] = static_cast<uint32_t>(k);
  }
  return law;
}

struct Rates {
  double ks = 0, ad = 0;
  int replicates = 0;   // 0: not simulated
};

uint64_t seed_of(int s, int64_t m, int n) {
  return (uint64_t(s) << 56) ^ (uint64_t(m) << 16) ^ uint64_t(n) ^ 0x9E3779B97F4A7C15u;
}

// KS and AD rejection rates of N p-values drawn from the law. A first kReplicates runs settle
// clear cases; a rate between kClearPass and kClearFail is settled by kCloseReplicates more,
// where the rate's standard error near 1.5 % is 0.1 %.
constexpr int kCloseReplicates = 8000;
constexpr double kClearPass = 0.010, kClearFail = 0.025;

Rates simulate(const PvalueLaw& law, int n, uint64_t seed) {
  zorvalin::generators::Xoshiro256StarStar rng(seed);
  std::vector<int> counts(law.pvalue.size());
  std::vector<double> sample(static_cast<std::size_t>(n));
  int ks_rejected = 0, ad_rejected = 0, done = 0;
  auto run = [&](int replicates) {
    for (int r = 0; r < replicates; ++r) {
      std::fill(counts.begin(), counts.end(), 0);
      for (int i = 0; i < n; ++i) ++counts[law.draw(static_cast<double>(rng.next() >> 11) * 0x1.0p-53)];
      std::size_t at = 0;
      for (std::size_t k = 0; k < counts.size(); ++k)
        for (int c = 0; c < counts[k]; ++c) sample[at++] = law.pvalue[k];
      ks_rejected += zorvalin::ks_uniform_pvalue(sample) < kLevel;
      ad_rejected += zorvalin::ad_uniform_pvalue(sample) < kLevel;
    }
    done += replicates;
  };
  run(kReplicates);
  const double worst = static_cast<double>(std::max(ks_rejected, ad_rejected)) / done;
  if (worst > kClearPass && worst <= kClearFail) run(kCloseReplicates);
  return {static_cast<double>(ks_rejected) / done, static_cast<double>(ad_rejected) / done, done};
}

// Rejection rates for N exactly uniform p-values: the yardstick of the two tests themselves.
Rates continuous_baseline(int n) {
  zorvalin::generators::Xoshiro256StarStar rng(seed_of(0, 0, n));
  std::vector<double> sample(static_cast<std::size_t>(n));
  int ks_rejected = 0, ad_rejected = 0;
  for (int r = 0; r < kBaselineReplicates; ++r) {
    for (double& u : sample) u = static_cast<double>(rng.next() >> 11) * 0x1.0p-53;
    std::sort(sample.begin(), sample.end());
    ks_rejected += zorvalin::ks_uniform_pvalue(sample) < kLevel;
    ad_rejected += zorvalin::ad_uniform_pvalue(sample) < kLevel;
  }
  return {static_cast<double>(ks_rejected) / kBaselineReplicates,
          static_cast<double>(ad_rejected) / kBaselineReplicates, kBaselineReplicates};
}

double count_sd(double d, int64_t m) {
  double mean = 0, variance = 0;
  zorvalin::collision_count_moments(d, m, mean, variance);
  return std::sqrt(std::max(0.0, variance));
}

struct Limits {
  int64_t min_balls = 0, max_balls = 0;
  bool closed = false;          // the passing run has ended
  int64_t pending = 0;          // a first pass waiting for its confirmation
  double normal_sd = 0;         // sd of the largest simulated normal-branch m that passed
  Rates at_min;
};

std::vector<int64_t> ball_grid() {
  std::vector<int64_t> grid;
  for (int k = 4;; ++k) {
    const auto m = static_cast<int64_t>(std::llround(std::exp2(k / 4.0)));
    if (m > kLargestBalls) break;
    if (grid.empty() || m != grid.back()) grid.push_back(m);
  }
  return grid;
}

void design_size(int s, std::array<Limits, kBlocks.size()>& out) {
  const double d = std::ldexp(1.0, s);
  OccupancyDistribution dist;
  dist.start(d, 1024);
  bool run_budget_exceeded = false;
  for (int64_t m : ball_grid()) {
    const bool normal = zorvalin::collision_uses_normal(s, m);
    bool exact_known = false;
    if (!normal) {
      dist.grow_to(m);
      if (dist.work() > kRunWork) run_budget_exceeded = true;
      exact_known = true;
    } else if (dist.work() <= kToolWork) {
      dist.grow_to(m);
      exact_known = true;
    }
    if (run_budget_exceeded) break;   // this m and every larger one would cost too much
    PvalueLaw law;
    if (exact_known) law = law_of(s, d, m, dist);
    const double sd = count_sd(d, m);
    bool any_open = false;
    for (std::size_t b = 0; b < kBlocks.size(); ++b) {
      Limits& lim = out[b];
      if (lim.closed) continue;
      any_open = true;
      const int n = kBlocks[b];
      Rates rates;
      bool pass;
      if (!exact_known) {
        pass = lim.normal_sd > 0 && sd >= lim.normal_sd;
      } else {
        const double lump = law.largest_atom * std::sqrt(static_cast<double>(n));
        if (lump > 2.0) {
          pass = false;
        } else if (!normal && lump < 0.01) {
          pass = true;
        } else {
          rates = simulate(law, n, seed_of(s, m, n));
          pass = rates.ks <= kAcceptedRate && rates.ad <= kAcceptedRate;
        }
        if (pass && normal) lim.normal_sd = sd;
      }
      if (lim.min_balls == 0) {
        if (!pass) {
          lim.pending = 0;
        } else if (lim.pending == 0) {
          lim.pending = m;
          lim.at_min = rates;
        } else {
          lim.min_balls = lim.pending;
          lim.max_balls = m;
        }
      } else if (pass) {
        lim.max_balls = m;
      } else {
        lim.closed = true;
      }
    }
    if (!any_open) break;
  }
}

}  // namespace

int main(int argc, char** argv) {
  int threads_wanted = 2;
  if (argc == 4 && std::string(argv[2]) == "--threads") threads_wanted = std::atoi(argv[3]);
  if ((argc != 2 && argc != 4) || threads_wanted < 1) {
    std::fprintf(stderr, "usage: make_collision_limits OUTPUT [--threads K]\n");
    return 2;
  }
  const auto started = std::chrono::steady_clock::now();
  for (int n : kBlocks) {
    const Rates base = continuous_baseline(n);
    std::fprintf(stderr, "uniform p-values, N = %d: KS rejects %.4f, AD rejects %.4f (%d runs)\n",
                 n, base.ks, base.ad, base.replicates);
  }
  // The sizes are independent (each has its own seeds), so they are designed on a few threads;
  // the file does not depend on how many.
  std::array<std::array<Limits, kBlocks.size()>, 32> design{};
  std::atomic<int> next_size{1};
  std::mutex print;
  auto worker = [&] {
    for (int s = next_size++; s <= 31; s = next_size++) {
      const auto t0 = std::chrono::steady_clock::now();
      design_size(s, design[s]);
      const double seconds =
          std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
      std::lock_guard<std::mutex> lock(print);
      std::fprintf(stderr, "s = %2d designed in %.1f s:", s, seconds);
      for (const Limits& lim : design[s])
        std::fprintf(stderr, " %lld-%lld", static_cast<long long>(lim.min_balls),
                     static_cast<long long>(lim.max_balls));
      std::fprintf(stderr, "\n");
    }
  };
  std::vector<std::thread> threads;
  for (int i = 0; i < threads_wanted; ++i) threads.emplace_back(worker);
  for (std::thread& th : threads) th.join();

  std::FILE* out = std::fopen(argv[1], "w");
  if (!out) {
    std::perror(argv[1]);
    return 1;
  }
  std::fprintf(stderr, "%6s %3s %10s %10s %8s %8s %6s\n", "N", "s", "minBalls", "maxBalls",
               "KS@min", "AD@min", "runs");
  for (std::size_t b = 0; b < kBlocks.size(); ++b) {
    // The longest run of consecutive sizes with limits (the later one on a tie).
    int best_lo = 0, best_len = 0;
    for (int s = 1; s <= 31;) {
      if (design[s][b].min_balls == 0) {
        ++s;
        continue;
      }
      int e = s;
      while (e + 1 <= 31 && design[e + 1][b].min_balls != 0) ++e;
      if (e - s + 1 >= best_len) {
        best_len = e - s + 1;
        best_lo = s;
      }
      s = e + 1;
    }
    std::fprintf(out, "%d\n", kBlocks[b]);
    for (int s = best_lo; best_len > 0 && s < best_lo + best_len; ++s) {
      const Limits& lim = design[s][b];
      std::fprintf(out, "%2d %lld\t%lld\n", s, static_cast<long long>(lim.min_balls),
                   static_cast<long long>(lim.max_balls));
      if (lim.at_min.replicates > 0)
        std::fprintf(stderr, "%6d %3d %10lld %10lld %8.4f %8.4f %6d\n", kBlocks[b], s,
                     static_cast<long long>(lim.min_balls), static_cast<long long>(lim.max_balls),
                     lim.at_min.ks, lim.at_min.ad, lim.at_min.replicates);
      else
        std::fprintf(stderr, "%6d %3d %10lld %10lld %8s %8s\n", kBlocks[b], s,
                     static_cast<long long>(lim.min_balls), static_cast<long long>(lim.max_balls),
                     "-", "-");
    }
    std::fprintf(out, "#\n");
  }
  std::fclose(out);
  std::fprintf(stderr, "total %.0f s\n",
               std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
  return 0;
}
