// libFuzzer harness: the readers of the data tables beside the executables. The first byte of
// the input picks the table, the rest is its content (or, for the critical-value table, a change
// to the real one):
//   0  critical_values.bin: bytes 1..4 an offset, byte 5 how (bit 0: cut the file there instead
//      of overwriting from there; bit 1: set its CRC-32 right), the rest the bytes written
//   1  DAT_RndWlk.bin, read for the walk lengths K whose bits are set in byte 1 (K = 1..8)
//   2  DAT_collision_limits.txt, for N from bytes 1..2 (1..9999)
//   3  DAT_coupon.bin, through a Coupon collector test on one sequence of 64 kbit
//   4  DAT_partition.bin, through a Partition test set up and run on one sequence of 64 kbit
// The engine checks the binary tables' CRC before a run; the readers behind it must still turn a
// damaged table into a refusal, never into a crash, an overrun or a p-value outside [0, 1].
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "battery/collision.h"
#include "battery/number_tests.h"
#include "battery/random_walk_tests.h"
#include "battery/worker_tests.h"
#include "bench/fuzz/fuzz_support.h"
#include "core/current_sequence.h"
#include "core/message_sink.h"
#include "core/result_list.h"
#include "core/run_config.h"
#include "platform/auto_reset_event.h"
#include "platform/crc32.h"
#include "stats/tail_functions.h"
#include "stats/uniformity_panel.h"

namespace {

namespace fs = std::filesystem;
using namespace zorvalin;
using fuzz::require;

std::vector<unsigned char> file_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

uint32_t u32_at(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }

void critical_values(const uint8_t* data, std::size_t size) {
  static const std::vector<unsigned char> real = file_bytes(fs::path(ZORVALIN_DATA_DIR) / "critical_values.bin");
  if (size < 5) return;
  std::vector<unsigned char> table = real;
  const std::size_t at = u32_at(data) % (table.size() + 1);
  const uint8_t how = data[4];
  if (how & 1) {
    table.resize(at);
  } else {
    for (std::size_t i = 5; i < size && at + i - 5 < table.size(); ++i) table[at + i - 5] = data[i];
  }
  if ((how & 2) && table.size() >= 4) {
    const uint32_t crc = platform::crc32(std::span(table.data(), table.size() - 4));
    for (int b = 0; b < 4; ++b) table[table.size() - 4 + b] = static_cast<unsigned char>(crc >> (8 * b));
  }
  try {
    const CriticalValueTables tables = CriticalValueTables::parse(table, "fuzzed table");
    // What the panel does with a table: interpolate between sizes and judge a set of values.
    const double sample[] = {0.05, 0.2, 0.35, 0.5, 0.65, 0.8, 0.95};
    const PanelReference reference(7);
    for (const double p : uniformity_panel(tables, reference, sample, 7)) require(p == -1 || (p >= 0 && p <= 1));
    for (int s = 0; s < kPanelStatisticCount; ++s)
      for (const double n : {2.0, 7.5, 1e4, 1e7}) (void)tables.quantile(s, 0, n);
  } catch (const std::runtime_error&) {
  }
}

void random_walk_table(const uint8_t* data, std::size_t size) {
  if (size < 1) return;
  std::vector<int> wanted;
  for (int k = 1; k <= 8; ++k)
    if (data[0] >> (k - 1) & 1) wanted.push_back(k);
  std::istringstream in(std::string(reinterpret_cast<const char*>(data) + 1, size - 1));
  std::vector<RW2D::EndTable> tables;
  if (!RW2D::read_tables(in, wanted, tables)) return;
  require(tables.size() == wanted.size());
  for (const RW2D::EndTable& t : tables) {
    require(t.X + 1 == static_cast<int>(t.m.size()) && t.m.size() == t.offset.size());
    for (std::size_t a = 0; a < t.m.size(); ++a) require(t.offset[a] + static_cast<std::size_t>(t.m[a]) <= t.p.size());
  }
}

void collision_limits(const uint8_t* data, std::size_t size) {
  if (size < 2) return;
  const int sequences = 1 + (data[0] | data[1] << 8) % 9999;
  std::istringstream in(std::string(reinterpret_cast<const char*>(data) + 2, size - 2));
  const std::optional<CollisionLimits> limits = read_collision_limits(in, sequences);
  if (!limits) return;
  require(limits->largest_count >= sequences);
  for (int s = 1; s <= 31; ++s)
    if (limits->has(s)) require(limits->min_balls[s] >= 1 && limits->max_balls[s] >= limits->min_balls[s]);
}

class Discard : public MessageSink {
 public:
  void append(std::string_view) override {}
};

// One test object on one sequence of pseudo-random bits, with the table beside it, as the
// driver would run it.
class TestBench {
 public:
  static constexpr uint32_t kBits = 1 << 16;

  TestBench() {
    char pattern[] = "/tmp/zorvalin-fuzz-XXXXXX";
    require(mkdtemp(pattern) != nullptr);
    dir_ = pattern;
    log_factorials_.ensure(40);
    config_.seq_length = kBits;
    config_.seq_count = 1;
    config_.coupon = {2, 16, 1};
    config_.partition = {2, 13, 1, 0};
    sequence_.allocate(kBits);
    uint64_t x = 42;
    uint32_t* words = sequence_.words();
    for (uint32_t w = 0; w < kBits / 32; ++w) {
      x = x * 6364136223846793005u + 1442695040888963407u;
      words[w] = static_cast<uint32_t>(x >> 32);
    }
  }
  ~TestBench() { fs::remove_all(dir_); }

  template <class Test>
  void run(const char* table_name, const uint8_t* data, std::size_t size) {
    std::ofstream(dir_ / table_name, std::ios::binary).write(reinterpret_cast<const char*>(data),
                                                              static_cast<std::streamsize>(size));
    Test test(TestEnvironment{config_, sequence_, log_factorials_, log_, dir_});
    if (test.status != 0) return;
    test.attach(0, results_, start_, done_);
    results_.clear();
    test.RunTest();
    for (const double p : results_.pvalues) require((p >= 0 && p <= 1) || p == kFailMarker || p == kShortMarker);
  }

 private:
  fs::path dir_;
  RunConfig config_;
  CurrentSequence sequence_;
  LogFactorials log_factorials_;
  Discard log_;
  ResultList results_;
  platform::AutoResetEvent start_, done_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  static TestBench bench;
  switch (data[0] % 5) {
    case 0: critical_values(data + 1, size - 1); break;
    case 1: random_walk_table(data + 1, size - 1); break;
    case 2: collision_limits(data + 1, size - 1); break;
    case 3: bench.run<COUPON>(COUPON::kTableName, data + 1, size - 1); break;
    case 4: bench.run<PARTITION>(PARTITION::kTableName, data + 1, size - 1); break;
  }
  return 0;
}
