// The text and colour of a p-value in the tables and the report.
#pragma once

#include <string>

#include "engine/result_tables.h"

namespace zorvalin {

class PvalueFormat {
 public:
  explicit PvalueFormat(int digits = 4);
  int digits() const { return digits_; }
  int width() const { return digits_ + 2; }   // a p-value column's width

  // d decimals at or above 10^(1-d); a right-aligned 0; " fail" for -1; " short" for -2;
  // otherwise scientific with max(d - 5, 0) decimals.
  std::string text(double x) const;
  // text(x) right-aligned in the column width and followed by two blanks ("%*s  "), appended
  // to `out`: the report's per-sequence cells, one per p-value of the run.
  void append_cell(std::string& out, double x) const;
  // "/" right-aligned in the column width: a value that cannot be computed.
  std::string slash() const;

 private:
  int digits_;
  double threshold_;
};

// Red below 0.001 (so the markers are red), orange below 0.01, blue otherwise.
CellColour pvalue_colour(double x);

// A cell of the statistical-tests table: "%.5f", "> 0.99999" for 1, "< 0.00001" for 0, "err"
// for -1; red below 0.001, orange below 0.01, the default colour otherwise.
TableCell stat_cell(double x);

}  // namespace zorvalin
