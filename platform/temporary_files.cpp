/*
 * Keeps a fixed table of paths whose slots go from kFree through kFilling to kNoted and back, so
 * that the removal, run from a signal handler, skips a slot that is still being filled.
 */
#include "platform/temporary_files.h"

#include <unistd.h>

#include <atomic>
#include <cstring>

namespace zorvalin::platform {
namespace {

constexpr int kSlots = 16;
constexpr int kPathBytes = 4096;
enum : int { kFree = 0, kFilling = 1, kNoted = 2 };

struct Slot {
  std::atomic<int> state{kFree};
  char path[kPathBytes];
};
Slot slots[kSlots];

static_assert(std::atomic<int>::is_always_lock_free, "the signal handler reads these atomics");

}  // namespace

int note_temporary_file(const char* path) {
  const std::size_t length = std::strlen(path);
  if (length >= kPathBytes) return -1;
  for (int i = 0; i < kSlots; ++i) {
    int expected = kFree;
    if (!slots[i].state.compare_exchange_strong(expected, kFilling)) continue;
    std::memcpy(slots[i].path, path, length + 1);
    // Stored only after the copy with its terminating NUL: a handler that interrupts the memcpy
    // sees kFilling and leaves the half-written path alone.
    slots[i].state.store(kNoted);
    return i;
  }
  return -1;
}

void forget_temporary_file(int ticket) {
  if (ticket >= 0 && ticket < kSlots) slots[ticket].state.store(kFree);
}

void remove_temporary_files_now() {
  for (Slot& slot : slots)
    if (slot.state.load() == kNoted) ::unlink(slot.path);
}

}  // namespace zorvalin::platform
