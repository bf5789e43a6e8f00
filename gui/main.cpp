// zorvalin: the window.
#include <wx/app.h>

#include "gui/app.h"

wxIMPLEMENT_APP(zorvalin::gui::App);
