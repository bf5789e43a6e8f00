// Writes the embedded default source: 20 sequences of 1 Mbit (2.5 MiB) from xoshiro256**
// with a fixed seed, expanded by splitmix64. Usage: make_default_source OUTPUT
#include <cstdint>
#include <cstdio>
#include <vector>

#include "generators/xoshiro256.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_default_source OUTPUT\n");
    return 2;
  }
  constexpr std::size_t kBytes = 20u * 1024u * 1024u / 8u;
  zorvalin::generators::Xoshiro256StarStar generator(0x5A6F7276616C696Eull);
  std::vector<unsigned char> bytes(kBytes);
  for (std::size_t i = 0; i < kBytes; i += 8) {
    uint64_t word = generator.next();
    for (int b = 0; b < 8; ++b) bytes[i + b] = static_cast<unsigned char>(word >> (8 * b));
  }
  std::FILE* out = std::fopen(argv[1], "wb");
  if (!out || std::fwrite(bytes.data(), 1, bytes.size(), out) != bytes.size() ||
      std::fclose(out) != 0) {
    std::perror(argv[1]);
    return 1;
  }
  return 0;
}
