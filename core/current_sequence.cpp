/*
 * Makes the bit-reversed copy on first demand and serves later callers without the lock.
 */
#include "core/current_sequence.h"

#include <algorithm>

#include "core/bit_reverse.h"

namespace zorvalin {

const uint32_t* CurrentSequence::msb_first_words() const {
  if (msb_first_ready_.load(std::memory_order_acquire)) return msb_first_.data();
  std::lock_guard lock(msb_first_mutex_);
  // Another thread may have made the copy during the wait.
  if (!msb_first_ready_.load(std::memory_order_relaxed)) {
    msb_first_.resize(msb_first_word_count());
    const std::size_t used = static_cast<std::size_t>((uint64_t{n_} + 31) / 32);
    std::transform(words_.begin(), words_.begin() + static_cast<std::ptrdiff_t>(used), msb_first_.begin(),
                   reverse_bits32);
    // A reused buffer may hold old bits here: n = 33 clears words 2 and 3.
    std::fill(msb_first_.begin() + static_cast<std::ptrdiff_t>(used), msb_first_.end(), 0u);
    msb_first_ready_.store(true, std::memory_order_release);
  }
  return msb_first_.data();
}

}  // namespace zorvalin
