// Throughput of the bit-file reader on a 64 MiB file (served from the page cache after it is
// written): sequences of 1 Mbit, byte-aligned, and of 1 Mbit + 3 bits, which puts every
// sequence after the first at an odd bit offset of the stream.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include "sources/bit_file_reader.h"

namespace {

namespace fs = std::filesystem;

class NullSink : public zorvalin::MessageSink {
 public:
  void append(std::string_view) override {}
};

// The data file, written on first use and removed at exit.
class TempData {
 public:
  static constexpr std::size_t kBytes = std::size_t{64} << 20;

  TempData() {
    dir_ = fs::temp_directory_path() / ("zorvalin_bench_reader_" + std::to_string(::getpid()));
    fs::create_directories(dir_);
    std::vector<unsigned char> bytes(kBytes);
    uint64_t x = 0x9E3779B97F4A7C15ull;
    for (auto& b : bytes) {
      x ^= x << 13;
      x ^= x >> 7;
      x ^= x << 17;
      b = static_cast<unsigned char>(x);
    }
    std::ofstream(dir_ / "data.bin", std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(kBytes));
  }
  ~TempData() {
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }

  std::string pattern() const { return (dir_ / "data.bin").string(); }

 private:
  fs::path dir_;
};

const TempData& data() {
  static const TempData instance;
  return instance;
}

void BM_ReadSequence(benchmark::State& state) {
  const auto bits = static_cast<uint32_t>(state.range(0));
  NullSink log;
  zorvalin::BitFileReader reader(log);
  const auto files = zorvalin::list_input_files(data().pattern());
  if (!files) {
    state.SkipWithError("data file not found");
    return;
  }
  reader.reset(*files);
  zorvalin::CurrentSequence sequence;
  sequence.allocate(bits);

  uint64_t bits_read = 0;
  for (auto _ : state) {
    zorvalin::ReadResult r = reader.read_sequence(sequence, bits);
    if (r.outcome != zorvalin::ReadOutcome::complete) {
      state.PauseTiming();
      reader.reset(*files);
      state.ResumeTiming();
      r = reader.read_sequence(sequence, bits);
    }
    bits_read += r.bits;
    benchmark::DoNotOptimize(sequence.words());
  }
  state.SetBytesProcessed(static_cast<int64_t>(bits_read / 8));
}

BENCHMARK(BM_ReadSequence)->Arg(1 << 20)->Arg((1 << 20) + 3)->UseRealTime();

}  // namespace
