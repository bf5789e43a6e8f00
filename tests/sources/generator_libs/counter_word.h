// The words the counting test libraries return: call k (0-based, counted from loading) gives
// k with its upper 24 bits inverted, so the call number is plain to read back while every word
// has high bits set (which shows whether the bits past the sequence's end were cleared).
#pragma once

#include <cstdint>

namespace zorvalin::test_generators {

constexpr uint32_t counter_word(uint32_t call) { return call ^ 0xFFFFFF00u; }

}  // namespace zorvalin::test_generators
