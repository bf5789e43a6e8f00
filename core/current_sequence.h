// The one buffer holding the sequence under test. Bit i (0 <= i < n) is bit (i mod 32) of word
// i / 32, least significant first. The buffer has n/32 + 2 words; every bit at position n and
// beyond is zero, so word-wise readers may run a word or two past the end.
//
// Beside it the buffer keeps the sequence bit-reversed word by word, for the tests that read
// numbers most significant bit first at every position: one copy made once per sequence by the
// first test that asks for it and read by all, instead of one copy per test (at 4 Gbit a copy is
// 512 MB).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

namespace zorvalin {

class CurrentSequence {
 public:
  CurrentSequence() = default;
  CurrentSequence(const CurrentSequence&) = delete;
  CurrentSequence& operator=(const CurrentSequence&) = delete;

  void allocate(uint32_t bits) {
    n_ = bits;
    words_.assign(static_cast<std::size_t>(bits / 32) + 2, 0u);
    changed();
  }
  void release() {
    n_ = 0;
    words_ = {};
    msb_first_ = {};
    changed();
  }
  uint32_t bits() const { return n_; }
  // The sequence's number in the source, from 1 at its start (a shard's first sequence has the
  // number it has in the whole run); 0 outside a run.
  uint64_t number() const { return number_; }
  void set_number(uint64_t number) { number_ = number; }
  const uint32_t* words() const { return words_.data(); }
  // The words to fill; the bit-reversed copy is made again when next asked for.
  uint32_t* words() {
    changed();
    return words_.data();
  }
  std::size_t word_count() const { return words_.size(); }

  // Zeroes every bit at position n and beyond, after a source has filled the leading words.
  void clear_tail() {
    const std::size_t full = n_ / 32;
    const unsigned rest = n_ % 32;
    std::size_t first_clear = full;
    if (rest != 0) {
      words_[full] &= (uint32_t{1} << rest) - 1u;
      first_clear = full + 1;
    }
    for (std::size_t w = first_clear; w < words_.size(); ++w) words_[w] = 0;
    changed();
  }

  // The sequence bit-reversed word by word: bit i is bit 31 - i mod 32 of word i / 32, and every
  // bit from n on is zero, in msb_first_word_count() = n/32 + 3 words (a 64-bit window at the
  // last position reads two words past it). Made by the first caller after the sequence
  // changed, on any thread (callers at the same time wait for it); the words it keeps are reused.
  const uint32_t* msb_first_words() const;
  std::size_t msb_first_word_count() const { return static_cast<std::size_t>(n_ / 32) + 3; }

 private:
  void changed() { msb_first_ready_.store(false, std::memory_order_relaxed); }

  std::vector<uint32_t> words_;
  mutable std::vector<uint32_t> msb_first_;
  mutable std::mutex msb_first_mutex_;
  mutable std::atomic<bool> msb_first_ready_{false};
  uint32_t n_ = 0;
  uint64_t number_ = 0;
};

}  // namespace zorvalin
