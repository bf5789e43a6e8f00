// Designs dft_ks_law.inc, the null law of the DFT test's Kolmogorov-Smirnov statistic (see
// data/dft_ks_law.md for the method, its checks and its figures).
//
// The DFT test compares the imaginary parts of one sequence's spectrum, scaled by sqrt(R C / 8),
// with N(0, 1). Each part is close to normal, but they are not a sample of independent values:
// for 0/1 input their sum of squares is nearly fixed by the number of ones (Parseval), so their
// empirical distribution wanders less than an independent sample's and Kolmogorov's law makes
// the p-values too large (0.4 % below 0.01 instead of 1 %). The tool measures the law of the
// test's own statistic lambda = (sqrt(M) + 0.12 + 0.11/sqrt(M)) D on simulated random matrices
// (R rows of C bits from xoshiro256**, a fixed seed per simulated sequence) with the test's own
// transform, scaling and KS distance, and writes its upper tail P(Lambda >= lambda) on a grid,
// as the C++ initialiser that battery/dft_ks_law.cpp includes.
//
// Usage: make_dft_ks_law OUTPUT [--columns C] [--rows R] [--count S] [--threads K] [--seed X]
//        make_dft_ks_law --sample OUTPUT ...   (the S sorted statistics, one per line, instead)
// Defaults: C = 65536, R = 1, S = 200000, K = 2, X = 1.
#include <fftw3.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "battery/fft_plans.h"
#include "generators/xoshiro256.h"
#include "stats/unsorted_normal_ks.h"
#include "stats/tail_functions.h"

namespace {

using zorvalin::FftwComplexes;
using zorvalin::FftwReals;
using zorvalin::FftwPlan;

struct Options {
  std::string output;
  bool sample = false;
  uint32_t columns = 65536;
  uint32_t rows = 1;
  std::size_t count = 200000;
  unsigned threads = 2;
  uint64_t seed = 1;
};

// The grid of the written tail: lambda from kFirst in steps of kStep while at least kLeastCount
// simulated statistics lie at or above it (the relative error of the last entry is then about
// 1/sqrt(kLeastCount), 10 %; beyond it the reader continues with the Kolmogorov tail's shape).
constexpr double kFirst = 0.30;
constexpr double kStep = 0.01;
constexpr std::size_t kLeastCount = 100;

// One worker's transform: its own arrays and plan (plans are made before the workers start,
// since the library's planner is not thread-safe).
struct Transform {
  FftwReals input;
  FftwComplexes output;
  FftwPlan plan;
  std::vector<double> parts;     // the imaginary parts and the statistic's scratch
  zorvalin::UnsortedNormalKs ks;   // the test's own statistic
};

Transform make_transform(uint32_t rows, uint32_t columns) {
  Transform t;
  const std::size_t outputs = std::size_t{rows} * (columns / 2 + 1);
  t.input = zorvalin::allocate_reals(std::size_t{rows} * columns);
  t.output = zorvalin::allocate_complexes(outputs);
  t.parts.resize(2 * outputs);
  t.plan.reset(fftw_plan_dft_r2c_2d(static_cast<int>(rows), static_cast<int>(columns),
                                    t.input.get(), t.output.get(), zorvalin::kPlanFlags));
  return t;
}

// The test's statistic for simulated sequence `index`.
double simulated_lambda(Transform& t, const Options& o, std::size_t index) {
  zorvalin::generators::Xoshiro256StarStar random(o.seed * 0x9E3779B97F4A7C15ull + index);
  const std::size_t bits = std::size_t{o.rows} * o.columns;
  double* input = t.input.get();
  for (std::size_t i = 0; i < bits; i += 64) {
    const uint64_t word = random.next();
    const std::size_t take = std::min<std::size_t>(64, bits - i);
    for (std::size_t b = 0; b < take; ++b) input[i + b] = static_cast<double>((word >> b) & 1u);
  }
  fftw_execute_dft_r2c(t.plan.get(), input, t.output.get());
  const std::size_t outputs = t.parts.size() / 2;
  double* parts = t.parts.data();
  for (std::size_t i = 0; i < outputs; ++i) parts[i] = t.output[i][1];
  return t.ks.lambda({parts, outputs}, std::sqrt(o.rows * 0.125 * o.columns),
                     {parts + outputs, outputs});
}

std::vector<double> simulate(const Options& o) {
  std::vector<Transform> transforms;
  for (unsigned k = 0; k < o.threads; ++k) transforms.push_back(make_transform(o.rows, o.columns));
  std::vector<double> lambdas(o.count);
  std::atomic<std::size_t> next{0};
  std::vector<std::thread> workers;
  for (unsigned k = 0; k < o.threads; ++k) {
    workers.emplace_back([&, k] {
      for (std::size_t i; (i = next.fetch_add(1)) < o.count;) {
        lambdas[i] = simulated_lambda(transforms[k], o, i);
        if (k == 0 && i % 10000 == 0) std::fprintf(stderr, "%zu of %zu\n", i, o.count);
      }
    });
  }
  for (std::thread& w : workers) w.join();
  std::sort(lambdas.begin(), lambdas.end());
  return lambdas;
}

bool parse(int argc, char** argv, Options& o) {
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const bool has_value = i + 1 < argc;
    if (a == "--sample") o.sample = true;
    else if (a == "--columns" && has_value) o.columns = static_cast<uint32_t>(std::atol(argv[++i]));
    else if (a == "--rows" && has_value) o.rows = static_cast<uint32_t>(std::atol(argv[++i]));
    else if (a == "--count" && has_value) o.count = static_cast<std::size_t>(std::atoll(argv[++i]));
    else if (a == "--threads" && has_value) o.threads = static_cast<unsigned>(std::atoi(argv[++i]));
    else if (a == "--seed" && has_value) o.seed = static_cast<uint64_t>(std::atoll(argv[++i]));
    else if (o.output.empty() && a[0] != '-') o.output = a;
    else return false;
  }
  return !o.output.empty() && o.columns >= 2 && o.rows >= 1 && o.count >= 1 && o.threads >= 1;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  if (!parse(argc, argv, o)) {
    std::fprintf(stderr,
                 "usage: make_dft_ks_law OUTPUT [--sample] [--columns C] [--rows R] [--count S]"
                 " [--threads K] [--seed X]\n");
    return 2;
  }
  const std::vector<double> lambdas = simulate(o);
  std::FILE* out = std::fopen(o.output.c_str(), "w");
  if (!out) {
    std::perror(o.output.c_str());
    return 1;
  }
  if (o.sample) {
    for (double l : lambdas) std::fprintf(out, "%.6f\n", l);
  } else {
    std::fprintf(out,
                 "// P(Lambda >= lambda) of the DFT test's KS statistic, measured by "
                 "tools/make_dft_ks_law:\n// %zu sequences of %u x %u bits, seed %llu. Do not "
                 "edit; see data/dft_ks_law.md.\nconstexpr TailPoint kDftKsTail[] = {\n",
                 o.count, o.rows, o.columns, static_cast<unsigned long long>(o.seed));
    for (int k = 0;; ++k) {
      const double lambda = kFirst + k * kStep;
      const auto at_or_above = static_cast<std::size_t>(
          lambdas.end() - std::lower_bound(lambdas.begin(), lambdas.end(), lambda));
      if (at_or_above < kLeastCount) break;
      std::fprintf(out, "    {%.2f, %.6e},\n", lambda, static_cast<double>(at_or_above) / o.count);
    }
    std::fprintf(out, "};\n");
  }
  return std::fclose(out) == 0 ? 0 : 1;
}
