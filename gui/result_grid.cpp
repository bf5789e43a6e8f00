#include "gui/result_grid.h"

#include <wx/dc.h>

#include <algorithm>

namespace zorvalin::gui {
namespace {

wxFont grid_font(wxFontWeight weight) {
  return wxFont(8, wxFONTFAMILY_DEFAULT, wxFONTSTYLE_NORMAL, weight, false, "Verdana");
}

wxColour engine_colour(CellColour colour) {
  switch (colour) {
    case CellColour::red: return *wxRED;
    case CellColour::orange: return wxColour(255, 128, 0);
    case CellColour::blue: return *wxBLUE;
    case CellColour::none: break;
  }
  return wxNullColour;
}

// Draws a cell's text with one toolkit call. The stock renderer measures every text two or
// three times before drawing it (for overflow into the next cell and for its alignment), which
// makes a full grid take tens of milliseconds to draw; these cells never overflow, and only a
// right-aligned or centred text needs its width. The line height is measured once per font.
class TextCellRenderer : public wxGridCellStringRenderer {
 public:
  void Draw(wxGrid& grid, wxGridCellAttr& attr, wxDC& dc, const wxRect& cell, int row, int col,
            bool selected) override {
    wxGridCellRenderer::Draw(grid, attr, dc, cell, row, col, selected);   // the background
    const wxString text = grid.GetCellValue(row, col);
    if (text.empty()) return;
    SetTextColoursAndFont(grid, attr, dc, selected);
    wxRect inner = cell;
    inner.Deflate(1);
    int horizontal = wxALIGN_LEFT, vertical = wxALIGN_TOP;
    attr.GetAlignment(&horizontal, &vertical);
    if (text.find('\n') != wxString::npos) {   // the two-line notice: the grid's own layout
      grid.DrawTextRectangle(dc, text, inner, horizontal, vertical);
      return;
    }
    if (dc.GetFont() != measured_font_) {
      measured_font_ = dc.GetFont();
      line_height_ = dc.GetCharHeight();
    }
    int x = inner.x + 1;
    if (horizontal == wxALIGN_RIGHT || horizontal == wxALIGN_CENTRE) {
      const int width = dc.GetTextExtent(text).x;
      x = horizontal == wxALIGN_RIGHT ? inner.GetRight() - width : inner.x + (inner.width - width) / 2;
    }
    int y = inner.y;
    if (vertical == wxALIGN_CENTRE) y += (inner.height - line_height_) / 2;
    if (vertical == wxALIGN_BOTTOM) y = inner.GetBottom() + 1 - line_height_;
    wxDCClipper clip(dc, inner);
    dc.DrawText(text, x, y);
  }
  wxGridCellRenderer* Clone() const override { return new TextCellRenderer; }

 private:
  wxFont measured_font_;
  int line_height_ = 0;
};

// The table as wxGrid reads it. Out-of-range requests (the engine may have shrunk the table
// a moment before the grid is told) read as empty.
class TableAdapter : public wxGridTableBase {
 public:
  TableAdapter(TextTable& table, GridKind kind, const bool* big_failure)
      : table_(table), kind_(kind), big_failure_(big_failure) {}

  int GetNumberRows() override { return table_.rows(); }
  int GetNumberCols() override { return table_.columns(); }
  wxString GetValue(int row, int col) override {
    return inside(row, col) ? wxString::FromUTF8(table_.text(row, col)) : wxString();
  }
  void SetValue(int, int, const wxString&) override {}   // the grids are read-only
  wxString GetRowLabelValue(int row) override {
    return row >= 0 && row < table_.rows() ? wxString::FromUTF8(table_.row_label(row)) : wxString();
  }
  wxString GetColLabelValue(int col) override {
    return col >= 0 && col < table_.columns() ? wxString::FromUTF8(table_.column_label(col))
                                              : wxString();
  }
  bool CanHaveAttributes() override { return true; }

  // A fresh attribute per cell: the grid's defaults, then this kind's fixed appearance, then
  // the colour the engine gave the cell.
  wxGridCellAttr* GetAttr(int row, int col, wxGridCellAttr::wxAttrKind) override {
    auto* attr = new wxGridCellAttr;
    switch (kind_) {
      case GridKind::results: results_appearance(row, col, *attr); break;
      case GridKind::pearson: pearson_appearance(col, *attr); break;
      case GridKind::stat_tests: break;
    }
    if (inside(row, col)) {
      const wxColour colour = engine_colour(table_.cell(row, col).colour);
      if (colour.IsOk()) attr->SetTextColour(colour);
    }
    return attr;
  }

 private:
  bool inside(int row, int col) const {
    return row >= 0 && col >= 0 && row < table_.rows() && col < table_.columns();
  }

  void results_appearance(int row, int col, wxGridCellAttr& attr) const {
    if (col >= 1 && col <= 6) attr.SetTextColour(*wxBLUE);
    if (row <= 2 && col <= 4) attr.SetTextColour(wxColour("Brown"));
    if (col == 1) attr.SetAlignment(wxALIGN_RIGHT, wxALIGN_CENTRE);   // a number column
    if (col == 0 && big_failure_ && *big_failure_) {
      if (row == 0) {
        attr.SetSize(2, 1);
        attr.SetAlignment(wxALIGN_CENTRE, wxALIGN_CENTRE);
      } else if (row == 1) {
        attr.SetSize(-1, 0);   // covered by cell (0, 0)
      }
    }
  }

  static void pearson_appearance(int col, wxGridCellAttr& attr) {
    if (col == 1) attr.SetAlignment(wxALIGN_RIGHT, wxALIGN_CENTRE);
    if (col == 2) attr.SetAlignment(wxALIGN_CENTRE, wxALIGN_CENTRE);
    if (col >= 3) attr.SetAlignment(wxALIGN_RIGHT, wxALIGN_CENTRE);   // the bin counts
  }

  TextTable& table_;
  GridKind kind_;
  const bool* big_failure_;
};

}  // namespace

TextTableGrid::TextTableGrid(wxWindow* parent, const wxString& name)
    : wxGrid(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxWANTS_CHARS, name) {}

void TextTableGrid::show_table(TextTable& table, GridKind kind, const bool* big_failure) {
  table_ = &table;
  kind_ = kind;
  AssignTable(new TableAdapter(table, kind, big_failure));
  apply_appearance();
}

void TextTableGrid::apply_appearance() {
  SetDefaultRenderer(new TextCellRenderer);
  EnableEditing(false);
  EnableGridLines(true);
  EnableDragGridSize(false);
  SetMargins(0, 0);
  EnableDragColMove(false);
  EnableDragColSize(true);
  EnableDragRowSize(true);
  SetColLabelSize(30);
  SetRowLabelSize(80);
  SetColLabelAlignment(wxALIGN_CENTRE, wxALIGN_CENTRE);
  // Column labels drawn as the desktop draws table headers, with the sort arrow of the column
  // the rows are ordered by.
  SetUseNativeColLabels(true);
  SetLabelFont(grid_font(wxFONTWEIGHT_BOLD));
  SetDefaultCellFont(grid_font(wxFONTWEIGHT_NORMAL));
  // The grids are read-only: no cursor box marks a cell as if it could be edited.
  SetCellHighlightPenWidth(0);
  SetCellHighlightROPenWidth(0);
  // Texts are centred in the height of their row, which the user may make taller.
  switch (kind_) {
    case GridKind::results:
      SetRowLabelAlignment(wxALIGN_RIGHT, wxALIGN_CENTRE);
      SetColMinimalAcceptableWidth(0);
      SetRowMinimalAcceptableHeight(0);
      SetDefaultCellAlignment(wxALIGN_LEFT, wxALIGN_CENTRE);
      SetRowLabelSize(wxGRID_AUTOSIZE);
      SetColLabelSize(wxGRID_AUTOSIZE);
      break;
    case GridKind::pearson:
      SetRowLabelAlignment(wxALIGN_RIGHT, wxALIGN_CENTRE);
      SetDefaultCellAlignment(wxALIGN_LEFT, wxALIGN_CENTRE);
      break;
    case GridKind::stat_tests:
      SetRowLabelAlignment(wxALIGN_LEFT, wxALIGN_CENTRE);
      SetDefaultCellAlignment(wxALIGN_CENTRE, wxALIGN_CENTRE);
      break;
  }
}

TextTableGrid::Change TextTableGrid::sync(int row_height, int redrawn_columns) {
  Change change;
  const int rows = table_->rows(), columns = table_->columns();
  const int shown_rows = GetNumberRows(), shown_columns = GetNumberCols();
  if (redrawn_columns >= 0 && rows == shown_rows && columns >= shown_columns) {
    // Columns appended at most: the grid registers them (sizes, scroll range, column labels)
    // and only the columns that may have changed are drawn again.
    if (columns > shown_columns) {
      change.columns_added = columns - shown_columns;
      wxGridTableMessage message(GetTable(), wxGRIDTABLE_NOTIFY_COLS_APPENDED, change.columns_added);
      ProcessTableMessage(message);
    }
    ClearAttrCache();   // texts and colours may have changed under cached attributes
    if (rows > 0 && redrawn_columns > 0) RefreshBlock(0, 0, rows - 1, std::min(redrawn_columns, columns) - 1);
    if (rows > 0 && change.columns_added) RefreshBlock(0, shown_columns, rows - 1, columns - 1);
    return change;
  }
  BeginBatch();
  if (rows < shown_rows) {
    change.rows_removed = shown_rows - rows;
    wxGridTableMessage message(GetTable(), wxGRIDTABLE_NOTIFY_ROWS_DELETED, rows, change.rows_removed);
    ProcessTableMessage(message);
  } else if (rows > shown_rows) {
    change.rows_added = rows - shown_rows;
    wxGridTableMessage message(GetTable(), wxGRIDTABLE_NOTIFY_ROWS_APPENDED, change.rows_added);
    ProcessTableMessage(message);
    for (int row = shown_rows; row < rows; ++row) SetRowSize(row, row_height);
  }
  if (columns < shown_columns) {
    change.columns_removed = shown_columns - columns;
    wxGridTableMessage message(GetTable(), wxGRIDTABLE_NOTIFY_COLS_DELETED, columns,
                               change.columns_removed);
    ProcessTableMessage(message);
  } else if (columns > shown_columns) {
    change.columns_added = columns - shown_columns;
    wxGridTableMessage message(GetTable(), wxGRIDTABLE_NOTIFY_COLS_APPENDED, change.columns_added);
    ProcessTableMessage(message);
  }
  ClearAttrCache();
  EndBatch();
  ForceRefresh();
  return change;
}

void TextTableGrid::refresh_cells() {
  ClearAttrCache();
  ForceRefresh();
}

void TextTableGrid::set_all_row_heights(int height) {
  BeginBatch();
  for (int row = 0; row < GetNumberRows(); ++row) SetRowSize(row, height);
  EndBatch();
}

}  // namespace zorvalin::gui
