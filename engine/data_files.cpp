/*
 * Checks a binary table against its leading checksum, and reads from a text table the limit that
 * covers a run's sequence count.
 */
#include "engine/data_files.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/crc32.h"

namespace zorvalin {

bool binary_data_file_ok(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  const std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)),
                                         std::istreambuf_iterator<char>());
  if (bytes.size() < 4) return false;
  const uint32_t stored = bytes[0] | (uint32_t{bytes[1]} << 8) | (uint32_t{bytes[2]} << 16) |
                          (uint32_t{bytes[3]} << 24);
  // The CRC covers only the bytes after the first four; a stored 0 is refused even if it matches.
  return stored != 0 && stored == platform::crc32(std::span(bytes).subspan(4));
}

// Blocks open with a limit and end at a '#' line. With limits 100 and 1000, both 500 and 5000
// sequences give 1000: the last limit serves when none is large enough.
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
