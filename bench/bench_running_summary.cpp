// The running summary of a long run: N = 9999 sequences of the default battery's 372 sub-tests
// at 64 kbit. BM_OneUpdate times one update of the running figures after N sequences (what a
// summary after every sequence cost at the end of the run); BM_PacedRun replays a whole run with
// the driver's pace on a clock that advances by the battery's measured time per sequence (13 ms
// at 64 kbit on this machine, the argument in microseconds) plus the real time of each update,
// and reports the summary's share of the run: summary_share, which must stay near 0.1 or below.
#include <benchmark/benchmark.h>

#include <chrono>
#include <random>
#include <string>
#include <vector>

#include "engine/summary.h"
#include "engine/summary_pace.h"

namespace {

using namespace zorvalin;

constexpr int kSubtests = 372;

std::vector<std::string> labels() {
  std::vector<std::string> out;
  for (int x = 0; x < kSubtests; ++x) out.push_back("Sub " + std::to_string(x));
  return out;
}

double seconds_now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void BM_OneUpdate(benchmark::State& state) {
  const int sequences = static_cast<int>(state.range(0));
  const std::vector<std::string> names = labels();
  ResultTables tables;
  tables.reset();
  RunSummary summary(tables, PvalueFormat(4));
  std::mt19937_64 random(3);
  std::uniform_real_distribution<double> uniform;
  std::vector<double> values(kSubtests);
  for (int s = 1; s <= sequences; ++s) {
    for (double& v : values) v = uniform(random);
    summary.collect_sequence(s, names, values);
  }
  for (auto _ : state) summary.summarise_so_far();
}
BENCHMARK(BM_OneUpdate)->Arg(1000)->Arg(9999)->Unit(benchmark::kMillisecond);

void BM_PacedRun(benchmark::State& state) {
  const double per_sequence = static_cast<double>(state.range(0)) * 1e-6;
  const std::vector<std::string> names = labels();
  std::mt19937_64 random(5);
  std::uniform_real_distribution<double> uniform;
  std::vector<double> values(kSubtests);
  double share = 0, updates = 0;
  for (auto _ : state) {
    ResultTables tables;
    tables.reset();
    RunSummary summary(tables, PvalueFormat(4));
    SummaryPace pace(0.25);
    double clock = 0, summarising = 0;
    int count = 0;
    for (int s = 1; s <= 9999; ++s) {
      clock += per_sequence;   // the tests of sequence s
      for (double& v : values) v = uniform(random);
      summary.collect_sequence(s, names, values);
      if (!pace.due(clock)) continue;
      const double started = seconds_now();
      summary.summarise_so_far();
      const double took = seconds_now() - started;
      pace.updated(clock, clock + took);
      clock += took;
      summarising += took;
      ++count;
    }
    share = summarising / clock;
    updates = count;
  }
  state.counters["summary_share"] = share;
  state.counters["updates"] = updates;
}
BENCHMARK(BM_PacedRun)->Arg(13000)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace
