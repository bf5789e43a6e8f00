// A wxGrid that shows one of the engine's result tables. The grid holds no cell data of its
// own: texts, labels and colours are read from the TextTable on demand, so sorting the table
// or the engine filling it is what the user sees. Each grid kind adds its fixed appearance
// (column colours and alignments, the two-row "Big failure" notice).
#pragma once

#include <wx/grid.h>

#include "engine/result_tables.h"

namespace zorvalin::gui {

enum class GridKind { results, pearson, stat_tests };

class TextTableGrid : public wxGrid {
 public:
  TextTableGrid(wxWindow* parent, const wxString& name);

  // Shows `table`. For the results grid, `big_failure` tells when cell (0, 0) spans two rows.
  void show_table(TextTable& table, GridKind kind, const bool* big_failure = nullptr);
  TextTable& table() { return *table_; }
  GridKind kind() const { return kind_; }

  // What a sync changed.
  struct Change {
    int rows_added = 0, rows_removed = 0, columns_added = 0, columns_removed = 0;
    bool any() const { return rows_added || rows_removed || columns_added || columns_removed; }
  };
  // Brings the grid's rows and columns in line with the table (new rows get `row_height`) and
  // repaints it. With `redrawn_columns` given, when only columns were appended, only the first
  // `redrawn_columns` columns and the new ones are drawn again (the others have not changed).
  static constexpr int kAllColumns = -1;
  Change sync(int row_height, int redrawn_columns = kAllColumns);

  // Repaints every cell from the table (same shape, new texts or order).
  void refresh_cells();
  // Sets every row to `height`.
  void set_all_row_heights(int height);

 private:
  void apply_appearance();

  TextTable* table_ = nullptr;
  GridKind kind_ = GridKind::results;
};

}  // namespace zorvalin::gui
