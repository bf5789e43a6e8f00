// The standard CRC-32 (polynomial 0x04C11DB7 reflected, initial value and final complement all
// ones), which guards the binary data tables and the preferences file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace zorvalin::platform {

uint32_t crc32(std::span<const unsigned char> bytes, uint32_t previous = 0);

}  // namespace zorvalin::platform
