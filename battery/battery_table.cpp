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

bool equal_nocase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

}  // namespace

const std::array<TestDescriptor, kSlotCount>& battery_table() {
  // Copied once from the descriptors, which are constant-initialised in their own files.
  static const std::array<TestDescriptor, kSlotCount> table = {
      kDftTest,          kAmlsTest,           kSerialTest,
      kCollisionTest,    kNotmTest,           kPartitionTest,
      kBlocksGapsTest,   kRunsTest,           kCusumTest,
      kShortBlocksTest,  kOtmTest,            kAutoWTest,
      kPermutationTest,  kCouponTest,         kMaurerTest,
      kLongBlocksTest,   kPeakTest,           kRankTest,
      kLinearComplexityTest, kBlockGapDistanceTest, kWeightTest,
      kOverlappingEntropyTest, kTwoBitTest,   kRandomWalk1dTest,
      kRandomWalkDistanceTest, kRandomWalk2dTest, kAqlTest,
      kBirthdayTest,     kGcdTest,            kSobTest};
  return table;
}

std::vector<std::string> label_stems(int slot) {
  std::vector<std::string> stems;
  const char* text = battery_table()[slot].label_stems;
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
    bool hit = begins(battery_table()[slot].name) || begins(battery_table()[slot].enable_key) || begins(battery_table()[slot].class_name);
    for (const std::string& stem : label_stems(slot)) hit = hit || begins(stem.c_str());
    if (hit) slots.push_back(slot);
  }
  if (slots.size() == 1) {
    match.slot = slots.front();
  } else {
    for (const int slot : slots) match.candidates.emplace_back(battery_table()[slot].name);
  }
  return match;
}

int find_slot(std::string_view key) {
  for (int slot = 0; slot < kSlotCount; ++slot) {
    const TestDescriptor& entry = battery_table()[slot];
    if (equal_nocase(key, entry.name) || equal_nocase(key, entry.class_name) ||
        (entry.enable_key && equal_nocase(key, entry.enable_key)))
      return slot;
  }
  return -1;
}

}  // namespace zorvalin
