/*
 * Turns p-values into fixed-width text and picks their colours. The threshold set in the
 * constructor separates plain decimals from the markers and the scientific form. append_cell
 * prints the usual range itself and leaves the rest to text(), so the two must agree character for
 * character.
 */
#include "engine/pvalue_format.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "engine/format.h"

namespace zorvalin {

// With 4 digits the threshold is 10^-3: 0.002 prints as 0.0020, while 0.00052 goes on to the
// scientific form as 5e-04.
PvalueFormat::PvalueFormat(int digits) : digits_(digits), threshold_(std::pow(10.0, 1 - digits)) {}

std::string PvalueFormat::text(double x) const {
  if (x >= threshold_) return strprintf("%.*f", digits_, x);
  if (x == 0) return strprintf("%*d", width(), 0);
  if (x == -1) return " fail";
  if (x == -2) return " short";
  return strprintf("%.*e", std::max(digits_ - 5, 0), x);
}

void PvalueFormat::append_cell(std::string& out, double x) const {
  char fixed[32];
  std::string_view cell;
  std::string other;
  // Below 1e9 the integer part has at most ten digits even after rounding, which leaves 21 of the
  // 32 bytes for decimals.
  if (x >= threshold_ && x < 1e9) {
    // to_chars with a precision rounds and prints exactly as printf's "%.*f" does.
    const auto end = std::to_chars(fixed, fixed + sizeof fixed, x, std::chars_format::fixed, digits_).ptr;
    cell = std::string_view(fixed, static_cast<std::size_t>(end - fixed));
  } else {
    other = text(x);
    cell = other;
  }
  if (cell.size() < static_cast<std::size_t>(width())) out.append(width() - cell.size(), ' ');
  out += cell;
  out += "  ";
}

std::string PvalueFormat::slash() const { return strprintf("%*c", width(), '/'); }

CellColour pvalue_colour(double x) {
  if (x < 0.001) return CellColour::red;
  if (x < 0.01) return CellColour::orange;
  return CellColour::blue;
}

TableCell stat_cell(double x) {
  std::string text;
  if (x == 1)
    text = "> 0.99999";
  else if (x == 0)
    text = "< 0.00001";
  else if (x == -1)
    text = "err";
  else
    text = strprintf("%.5f", x);
  const CellColour colour = x < 0.001 ? CellColour::red : x < 0.01 ? CellColour::orange : CellColour::none;
  return {text, colour};
}

}  // namespace zorvalin
