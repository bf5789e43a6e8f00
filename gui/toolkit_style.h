// Adjustments of the toolkit's look that the window's layout needs.
#pragma once

class wxWindow;

namespace zorvalin::gui {

// Makes GTK's spin buttons compact (narrow "-"/"+" buttons, a tight entry), and entries and
// buttons no taller than their text needs, for the whole program, so that the test rows fit
// the window's designed width and the parameter page about one screen. Applied once; does nothing
// where the toolkit is not GTK 3.
void use_compact_spin_buttons();

// Sets how many characters wide a GTK entry (or spin button) asks to be; nothing elsewhere.
void set_entry_width_chars(wxWindow* entry, int chars);

}  // namespace zorvalin::gui
