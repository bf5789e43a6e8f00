// The thirty slots of the battery in registry order: a test's index in every per-test array
// (the battery table, enable flags, result lists, presets and the window's panels). No slot is
// written as a number anywhere else.
#pragma once

#include <array>

namespace zorvalin {

namespace slot {
enum Slot : int {
  dft,
  amls,
  serial,
  collision,
  notm,
  partition,
  blkgap,
  runs,
  cusum,
  shortblk,
  otm,
  autow,
  permutation,
  coupon,
  maurer,
  longblk,
  peak,
  rank,
  lico,
  blkgapdst,
  weight,
  oet,
  twobit,
  rw1d,
  rwdst,
  rw2d,
  aql,
  bday,
  gcd,
  sob,
};
}  // namespace slot

inline constexpr int kSlotCount = slot::sob + 1;

// The slots the window offers with an enable box and lists for the display order: all before
// AQL, which the window shows but starts unticked, and the three without a panel.
inline constexpr int kListedSlotCount = slot::aql;

// One flag per slot: the tests enabled for a run.
using SlotFlags = std::array<bool, kSlotCount>;

}  // namespace zorvalin
