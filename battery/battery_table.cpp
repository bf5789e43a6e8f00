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

// Own length rules of the tests whose RunTest may give no sub-test.
std::optional<uint64_t> bday_minimum(const RunConfig&, const std::filesystem::path&) {
  return BDAY::kBitsNeeded;
}
std::optional<uint64_t> gcd_minimum(const RunConfig&, const std::filesystem::path&) {
  return 32 * GCD::kWordsNeeded;
}
std::optional<uint64_t> sob_minimum(const RunConfig&, const std::filesystem::path&) {
  return SOB::kMinBits;
}

const std::array<BatteryEntry, kSlotCount> kBattery = {{
    {"DFT", "DFT", "DFT", "DFT", make<DFT>, "DFT",
     "periodic structure: peaks or dips in the spectrum of the bits, as a row or as a matrix", nullptr},
    {"AMLS", "AMLS", "AMLS", "AMLS", make<AMLS>, "AMLS",
     "bias and dependence that change how many bits an iterated von Neumann extractor gets", nullptr},
    {"Serial", "SERIAL", "Serial", "Serial", make<SERIAL>, "Serial",
     "uneven frequencies of overlapping m-bit patterns", nullptr},
    {"Collision", "COLLISION", "Collision", "Collision", make<COLLISION>, "Collision",
     "too many or too few repeats among s-bit numbers", &COLLISION::minimum_bits},
    {"Non overlapping template matching", "NOTM", "NOTM", "NOTM", make<NOTM>, "NOTM",
     "aperiodic m-bit templates that occur too often or too rarely", nullptr},
    {"Partition", "PARTITION", "Partition", "Partition", make<PARTITION>, "Partition",
     "too many or too few distinct values among groups of s-bit numbers (poker test)", nullptr},
    {"Blocks'n'gaps", "BLKGAP", "BlkGap", nullptr, make<BLKGAP>, "BlkGap",
     "runs of ones (blocks) or of zeros (gaps) of the wrong lengths", nullptr},
    {"Runs", "RUNS", "Runs", "Runs", make<RUNS>, "Runs up|Runs dn",
     "rising and falling runs of s-bit numbers of the wrong lengths: dependence between neighbours",
     nullptr},
    {"Cumulative sum", "CUSUM", "Cusum", nullptr, make<CUSUM>, "Cusum",
     "a walk of the bits (+1, -1) that strays too far: bias, also bias that drifts", nullptr},
    {"Short blocks", "SHORTBLK", "ShortBlk", "ShortBlk", make<SHORTBLK>, "Short blk",
     "uneven frequencies of numbers made of bits D apart: dependence at distance D", nullptr},
    {"Overlapping template matching", "OTM", "OTM", nullptr, make<OTM>, "OTM",
     "too many or too few runs of nine ones or nine zeros", nullptr},
    {"Windowed autocorrelation", "AUTOW", "AutoW", "AutoW", make<AUTOW>, "AutoW",
     "blocks of s bits that agree too often or too rarely with the block d blocks earlier", nullptr},
    {"Permutation", "PERM", "Permutation", "Permutation", make<PERM>, "Permutation",
     "orders of groups of numbers that are not equally likely", nullptr},
    {"Coupon collector", "COUPON", "Coupon", "Coupon", make<COUPON>, "Coupon",
     "waits to see every S-bit value that are too long or too short", nullptr},
    {"Maurer", "MAURER", "Maurer", "Maurer", make<MAURER>, "Maurer",
     "compressibility: less information per bit than random bits carry", nullptr},
    {"Long blocks", "LONGBLK", "LongBlk", "LongBlk", make<LONGBLK>, "Long blk",
     "a proportion of ones that varies from block to block", nullptr},
    {"Peak", "PEAK", "Peak", "Peak", make<PEAK>, "Peak",
     "a spectrum whose magnitudes are not distributed as white noise's", nullptr},
    {"Rank", "RANK", "Rank", "Rank", make<RANK>, "Rank",
     "linear dependence among the rows of binary matrices", nullptr},
    {"Linear complexity", "LINCPLX", "LiCo", "LiCo", make<LINCPLX>, "LCjmp|LClen",
     "blocks that short linear feedback shift registers generate: linear generators", nullptr},
    {"Block gap distance", "BLKGAPDIS", "BlkGapDst", "BlkGapDst", make<BLKGAPDIS>, "BGdst",
     "irregular distances between repeats of each S-bit value", nullptr},
    {"Weight", "WEIGHT", "Weight", "Weight", make<WEIGHT>, "Weight",
     "groups of blocks with too many or too few ones", nullptr},
    {"Overlapping entropy", "OET", "OET", "OET", make<OET>, "OET",
     "low approximate entropy: overlapping patterns over- or under-represented", nullptr},
    {"Serial two-bit", "TWOBIT", "TwoBit", nullptr, make<TWOBIT>, "Two-bit",
     "bias in single bits and in pairs of neighbouring bits", nullptr},
    {"Random walk 1-D", "RW1D", "RndWlk", "RndWlk", make<RW1D>,
     "RW_Sk|RW_sign|RW_stpup|RW_side|RW_zero|RW_Smax",
     "walks of the bits (+1, -1) whose level crossings, sign changes, zeros or maxima are off",
     nullptr},
    {"Random walk distance", "RWDST", "RWdst", nullptr, make<RWDST>, "RW_dst",
     "walks of the bits that end too near or too far from their start", nullptr},
    {"Random walk 2-D", "RW2D", "RW2D", "RW2D", make<RW2D>, "RW2D_fix|RW2D_rnd",
     "plane walks (a step per pair of bits) whose end points cluster or spread", nullptr},
    {"AQL", "AQL", "AQL", "AQL", make<AQL>, "AQL",
     "distinct S-bit values that turn up out of their expected order", nullptr},
    {"BDAY", "BDAY", nullptr, nullptr, make<BDAY>, "Bday",
     "birthday spacings of 32-bit words: lattice structure, as in linear congruential generators",
     &bday_minimum},
    {"GCD", "GCD", nullptr, nullptr, make<GCD>, "GCD stp|GCD dst",
     "greatest common divisors and Euclid's step counts of word pairs: arithmetic dependence",
     &gcd_minimum},
    {"SOB", "SOB", nullptr, nullptr, make<SOB>, "SOB",
     "26-bit overlapping words that never occur (monkey test): short periods and bias", &sob_minimum},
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

std::vector<std::string> label_stems(int slot) {
  std::vector<std::string> stems;
  const char* text = kBattery[slot].label_stems;
  if (!text) return stems;
  std::string_view rest(text);
  while (true) {
    const std::size_t bar = rest.find('|');
    stems.emplace_back(rest.substr(0, bar));
    if (bar == std::string_view::npos) return stems;
    rest.remove_prefix(bar + 1);
  }
}

SlotMatch match_slot(std::string_view name) {
  SlotMatch match;
  if (name.empty()) return match;
  if ((match.slot = find_slot(name)) >= 0) return match;
  // A label stem, or a whole label: a stem followed by its numbers ("BGdst 3", "Partition_2_2").
  std::size_t longest = 0;
  for (int slot = 0; slot < kSlotCount; ++slot)
    for (const std::string& stem : label_stems(slot)) {
      if (stem.size() > name.size() || !equal_nocase(name.substr(0, stem.size()), stem)) continue;
      const bool whole = stem.size() == name.size();
      const char next = whole ? '\0' : name[stem.size()];
      if ((whole || next == ' ' || next == '_' || std::isdigit(static_cast<unsigned char>(next))) &&
          stem.size() > longest) {
        longest = stem.size();
        match.slot = slot;
      }
    }
  if (match.slot >= 0) return match;
  // The beginning of a name of exactly one test.
  auto begins = [name](const char* full) {
    return full && std::string_view(full).size() >= name.size() &&
           equal_nocase(std::string_view(full).substr(0, name.size()), name);
  };
  std::vector<int> slots;
  for (int slot = 0; slot < kSlotCount; ++slot) {
    bool hit = begins(kBattery[slot].name) || begins(kBattery[slot].enable_key) || begins(kBattery[slot].class_name);
    for (const std::string& stem : label_stems(slot)) hit = hit || begins(stem.c_str());
    if (hit) slots.push_back(slot);
  }
  if (slots.size() == 1) {
    match.slot = slots.front();
  } else {
    for (const int slot : slots) match.candidates.emplace_back(kBattery[slot].name);
  }
  return match;
}

int find_slot(std::string_view key) {
  for (int slot = 0; slot < kSlotCount; ++slot) {
    const BatteryEntry& entry = kBattery[slot];
    if (equal_nocase(key, entry.name) || equal_nocase(key, entry.class_name) ||
        (entry.enable_key && equal_nocase(key, entry.enable_key)))
      return slot;
  }
  return -1;
}

}  // namespace zorvalin
