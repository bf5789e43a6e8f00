// Row sorting of a result table, shared by the grids' column-label clicks and the automatic
// sorting after a run. Sorting moves whole rows of the engine's table (labels, texts and
// colours), so what the grid shows is always the table.
#pragma once

#include "engine/result_tables.h"

namespace zorvalin::gui {

// What a row is ordered by.
inline constexpr int kSortByRowLabel = -1;   // the row label read as a number
inline constexpr int kSortByName = 0;        // column 0's text, compared case-insensitively
                                             // any other column: its text read as a number

// Orders rows first_row .. last ascending by `key_column`; the rows above first_row stay.
// A quicksort around the middle row's key (equal keys may change places). A text that does
// not read as a number has the key 0.
void sort_table_rows(TextTable& table, int first_row, int key_column);

// The leading number of a cell text ("0.0123", "1e-05", "  0", "12"); 0 when there is none.
double numeric_key(const std::string& text);

}  // namespace zorvalin::gui
