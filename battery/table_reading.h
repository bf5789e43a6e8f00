// Reading the binary data tables: a file closed with its owner, and little-endian values read
// one at a time.
#pragma once

#include <cstdio>
#include <cstring>

namespace zorvalin {

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

// False at the end of the file.
template <typename T>
bool read_value(std::FILE* f, T& value) {
  unsigned char bytes[sizeof(T)];
  if (std::fread(bytes, 1, sizeof bytes, f) != sizeof bytes) return false;
  std::memcpy(&value, bytes, sizeof bytes);   // the tables are little-endian, as the hosts are
  return true;
}

}  // namespace zorvalin
