// Generates the uniformity panel's critical value table: for each of the 62 sample sizes n it
// simulates R samples of n independent U(0, 1) values, computes the seven statistics with
// panel_statistics (the program's own code) and takes the empirical quantiles at the 73 levels.
//
// Deterministic: replication chunk c of size n draws from xoshiro256** seeded through
// splitmix64 from (base seed, n, c), and each chunk's results land at fixed positions, so the
// table does not depend on the number of threads. Sorted samples come without sorting: the
// partial sums of n + 1 standard exponentials divided by their total are distributed exactly as
// the order statistics of n uniforms (and cost less than sorting n uniforms).
//
// Quantile at level P from R sorted values x_(1) <= ... <= x_(R): linear interpolation at the
// position h = R P + 1/2 (Hazen's rule), which treats both tails alike and is close to
// median-unbiased; h is held in [1, R].
//
// Usage: make_critical_values [--threads T] [--schedule MAXN:R,...] [--max-size N]
//                             [--output FILE] [--note FILE]
// Without --max-size it writes the table (and, with --note, a description of the run); with it,
// only the sizes up to N are simulated and the comparison with the reference entries printed.
#include <sys/resource.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "generators/xoshiro256.h"
#include "stats/uniformity_panel.h"

namespace {

using zorvalin::kCriticalLevelCount;
using zorvalin::kCriticalLevels;
using zorvalin::kCriticalSizeCount;
using zorvalin::kCriticalSizes;
using zorvalin::kPanelStatisticCount;
using zorvalin::kPanelStatisticNames;

constexpr uint64_t kBaseSeed = 0x5A6F7276616C696Eull;  // "Zorvalin"
constexpr long kChunk = 10000;                         // replications per seeded chunk

// The bundled strong generator with uniforms on the open interval (0, 1).
class Xoshiro256StarStar : public zorvalin::generators::Xoshiro256StarStar {
 public:
  using zorvalin::generators::Xoshiro256StarStar::Xoshiro256StarStar;
  // (k + 1/2) / 2^53 for a 53-bit k.
  double open_uniform() { return (static_cast<double>(next() >> 11) + 0.5) * 0x1.0p-53; }
};

uint64_t chunk_seed(int n, long chunk) {
  return kBaseSeed + (static_cast<uint64_t>(n) << 32) + static_cast<uint64_t>(chunk);
}

// u[0..n-1] = the order statistics of n uniforms, as S_i / S_{n+1} for the partial sums S of
// n + 1 standard exponentials (the spacings of sorted uniforms are exchangeable exponentials
// scaled by their total); sums holds n + 1 scratch values.
void sorted_uniforms(Xoshiro256StarStar& g, int n, double* sums, double* u) {
  double s = 0.0;
  for (int i = 0; i <= n; ++i) {
    s += -std::log(g.open_uniform());
    sums[i] = s;
  }
  const double total = sums[n];
  for (int i = 0; i < n; ++i) u[i] = sums[i] / total;
}

struct Options {
  int threads = 2;
  // Replications per size: {largest size of the tier, replications}.
  std::vector<std::pair<int, long>> schedule = {
      {105, 10000000}, {1000, 4000000}, {3000, 2000000}, {13625, 1000000}};
  int max_size = 0;  // 0: all sizes, write the table
  std::string output = "data/critical_values.bin";
  std::string note;
  std::string command;
};

long replications_for(const Options& o, int n) {
  for (const auto& [max_n, reps] : o.schedule) {
    if (n <= max_n) return reps;
  }
  return o.schedule.back().second;
}

double seconds_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Hazen's quantile of sorted values at level p.
double hazen_quantile(const std::vector<double>& sorted, double p) {
  const double r = static_cast<double>(sorted.size());
  const double h = std::clamp(r * p + 0.5, 1.0, r);
  const std::size_t lo = static_cast<std::size_t>(std::floor(h));
  const double frac = h - static_cast<double>(lo);
  if (lo >= sorted.size()) return sorted.back();
  return sorted[lo - 1] + frac * (sorted[lo] - sorted[lo - 1]);
}

using SizeQuantiles = std::array<std::array<double, kCriticalLevelCount>, kPanelStatisticCount>;

// Simulates one sample size with `threads` workers and returns its quantiles.
SizeQuantiles simulate_size(int n, long reps, int threads, double elapsed_before) {
  const auto t0 = std::chrono::steady_clock::now();
  const zorvalin::PanelReference ref(n, threads);
  if (!ref.ok())
    throw std::runtime_error("order-statistic medians faulted for n = " + std::to_string(n));

  std::vector<std::vector<double>> values(kPanelStatisticCount, std::vector<double>(reps));
  const long chunks = (reps + kChunk - 1) / kChunk;
  std::atomic<long> next_chunk{0};
  std::atomic<long> done_chunks{0};
  std::atomic<long> bad_values{0};
  auto simulate = [&] {
    std::vector<double> sums(static_cast<std::size_t>(n) + 1);
    std::vector<double> u(static_cast<std::size_t>(n));
    for (long c = next_chunk++; c < chunks; c = next_chunk++) {
      Xoshiro256StarStar g(chunk_seed(n, c));
      const long end = std::min(reps, (c + 1) * kChunk);
      for (long r = c * kChunk; r < end; ++r) {
        sorted_uniforms(g, n, sums.data(), u.data());
        const zorvalin::PanelValues stat = zorvalin::panel_statistics(u.data(), ref);
        for (int s = 0; s < kPanelStatisticCount; ++s) {
          if (!std::isfinite(stat[s])) ++bad_values;
          values[s][r] = stat[s];
        }
      }
      ++done_chunks;
    }
  };
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t) pool.emplace_back(simulate);
  // Progress every 30 seconds for the long sizes.
  double next_report = 30.0;
  while (done_chunks.load() < chunks) {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    if (seconds_since(t0) >= next_report) {
      std::printf("    n = %d: %ld of %ld chunks, %.0f s (total %.0f s)\n", n, done_chunks.load(),
                  chunks, seconds_since(t0), elapsed_before + seconds_since(t0));
      std::fflush(stdout);
      next_report += 30.0;
    }
  }
  for (auto& t : pool) t.join();
  if (bad_values != 0)
    throw std::runtime_error("non-finite statistic for n = " + std::to_string(n));

