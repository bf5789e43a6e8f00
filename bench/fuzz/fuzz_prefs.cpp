// libFuzzer harness: prefs.bin as the window reads it. The input is the file, read once as it
// is and once with its CRC made right, so that the fields behind the CRC are reached. Besides
// not crashing, the decoder keeps its promises: what it accepts has every value in its range,
// and encoding it again gives a file that decodes to the same preferences.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "bench/fuzz/fuzz_support.h"
#include "platform/crc32.h"
#include "settings/prefs_file.h"

namespace {

using namespace zorvalin;
using fuzz::require;

void check(const std::vector<unsigned char>& file) {
  const std::optional<Preferences> p = decode_preferences(file);
  if (!p) return;
  require(p->width >= kSmallestWindow && p->width <= kLargestScreen);
  require(p->height >= kSmallestWindow && p->height <= kLargestScreen);
  require(p->count >= 1 && p->count <= 9999 && p->unit <= 2 && p->threads >= 1 && p->threads <= 30);
  require(p->digits >= 3 && p->digits <= 7 && p->priority <= 1);
  for (const Preferences::Row& row : p->rows) require(row.slot <= kNoSlot);
  if (const auto again = encode_preferences(*p)) {
    const std::optional<Preferences> back = decode_preferences(*again);
    require(back && *back == *p);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  std::vector<unsigned char> file(data, data + size);
  check(file);
  if (file.size() >= 4) {
    const uint32_t crc = platform::crc32(std::span<const unsigned char>(file).subspan(4));
    for (int i = 0; i < 4; ++i) file[static_cast<std::size_t>(i)] = static_cast<unsigned char>(crc >> (8 * i));
    check(file);
  }
  return 0;
}
