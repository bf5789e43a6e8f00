// Text from outside the program (a generator library's name, a file name, a preset's name) as
// it may be shown on a terminal or written into the report: cut at a sane length, with control
// characters escaped so that it cannot move the cursor, clear the screen or forge lines.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace zorvalin {

inline constexpr std::size_t kMaxDisplayTextBytes = 4096;

// `text` with every control character (below 0x20, and 0x7F) written as \xNN, cut after
// `max_bytes` bytes of the original with "..." appended. With `keep_line_breaks`, line feeds
// and tabs stay as they are (a multi-line description).
std::string escaped_for_display(std::string_view text, std::size_t max_bytes = kMaxDisplayTextBytes,
                                bool keep_line_breaks = false);

}  // namespace zorvalin
