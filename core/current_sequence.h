// The one buffer holding the sequence under test. Bit i (0 <= i < n) is bit (i mod 32) of word
// i / 32, least significant first. The buffer has n/32 + 2 words; every bit at position n and
// beyond is zero, so word-wise readers may run a word or two past the end.
#pragma once

#include <cstdint>
#include <vector>

namespace zorvalin {

class CurrentSequence {
 public:
  void allocate(uint32_t bits) {
    n_ = bits;
    words_.assign(static_cast<std::size_t>(bits / 32) + 2, 0u);
  }
  void release() {
    n_ = 0;
    words_ = {};
  }
  uint32_t bits() const { return n_; }
  // The sequence's number in the source, from 1 at its start (a shard's first sequence has the
  // number it has in the whole run); 0 outside a run.
  uint64_t number() const { return number_; }
  void set_number(uint64_t number) { number_ = number; }
  const uint32_t* words() const { return words_.data(); }
  uint32_t* words() { return words_.data(); }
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
  }

 private:
  std::vector<uint32_t> words_;
  uint32_t n_ = 0;
  uint64_t number_ = 0;
};

}  // namespace zorvalin
