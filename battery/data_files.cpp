#include "battery/data_files.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/crc32.h"

namespace zorvalin {

bool binary_data_file_ok(const std::filesystem::path& path) {
  // Read in pieces with a running CRC: the tables are tens of megabytes.
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  unsigned char head[4];
  if (!in.read(reinterpret_cast<char*>(head), sizeof head)) return false;
  const uint32_t stored = head[0] | (uint32_t{head[1]} << 8) | (uint32_t{head[2]} << 16) |
                          (uint32_t{head[3]} << 24);
  std::vector<unsigned char> piece(std::size_t{1} << 20);
  uint32_t crc = 0;
  while (in) {
    in.read(reinterpret_cast<char*>(piece.data()), static_cast<std::streamsize>(piece.size()));
    crc = platform::crc32(std::span(piece).first(static_cast<std::size_t>(in.gcount())), crc);
  }
  return !in.bad() && stored != 0 && stored == crc;
}

std::optional<int> collision_limit_for(const std::filesystem::path& path, int sequences) {
  std::ifstream in(path);
  if (!in) return std::nullopt;
  std::optional<int> limit;
  std::string line;
  bool at_block_start = true;
  while (std::getline(in, line)) {
    if (line.size() > 1023) line.resize(1023);
    if (at_block_start) {
      char* end = nullptr;
      const long value = std::strtol(line.c_str(), &end, 10);
      if (end == line.c_str()) return std::nullopt;   // not a number: the file is unusable
      limit = static_cast<int>(value);
      if (sequences <= *limit) return limit;
      at_block_start = false;
    } else if (!line.empty() && line[0] == '#') {
      at_block_start = true;
    }
  }
  return limit;
}

}  // namespace zorvalin
