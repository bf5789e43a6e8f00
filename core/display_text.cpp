/*
 * Turns outside text into something printable in one pass over its bytes.
 */
#include "core/display_text.h"

#include <cstdio>

namespace zorvalin {

std::string escaped_for_display(std::string_view text, std::size_t max_bytes, bool keep_line_breaks) {
  const bool cut = text.size() > max_bytes;
  if (cut) text = text.substr(0, max_bytes);
  std::string shown;
  shown.reserve(text.size() + 3);
  for (const char c : text) {
    // Where char is signed, bytes from 0x80 up would be negative and pass for control characters;
    // converted, UTF-8 text stays unescaped.
    const auto u = static_cast<unsigned char>(c);
    const bool control = u < 0x20 || u == 0x7F;
    if (!control || (keep_line_breaks && (c == '\n' || c == '\t'))) {
      shown += c;
      continue;
    }
    // Four characters and the terminator fit.
    char escape[8];
    std::snprintf(escape, sizeof escape, "\\x%02X", u);
    shown += escape;
  }
  if (cut) shown += "...";
  return shown;
}

}  // namespace zorvalin