  // Sort each statistic's values, the seven arrays shared among the workers.
  std::atomic<int> next_stat{0};
  auto sort_values = [&] {
    for (int s = next_stat++; s < kPanelStatisticCount; s = next_stat++) {
      std::sort(values[s].begin(), values[s].end());
    }
  };
  pool.clear();
  for (int t = 0; t < threads; ++t) pool.emplace_back(sort_values);
  for (auto& t : pool) t.join();

  SizeQuantiles q;
  for (int s = 0; s < kPanelStatisticCount; ++s) {
    for (int j = 0; j < kCriticalLevelCount; ++j)
      q[s][j] = hazen_quantile(values[s], kCriticalLevels[j]);
  }
  return q;
}

// Reference entries: statistic, then for N = 3, 105, 13625 the quantiles at P = 0.01, 0.5, 0.99.
struct Reference {
  int statistic;
  int size;
  double level;
  double value;
};

std::vector<Reference> reference_entries() {
  const int sizes[3] = {3, 105, 13625};
  const double levels[3] = {0.01, 0.5, 0.99};
  // [statistic][level][size]
  const double v[7][3][3] = {{{0.22594824, 0.041589865, 0.0037668316},
                              {0.4344843, 0.079228079, 0.0070780411},
                              {0.82900107, 0.15698778, 0.013933494}},
                             {{0.22079581, 0.2015399, 0.20155866},
                              {0.75619787, 0.77377572, 0.77433014},
                              {4.0177968, 3.8822882, 3.8781593}},
                             {{0.0085873928, 0.024404446, 0.024803054},
                              {0.14890159, 0.11968547, 0.11890974},
                              {0.98412858, 0.75305007, 0.74353987}},
                             {{0.033187537, 0.024952056, 0.024806522},
                              {0.12541729, 0.11905599, 0.11890543},
                              {0.63980004, 0.74077806, 0.74340332}},
                             {{3.3335648e-05, 0.028413211, 0.04282537},
                              {0.076923186, 0.051285696, 0.04512393},
                              {0.24624993, 0.081705073, 0.04748112}},
                             {{3.333396e-05, 0.0018881824, 1.5200854e-05},
                              {0.07692276, 0.0062372074, 4.8926715e-05},
                              {0.24624989, 0.024620796, 0.00019179366}},
                             {{0.75187989, 0.91825716, 0.99310317},
                              {0.85714357, 0.9615795, 0.99664876},
                              {0.99667763, 0.97961363, 0.9981838}}};
  std::vector<Reference> out;
  for (int s = 0; s < 7; ++s) {
    for (int l = 0; l < 3; ++l) {
      for (int k = 0; k < 3; ++k) out.push_back({s, sizes[k], levels[l], v[s][l][k]});
    }
  }
  return out;
}

