// Merging the p-value files of a run's shards: 9999 sequences of 2000 sub-tests in four files
// (about 0.7 GB of text), read into the p-value matrix and summarised, and the whole merge with
// its report and summary written. The files are made once, before the first measurement.
// Peak memory is reported as max_rss_mb: the matrix (160 MB) plus one file's values (40 MB, moved
// into the matrix) and one read buffer, not the text (BM_SummariseMatrix holds a second copy of the matrix; run BM_WholeMerge alone to see its own).
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <charconv>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "cli/merge_command.h"
#include "outputs/merge.h"
#include "outputs/shard_record.h"
#include "engine/summary.h"

namespace {

namespace fs = std::filesystem;
using namespace zorvalin;

constexpr int kSequences = 9999, kSubtests = 2000, kShards = 4;

fs::path bench_directory() { return fs::temp_directory_path() / "zorvalin-bench-merge"; }

// Four shard files as --shard I/4 of -N 9999 would write them, with uniform p-values.
const std::vector<std::string>& shard_files() {
  // The files go when the benchmark ends.
  static const struct Remover {
    ~Remover() {
      std::error_code ignored;
      fs::remove_all(bench_directory(), ignored);
    }
  } remover;
  static const std::vector<std::string> files = [] {
    fs::create_directories(bench_directory());
    outputs::RunRecord run;
    run.sequence_length = 1 << 20;
    run.source = "bench.bin";
    run.tests = {{2, "Serial", {{"smin", 2}}}};
    std::vector<std::string> labels;
    for (int x = 0; x < kSubtests; ++x) {
      std::string label("Sub ");
      label += std::to_string(x / 8);
      label += '_';
      label += std::to_string(x % 8);
      labels.push_back(label);
    }
    std::mt19937_64 random(7);
    std::vector<std::string> paths;
    const int part = kSequences / kShards;
    for (int shard = 0; shard < kShards; ++shard) {
      std::string name("s");
      name += std::to_string(shard);
      name += ".csv";
      std::string path = (bench_directory() / name).string();
      run.first = static_cast<uint64_t>(shard * part);
      run.requested = shard == kShards - 1 ? kSequences - shard * part : part;
      std::FILE* out = std::fopen(path.c_str(), "wb");
      std::string text(outputs::kFileLine);
      text += '\n';
      text += outputs::run_line(run);
      text += outputs::kColumnLine;
      text += '\n';
      char value[32];
      for (int s = 1; s <= run.requested; ++s) {
        std::string number = std::to_string(run.first + s);
        number += ',';
        for (const std::string& label : labels) {
          const double p = static_cast<double>(random() >> 11) * 0x1.0p-53;
          const auto end = std::to_chars(value, value + sizeof value, p).ptr;
          text += number;
          text += label;
          text += ',';
          text.append(value, end);
          text += '\n';
        }
        if (text.size() > (1u << 22)) {
          std::fwrite(text.data(), 1, text.size(), out);
          text.clear();
        }
      }
      outputs::EndRecord end;
      end.tested = run.requested;
      end.cpu_seconds[2] = 1.5;
      text += outputs::end_line(end);
      std::fwrite(text.data(), 1, text.size(), out);
      std::fclose(out);
      paths.push_back(path);
    }
    return paths;
  }();
  return files;
}

double max_rss_mb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

void BM_ReadShardsIntoMatrix(benchmark::State& state) {
  const auto& files = shard_files();
  for (auto _ : state) {
    outputs::MergeRead read = outputs::read_shards(files);
    if (!read.merged) state.SkipWithError(read.error.c_str());
    benchmark::DoNotOptimize(read);
  }
  state.counters["max_rss_mb"] = max_rss_mb();
}
BENCHMARK(BM_ReadShardsIntoMatrix)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_SummariseMatrix(benchmark::State& state) {
  outputs::MergeRead read = outputs::read_shards(shard_files());
  for (auto _ : state) {
    ResultTables tables;
    tables.reset();
    RunSummary summary(tables, PvalueFormat(4));
    summary.adopt_matrix(read.merged->matrix);
    summary.summarise_whole();
    benchmark::DoNotOptimize(tables);
  }
  state.counters["max_rss_mb"] = max_rss_mb();
}
BENCHMARK(BM_SummariseMatrix)->Unit(benchmark::kMillisecond)->Iterations(2);

// Everything --merge does: reading, summaries, the panel, the 160 MB report and the JSON summary.
void BM_WholeMerge(benchmark::State& state) {
  const auto& files = shard_files();
  cli::MergeRequest request{files, bench_directory() / "report.txt",
                            (bench_directory() / "summary.json").string(), /*html_path=*/"", 1e-4,
                            ZORVALIN_PROGRAM_DIR};
  for (auto _ : state) benchmark::DoNotOptimize(cli::merge_command(request));
  state.counters["max_rss_mb"] = max_rss_mb();
}
BENCHMARK(BM_WholeMerge)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
