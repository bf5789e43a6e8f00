#include "battery/battery_table.h"

#include <cctype>

#include "battery/block_tests.h"
#include "battery/entropy_tests.h"
#include "battery/pattern_tests.h"
#include "battery/runs_tests.h"
#include "battery/structure_tests.h"
#include "battery/template_tests.h"
#include "battery/fourier_tests.h"
#include "battery/number_tests.h"
#include "battery/worker_tests.h"
#include "battery/random_walk_tests.h"
#include "battery/collision.h"

namespace zorvalin {
namespace {

template <typename Test>
std::unique_ptr<TESTthd> make(const TestEnvironment& env) {
  return std::make_unique<Test>(env);
}

// Short class names in slot order, accepted wherever a test is named by the user.
constexpr const char* kClassNames[kSlotCount] = {
    "DFT",  "AMLS",     "SERIAL", "COLLISION", "NOTM", "PARTITION", "BLKGAP", "RUNS",
    "CUSUM", "SHORTBLK", "OTM",   "AUTOW",     "PERM", "COUPON",    "MAURER", "LONGBLK",
    "PEAK", "RANK",     "LINCPLX", "BLKGAPDIS", "WEIGHT", "OET",    "TWOBIT", "RW1D",
    "RWDST", "RW2D",    "AQL",    "BDAY",      "GCD",  "SOB"};

const std::array<BatteryEntry, kSlotCount> kBattery = {{
    {"DFT", "DFT", "DFT", make<DFT>},
    {"AMLS", "AMLS", "AMLS", make<AMLS>},
    {"Serial", "Serial", "Serial", make<SERIAL>},
    {"Collision", "Collision", "Collision", make<COLLISION>},
    {"Non overlapping template matching", "NOTM", "NOTM", make<NOTM>},
    {"Partition", "Partition", "Partition", make<PARTITION>},
    {"Blocks'n'gaps", "BlkGap", nullptr, make<BLKGAP>},
    {"Runs", "Runs", "Runs", make<RUNS>},
    {"Cumulative sum", "Cusum", nullptr, make<CUSUM>},
    {"Short blocks", "ShortBlk", "ShortBlk", make<SHORTBLK>},
    {"Overlapping template matching", "OTM", nullptr, make<OTM>},
    {"Windowed autocorrelation", "AutoW", "AutoW", make<AUTOW>},
    {"Permutation", "Permutation", "Permutation", make<PERM>},
    {"Coupon collector", "Coupon", "Coupon", make<COUPON>},
    {"Maurer", "Maurer", "Maurer", make<MAURER>},
    {"Long blocks", "LongBlk", "LongBlk", make<LONGBLK>},
    {"Peak", "Peak", "Peak", make<PEAK>},
    {"Rank", "Rank", "Rank", make<RANK>},
    {"Linear complexity", "LiCo", "LiCo", make<LINCPLX>},
    {"Block gap distance", "BlkGapDst", "BlkGapDst", make<BLKGAPDIS>},
    {"Weight", "Weight", "Weight", make<WEIGHT>},
    {"Overlapping entropy", "OET", "OET", make<OET>},
    {"Serial two-bit", "TwoBit", nullptr, make<TWOBIT>},
    {"Random walk 1-D", "RndWlk", "RndWlk", make<RW1D>},
    {"Random walk distance", "RWdst", nullptr, make<RWDST>},
    {"Random walk 2-D", "RW2D", "RW2D", make<RW2D>},
    {"AQL", "AQL", "AQL", make<AQL>},
    {"BDAY", nullptr, nullptr, make<BDAY>},
    {"GCD", nullptr, nullptr, make<GCD>},
    {"SOB", nullptr, nullptr, make<SOB>},
}};

bool equal_nocase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

}  // namespace

const std::array<BatteryEntry, kSlotCount>& battery_table() { return kBattery; }

int find_slot(std::string_view key) {
  for (int slot = 0; slot < kSlotCount; ++slot) {
    const BatteryEntry& entry = kBattery[slot];
    if (equal_nocase(key, entry.name) || equal_nocase(key, kClassNames[slot]) ||
        (entry.enable_key && equal_nocase(key, entry.enable_key)))
      return slot;
  }
  return -1;
}

}  // namespace zorvalin