int level_index(double p) {
  for (int j = 0; j < kCriticalLevelCount; ++j) {
    if (kCriticalLevels[j] == p) return j;
  }
  return -1;
}

int size_index(int n) {
  for (int k = 0; k < kCriticalSizeCount; ++k) {
    if (kCriticalSizes[k] == n) return k;
  }
  return -1;
}

// Compares the simulated quantiles with the reference entries; returns the lines of a table
// and the largest relative deviation.
std::string compare_with_reference(const std::vector<SizeQuantiles>& q,
                                   const std::vector<bool>& have, double& worst) {
  std::ostringstream out;
  out << "| Statistic | N | P | reference | this table | relative deviation |\n";
  out << "|---|---|---|---|---|---|\n";
  worst = 0.0;
  char line[200];
  for (const Reference& r : reference_entries()) {
    const int k = size_index(r.size);
    if (!have[k]) continue;
    const double ours = q[k][r.statistic][level_index(r.level)];
    const double dev = (ours - r.value) / r.value;
    worst = std::max(worst, std::fabs(dev));
    std::snprintf(line, sizeof line, "| %s | %d | %g | %.8g | %.8g | %+.3f %% |\n",
                  kPanelStatisticNames[r.statistic], r.size, r.level, r.value, ours, 100.0 * dev);
    out << line;
  }
  return out.str();
}

std::string schedule_text(const Options& o) {
  std::ostringstream out;
  int from = 3;
  for (const auto& [max_n, reps] : o.schedule) {
    out << "- N = " << from << " .. " << max_n << ": " << reps << " replications\n";
    from = max_n + 1;
  }
  return out.str();
}

void write_note(const Options& o, double seconds, double cpu_seconds, const std::string& comparison,
                double worst) {
  std::ofstream note(o.note, std::ios::trunc);
  char buf[160];
  note
      << "# critical_values.bin\n\n"
      << "Quantiles of the uniformity panel's seven statistics (KS, AD, SL, CM, SW, CC, AV) at 73\n"
      << "probability levels for 62 sample sizes, produced by tools/make_critical_values and\n"
      << "read by stats/uniformity_panel.cpp. Little-endian: \"ZCVT\", version 1, the grid\n"
      << "dimensions, the 73 levels, the 62 sizes, the 31682 values in [statistic][level][size]\n"
      << "order, then the CRC-32 of everything before it.\n\n"
      << "## Run\n\n"
      << "From the repository root, after building the tool:\n\n"
      << "    " << o.command << "\n\n";
  std::snprintf(buf, sizeof buf, "Wall time %.0f s (%.1f min), CPU time %.0f s, %d threads.\n\n",
                seconds, seconds / 60.0, cpu_seconds, o.threads);
  note << buf << "Replications per sample size:\n\n" << schedule_text(o) << "\n";
  std::snprintf(buf, sizeof buf, "0x%016llX", static_cast<unsigned long long>(kBaseSeed));
  note << "## Method\n\n"
       << "- Generator: xoshiro256**, one stream per chunk of " << kChunk << " replications,\n"
       << "  seeded with splitmix64 expansion of " << buf << " + (N << 32) + chunk. The table\n"
       << "  does not depend on the thread count.\n"
       << "- Sorted samples: S_i / S_(N+1) for the partial sums S of N + 1 standard exponentials\n"
       << "  -ln U, U = (k + 1/2) / 2^53 from the top 53 bits of an output: exactly (up to\n"
       << "  rounding) the order statistics of N uniforms, without sorting.\n"
       << "- Statistics: zorvalin::panel_statistics, the function the program itself uses.\n"
       << "- Quantile at level P from R sorted values: linear interpolation at position\n"
       << "  R P + 1/2 (Hazen), symmetric in the two tails.\n"
       << "- Far tails: the raw order statistics, neither smoothed nor extrapolated. An entry at\n"
       << "  level P (or 1 - P) rests on about R P simulated values beyond it, and its tail\n"
       << "  probability has a relative standard error of about 1 / sqrt(R P):\n\n";
  int from = 3;
  for (const auto& [max_n, reps] : o.schedule) {
    const double r = static_cast<double>(reps);
    std::snprintf(
        buf, sizeof buf,
        "  - N = %d .. %d: %.0f values beyond 1e-5 (%.0f %%), %.0f beyond 1e-4 (%.0f %%)\n", from,
        max_n, r * 1e-5, 100.0 / std::sqrt(r * 1e-5), r * 1e-4, 100.0 / std::sqrt(r * 1e-4));
    note << buf;
    from = max_n + 1;
  }
  note << "\n"
       << "## Check against reference entries\n\n";
  std::snprintf(buf, sizeof buf, "Largest relative deviation: %.3f %%.\n\n", 100.0 * worst);
  note << buf << comparison;
}

