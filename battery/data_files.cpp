#include "battery/data_files.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/crc32.h"
#include "platform/whole_file.h"

namespace zorvalin {

bool is_regular_file_to_read(const std::filesystem::path& path) {
  const int fd = open_regular_for_reading(path);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

bool binary_data_file_ok(const std::filesystem::path& path) {
  // Read in pieces with a running CRC: the tables are tens of megabytes. A FIFO or a device in
  // a table's place is no table.
  if (!is_regular_file_to_read(path)) return false;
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
  if (!is_regular_file_to_read(path)) return std::nullopt;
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
