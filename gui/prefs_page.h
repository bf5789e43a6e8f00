// The "Prefs" page: run settings (priority, concurrent threads, p-value digits), the
// automatic sorting of the tables after a run, the tables' row height, and the "Disable and
// hide / Display order" list, whose ticked rows take tests out of use and whose row order is
// the order of the tests in the tables.
#pragma once

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/checklst.h>
#include <wx/panel.h>
#include <wx/radiobox.h>
#include <wx/radiobut.h>
#include <wx/spinctrl.h>

#include <array>

#include "settings/settings.h"
#include "settings/settings_conversion.h"

namespace zorvalin::gui {

// The "Auto sort p-values" choices.
struct AutoSort {
  bool table = false;
  int table_column = 2;   // the results column of the selected radio button
  bool pearson = false;
};

class PrefsPage : public wxPanel {
 public:
  explicit PrefsPage(wxWindow* parent);

  wxRadioBox* priority = nullptr;
  wxSpinCtrl* threads = nullptr;
  wxSpinCtrl* pvalue_digits = nullptr;
  wxCheckBox* sort_table = nullptr;
  // "KS", "pv min", "AD", "pv max", "Binomial", one group.
  std::array<wxRadioButton*, 5> sort_by{};
  wxCheckBox* sort_pearson = nullptr;
  wxSpinCtrl* row_height = nullptr;
  wxCheckListBox* display_order = nullptr;
  wxButton* move_up = nullptr;
  wxButton* move_down = nullptr;
  wxButton* sort_list = nullptr;

  // Priority, threads and digits.
  void read_run_settings(RunSettings& run) const;
  AutoSort auto_sort() const;

  // The display-order list: the display names of slots 0..25.
  void fill_display_order();
  // Rows by name, case-insensitively, each keeping its tick.
  void sort_display_order();
  // Exchanges the selected row with its neighbour (step -1 up, +1 down) and follows it.
  void move_selected_row(int step);
  DisplayList display_list() const;
  // A test whose row is ticked, or whose name is not in the list, is hidden.
  bool is_test_hidden(int slot) const;
  // The registry slot a row names (exact match); -1 when none.
  int slot_of_row(int row) const;

 private:
  wxWindow* build_run_settings();
  wxWindow* build_sorting();
  wxWindow* build_display_order();
  void exchange_rows(int a, int b);
};

}  // namespace zorvalin::gui