Options parse(int argc, char** argv) {
  Options o;
  errno = 0;
  const int niceness = getpriority(PRIO_PROCESS, 0);
  if (errno == 0 && niceness != 0) o.command = "nice -n " + std::to_string(niceness) + " ";
  o.command += argv[0];
  for (int i = 1; i < argc; ++i) o.command += std::string(" ") + argv[i];
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (i + 1 >= argc) throw std::invalid_argument("missing value after " + arg);
    const std::string value = argv[++i];
    if (arg == "--threads") {
      o.threads = std::max(1, std::atoi(value.c_str()));
    } else if (arg == "--max-size") {
      o.max_size = std::atoi(value.c_str());
    } else if (arg == "--output") {
      o.output = value;
    } else if (arg == "--note") {
      o.note = value;
    } else if (arg == "--schedule") {
      o.schedule.clear();
      std::istringstream in(value);
      std::string item;
      while (std::getline(in, item, ',')) {
        const auto colon = item.find(':');
        if (colon == std::string::npos) throw std::invalid_argument("schedule item " + item);
        o.schedule.emplace_back(std::stoi(item.substr(0, colon)),
                                std::stol(item.substr(colon + 1)));
      }
      if (o.schedule.empty()) throw std::invalid_argument("empty schedule");
    } else {
      throw std::invalid_argument("unknown option " + arg);
    }
  }
  return o;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    const Options o = parse(argc, argv);
    // The work of a size is about R (N + 40) (the 40 for the fixed cost of a replication and
    // the sorting); it drives the time estimates.
    const auto work_of = [&o](int n) {
      return static_cast<double>(replications_for(o, n)) * (n + 40);
    };
    double total_work = 0.0;
    for (const int n : kCriticalSizes) {
      if (o.max_size == 0 || n <= o.max_size) total_work += work_of(n);
    }
    std::vector<SizeQuantiles> q(kCriticalSizeCount);
    std::vector<bool> have(kCriticalSizeCount, false);
    const auto t0 = std::chrono::steady_clock::now();
    double work_done = 0.0;
    for (int k = 0; k < kCriticalSizeCount; ++k) {
      const int n = kCriticalSizes[k];
      if (o.max_size != 0 && n > o.max_size) continue;
      const long reps = replications_for(o, n);
      const auto ts = std::chrono::steady_clock::now();
      q[k] = simulate_size(n, reps, o.threads, seconds_since(t0));
      have[k] = true;
      work_done += work_of(n);
      const double elapsed = seconds_since(t0);
      std::printf(
          "n = %5d (%2d/%d): %ld replications in %.1f s; elapsed %.0f s, about %.0f s to go\n", n,
          k + 1, kCriticalSizeCount, reps, seconds_since(ts), elapsed,
          elapsed / work_done * (total_work - work_done));
      std::fflush(stdout);
    }
    const double seconds = seconds_since(t0);
    double worst = 0.0;
    const std::string comparison = compare_with_reference(q, have, worst);
    std::printf("\n%s\nLargest relative deviation from the reference entries: %.3f %%\n",
                comparison.c_str(), 100.0 * worst);
    if (o.max_size != 0) return 0;

    std::vector<double> values(zorvalin::kCriticalValueCount);
    for (int s = 0; s < kPanelStatisticCount; ++s) {
      for (int j = 0; j < kCriticalLevelCount; ++j) {
        for (int k = 0; k < kCriticalSizeCount; ++k)
          values[zorvalin::critical_value_index(s, j, k)] = q[k][s][j];
      }
    }
    zorvalin::write_critical_value_file(o.output, values);
    if (!o.note.empty()) {
      write_note(o, seconds, static_cast<double>(std::clock()) / CLOCKS_PER_SEC, comparison, worst);
    }
    std::printf("Wrote %s in %.0f s\n", o.output.c_str(), seconds);
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "make_critical_values: %s\n", e.what());
    return 1;
  }
}
