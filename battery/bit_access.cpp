#include "battery/bit_access.h"

#include <algorithm>

namespace zorvalin {

void transpose64(uint64_t* rows) {
  // Swap the off-diagonal 32 x 32 blocks, then within each block the 16 x 16 ones, and so on.
  uint64_t mask = 0x00000000FFFFFFFFull;
  for (unsigned j = 32; j != 0; j >>= 1, mask ^= mask << j) {
    for (unsigned k = 0; k < 64; k = ((k | j) + 1) & ~j) {
      const uint64_t t = ((rows[k] >> j) ^ rows[k | j]) & mask;
      rows[k] ^= t << j;
      rows[k | j] ^= t;
    }
  }
}

void transposed_lanes(const BitSpan& seq, uint64_t start, uint64_t stride, int lanes,
                      uint64_t* rows) {
  for (int k = 0; k < 64; ++k)
    rows[k] = k < lanes ? seq.lsb_window64(start + static_cast<uint64_t>(k) * stride) : 0;
  transpose64(rows);
}

uint64_t BitSpan::popcount(uint64_t begin, uint64_t end) const {
  if (begin >= end) return 0;
  const std::size_t first = static_cast<std::size_t>(begin >> 5);
  const std::size_t last = static_cast<std::size_t>((end - 1) >> 5);
  const uint32_t head_mask = ~uint32_t{0} << (begin & 31);
  const uint32_t tail_mask = ~uint32_t{0} >> (31 - ((end - 1) & 31));
  if (first == last) return popcount64(words_[first] & head_mask & tail_mask);

  uint64_t count = popcount64(words_[first] & head_mask) + popcount64(words_[last] & tail_mask);
  std::size_t w = first + 1;
  for (; w + 2 <= last; w += 2) count += popcount64(words_[w] | (uint64_t{words_[w + 1]} << 32));
  if (w < last) count += popcount64(words_[w]);
  return count;
}

template <typename Combine>
uint64_t BitSpan::count_at_distance(uint64_t d, Combine combine) const {
  // Bits at n and beyond are zero in both operands, so whole 64-bit lanes can be combined;
  // the partner window of the last positions reads zeros past the end.
  const std::size_t lanes = static_cast<std::size_t>((n_ + 63) / 64);
  uint64_t count = 0;
  for (std::size_t L = 0; L < lanes; ++L) {
    count += popcount64(combine(lane(L), lsb_window64(64 * uint64_t{L} + d)));
  }
  return count;
}

uint64_t BitSpan::count_and_at_distance(uint64_t d) const {
  return count_at_distance(d, [](uint64_t a, uint64_t b) { return a & b; });
}

uint64_t BitSpan::count_xor_at_distance(uint64_t d) const {
  const uint64_t with_tail = count_at_distance(d, [](uint64_t a, uint64_t b) { return a ^ b; });
  // Positions i >= n - d were compared with the zeros past the end; their ones are not pairs.
  return with_tail - popcount(d < n_ ? n_ - d : 0, n_);
}

void MsbFirstBits::assign(const BitSpan& seq, uint64_t wrap) {
  const uint64_t n = seq.size();
  size_ = n == 0 ? 0 : n + wrap;
  storage_.resize(words_needed(size_));
  words_ = storage_.data();

  const std::size_t used = seq.used_words();
  const uint32_t* src = seq.words();
  for (std::size_t w = 0; w < used; ++w) storage_[w] = reverse_bits32(src[w]);
  std::fill(storage_.begin() + static_cast<std::ptrdiff_t>(used), storage_.end(), 0u);

  // The cyclic continuation, up to 32 bits at a time. Each chunk is read from positions below
  // the one being written, which are final already (a chunk is never longer than n).
  for (uint64_t pos = n; pos < size_;) {
    const unsigned chunk = static_cast<unsigned>(std::min<uint64_t>({32, size_ - pos, n}));
    const uint32_t value = msb(pos - n, chunk);
    const uint64_t placed = (uint64_t{value} << (64 - chunk)) >> (pos & 31);
    const std::size_t w = static_cast<std::size_t>(pos >> 5);
    storage_[w] |= static_cast<uint32_t>(placed >> 32);
    storage_[w + 1] |= static_cast<uint32_t>(placed);
    pos += chunk;
  }
}

}  // namespace zorvalin
