// What the binary table tools share: the table's bytes built in memory after a four-byte
// place for the CRC-32 of everything that follows, then written in one go.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <span>
#include <vector>

#include "platform/crc32.h"

namespace zorvalin::tools {

// An empty table: only the place for the CRC.
inline std::vector<unsigned char> new_table_bytes() { return std::vector<unsigned char>(4, 0); }

inline void put_bytes(std::vector<unsigned char>& out, const void* data, std::size_t size) {
  const auto* bytes = static_cast<const unsigned char*>(data);
  out.insert(out.end(), bytes, bytes + size);   // the build hosts are little-endian
}

// Puts the CRC in front, writes the table to `path` and says so with its size, CRC and the time
// since `started`; the tool's exit status (1 when the file cannot be written).
inline int finish_table(const char* path, std::vector<unsigned char>& out,
                        std::chrono::steady_clock::time_point started) {
  const uint32_t crc = platform::crc32(std::span(out).subspan(4));
  std::memcpy(out.data(), &crc, 4);
  std::FILE* f = std::fopen(path, "wb");
  if (!f || std::fwrite(out.data(), 1, out.size(), f) != out.size() || std::fclose(f) != 0) {
    std::fprintf(stderr, "cannot write %s\n", path);
    return 1;
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  std::printf("wrote %s: %zu bytes, CRC-32 %08X, %.1f s\n", path, out.size(), crc, seconds);
  return 0;
}

}  // namespace zorvalin::tools
