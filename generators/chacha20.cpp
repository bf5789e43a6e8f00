// A second strong bundled generator, independent of xoshiro256**: the ChaCha20 keystream for a
// fixed key and nonce, block by block from counter 0, each block's 16 words in order. The
// block counter is 32 bits, so the stream repeats after 2^36 words (256 GiB); the nonce's first
// word carries the counter's overflow, which extends the stream to 2^68 words.
#include <array>
#include <cstdint>

#include "generators/chacha20.h"
#include "generators/rnd_export.h"

namespace {

using zorvalin::generators::chacha20_block;

// A fixed, arbitrary key; the nonce's last two words are 0.
constexpr std::array<uint32_t, 8> kKey{0x766f725au, 0x6e696c61u, 0x20544d5fu, 0x43616843u,
                                       0x30326168u, 0x6c616320u, 0x69726269u, 0x002e2e72u};

uint64_t block_number = 0;   // the next block to compute
std::array<uint32_t, 16> block{};
int next_word = 16;          // index of the next word of `block`; 16: compute the next block

void compute_block() {
  const std::array<uint32_t, 3> nonce{static_cast<uint32_t>(block_number >> 32), 0, 0};
  block = chacha20_block(kKey, static_cast<uint32_t>(block_number), nonce);
  ++block_number;
  next_word = 0;
}

}  // namespace

ZORVALIN_RND_EXPORT uint32_t RND_GetUL() {
  if (next_word == 16) compute_block();
  return block[next_word++];
}

// A keystream is addressed by its counter: skipping costs one block at most.
ZORVALIN_RND_EXPORT void RND_Skip(uint64_t words) {
  const uint64_t left_in_block = static_cast<uint64_t>(16 - next_word);
  if (words < left_in_block) {
    next_word += static_cast<int>(words);
    return;
  }
  words -= left_in_block;
  block_number += words / 16;
  next_word = 16;
  const int within = static_cast<int>(words % 16);
  if (within > 0) {
    compute_block();
    next_word = within;
  }
}

ZORVALIN_RND_EXPORT const char* RND_GetName() { return "ChaCha20"; }

ZORVALIN_RND_EXPORT const char* RND_GetDesc() {
  return "ChaCha20 keystream (RFC 8439) for a fixed key, block counter from 0, 16 words per "
         "block in order. A strong source independent of xoshiro256**, for calibration.";
}

// No name of its own: the report goes to the default file.
ZORVALIN_RND_EXPORT const char* RND_GetOutFileName() { return nullptr; }
