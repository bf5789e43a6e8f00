/*
 * Builds the page as three stacked sections and turns the state of their controls into run
 * settings, sort choices and a list of tests. The controls themselves hold the state: there is no
 * copy to keep in step, and each read gives what is on screen at that moment. Rows of the
 * display-order list carry only a name and a tick, so a row is matched to its test by comparing
 * names with battery_table(). The list starts empty and has to be filled by fill_display_order()
 * before display_list() or is_test_hidden() gives a useful answer.
 */
#include "gui/prefs_page.h"

#include <wx/sizer.h>
#include <wx/stattext.h>

#include "battery/battery_table.h"
#include "gui/spin_ctrl.h"

namespace zorvalin::gui {
namespace {

// The radio buttons' labels and the results columns they sort by, in group order.
constexpr const char* kSortLabels[5] = {"KS", "pv min", "AD", "pv max", "Binomial"};
// Index i stands for the same choice here, in kSortLabels and in sort_by, so the three must change
// together. For example, button 1, "pv min", sorts by column 5.
constexpr int kSortColumns[5] = {2, 5, 3, 6, 4};

void add_labelled(wxWindow* parent, wxSizer& sizer, const char* text, wxWindow* control) {
  sizer.Add(new wxStaticText(parent, wxID_ANY, text), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 4);
  sizer.Add(control, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 16);
}

}  // namespace

PrefsPage::PrefsPage(wxWindow* parent) : wxPanel(parent, wxID_ANY) {
  auto* page = new wxBoxSizer(wxVERTICAL);
  page->Add(build_run_settings(), 0, wxEXPAND | wxALL, 6);
  page->Add(build_sorting(), 0, wxEXPAND | wxALL, 6);
  // Only this section has a proportion of 1, so it takes all the spare height and the list grows
  // with the window.
  page->Add(build_display_order(), 1, wxEXPAND | wxALL, 6);
  SetSizer(page);
}

wxWindow* PrefsPage::build_run_settings() {
  auto* panel = new wxPanel(this);
  auto* row = new wxBoxSizer(wxHORIZONTAL);
  const wxString priorities[] = {"Normal", "Idle"};
  priority = new wxRadioBox(panel, wxID_ANY, "Running priority", wxDefaultPosition, wxDefaultSize,
                            2, priorities, 1, wxRA_SPECIFY_ROWS);
  priority->SetSelection(0);
  row->Add(priority, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 16);
  threads = new_spin_ctrl(panel, 50, 1, 99, 1);
  add_labelled(panel, *row, "Concurrent threads", threads);
  pvalue_digits = new_spin_ctrl(panel, 50, 3, 7, 4);
  add_labelled(panel, *row, "P-value digits", pvalue_digits);
  row_height = new_spin_ctrl(panel, 55, 2, 99, 2);
  add_labelled(panel, *row, "Tables row height", row_height);
  panel->SetSizer(row);
  return panel;
}

wxWindow* PrefsPage::build_sorting() {
  auto* panel = new wxPanel(this);
  auto* row = new wxBoxSizer(wxHORIZONTAL);
  auto* title = new wxStaticText(panel, wxID_ANY, "Auto sort p-values");
  title->SetToolTip(
      "Automatically sort the p-values in the tables as soon as the testing phase ends.");
  row->Add(title, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 10);
  sort_table = new wxCheckBox(panel, wxID_ANY, "Table");
  row->Add(sort_table, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 10);
  auto* buttons = new wxGridSizer(2, 4, 16);
  for (int i = 0; i < 5; ++i) {
    // wxRB_GROUP on the first button starts a group that the other four join, so selecting one
    // clears the rest.
    sort_by[i] = new wxRadioButton(panel, wxID_ANY, kSortLabels[i], wxDefaultPosition,
                                   wxDefaultSize, i == 0 ? wxRB_GROUP : 0);
    buttons->Add(sort_by[i]);
  }
  // Button 0 maps to column 2, the same column AutoSort starts with.
  sort_by[0]->SetValue(true);
  row->Add(buttons, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 16);
  sort_pearson = new wxCheckBox(panel, wxID_ANY, "Pearson");
  sort_pearson->SetToolTip("Sort the p-values in the Pearson's table.");
  row->Add(sort_pearson, 0, wxALIGN_CENTER_VERTICAL);
  panel->SetSizer(row);
  return panel;
}

wxWindow* PrefsPage::build_display_order() {
  auto* panel = new wxPanel(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxBORDER_STATIC);
  auto* column = new wxBoxSizer(wxVERTICAL);
  column->Add(new wxStaticText(panel, wxID_ANY, "Disable and hide / Display order"), 0, wxALL, 4);
  column->Add(new wxStaticText(panel, wxID_ANY,
                               "A ticked test is taken out of use: it cannot be enabled and its "
                               "row on the Parameters page is hidden. Untick it to bring it back."),
              0, wxLEFT | wxRIGHT | wxBOTTOM, 4);
  auto* row = new wxBoxSizer(wxHORIZONTAL);
  // Until names are appended, is_test_hidden() finds no row and reports each slot as hidden.
  display_order = new wxCheckListBox(panel, wxID_ANY, wxDefaultPosition, wxSize(280, -1),
                                     wxArrayString(), wxLB_SINGLE);
  display_order->SetToolTip("Ticked: taken out of use and hidden. The order: the tables' order.");
  row->Add(display_order, 0, wxEXPAND | wxALL, 4);
  auto* side = new wxBoxSizer(wxVERTICAL);
  side->Add(new wxStaticText(panel, wxID_ANY,
                             "Select a row and use the three buttons to change the display "
                             "order of the tests in the tables."),
            0, wxBOTTOM, 8);
  move_up = new wxButton(panel, wxID_ANY, "Up");
  move_down = new wxButton(panel, wxID_ANY, "Down");
  sort_list = new wxButton(panel, wxID_ANY, "Sort");
  for (wxButton* button : {move_up, move_down, sort_list}) side->Add(button, 0, wxBOTTOM, 4);
  row->Add(side, 0, wxALL, 4);
  column->Add(row, 1, wxEXPAND);
  panel->SetSizer(column);
  return panel;
}

void PrefsPage::read_run_settings(RunSettings& run) const {
  // The selection index is stored as it is: 0 for "Normal", 1 for "Idle". The order of the labels
  // therefore decides what a run gets.
  run.low_priority = priority->GetSelection();
  run.max_concurrent = threads->GetValue();
  run.pvalue_digits = pvalue_digits->GetValue();
}

AutoSort PrefsPage::auto_sort() const {
  AutoSort sort;
  sort.table = sort_table->GetValue();
  for (int i = 0; i < 5; ++i)
    if (sort_by[i]->GetValue()) sort.table_column = kSortColumns[i];
  sort.pearson = sort_pearson->GetValue();
  return sort;
}

// Starts over in slot order with no row ticked, so the user's order and ticks are lost unless the
// caller puts them back afterwards.
void PrefsPage::fill_display_order() {
  display_order->Clear();
  for (int slot = 0; slot < kListedSlotCount; ++slot)
    display_order->Append(wxString::FromUTF8(battery_table()[slot].name));
}

// A row's text and tick are set separately, so both have to be carried over or a tick would end up
// on another test. Row a is saved first because it is overwritten before row b is written.
void PrefsPage::exchange_rows(int a, int b) {
  const wxString text = display_order->GetString(a);
  const bool ticked = display_order->IsChecked(a);
  display_order->SetString(a, display_order->GetString(b));
  display_order->Check(a, display_order->IsChecked(b));
  display_order->SetString(b, text);
  display_order->Check(b, ticked);
}

// A Shell sort: the gap starts at the row count and is halved; for each gap, passes until
// none exchanges anything.
void PrefsPage::sort_display_order() {
  const int count = static_cast<int>(display_order->GetCount());
  // With 26 rows the gaps are 13, 6, 3 and 1. The passes with gap 1 compare neighbours and so
  // complete the order; with fewer than two rows the loop does not run.
  for (int gap = count; gap > 1;) {
    gap /= 2;
    for (bool exchanged = true; exchanged;) {
      exchanged = false;
      for (int i = 0; i + gap < count; ++i) {
        // The comparison must stay strict: exchanging names that compare equal would set the flag
        // on each pass, and the passes would never end.
        if (display_order->GetString(i).CmpNoCase(display_order->GetString(i + gap)) > 0) {
          exchange_rows(i, i + gap);
          exchanged = true;
        }
      }
    }
  }
}

void PrefsPage::move_selected_row(int step) {
  const int a = display_order->GetSelection();
  if (a == wxNOT_FOUND) return;
  const int b = a + step;
  // Moving row 0 up gives -1 and moving the last row down gives the row count; both leave the list
  // as it is.
  if (b < 0 || b >= static_cast<int>(display_order->GetCount())) return;
  exchange_rows(a, b);
  // The selection moves with the test, so pressing the same button again carries that test
  // further.
  display_order->SetSelection(b);
}

// Searches all kSlotCount slots, not just the listed ones; if two slots shared a name, the lower
// one would be returned.
int PrefsPage::slot_of_row(int row) const {
  const std::string name(display_order->GetString(row).utf8_str());
  for (int slot = 0; slot < kSlotCount; ++slot)
    if (name == battery_table()[slot].name) return slot;
  return -1;
}

DisplayList PrefsPage::display_list() const {
  DisplayList list;
  // Keeps the rows' order and passes over a row whose name matches no slot, so the result can be
  // shorter than the list.
  for (int row = 0; row < static_cast<int>(display_order->GetCount()); ++row)
    if (const int slot = slot_of_row(row); slot >= 0)
      list.push_back({slot, display_order->IsChecked(row)});
  return list;
}

bool PrefsPage::is_test_hidden(int slot) const {
  const wxString name = wxString::FromUTF8(battery_table()[slot].name);
  // The second argument makes the search case-sensitive, in line with the exact comparison in
  // slot_of_row(). The slot is used as a table index unchecked, so it must be a valid one.
  const int row = display_order->FindString(name, true);
  return row == wxNOT_FOUND || display_order->IsChecked(row);
}

}  // namespace zorvalin::gui
