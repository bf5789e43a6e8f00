// zorvalin: the window. --version, --help and a usage error are answered before the toolkit
// starts, so that they work without a display.
#include <wx/app.h>

#include <cstdio>
#include <string>
#include <vector>

#include "gui/app.h"
#include "gui/command_line.h"

wxIMPLEMENT_APP_NO_MAIN(zorvalin::gui::App);

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  const zorvalin::gui::WindowOptionsResult parsed = zorvalin::gui::parse_window_options(args);
  if (!parsed.error.empty()) {
    std::fprintf(stderr, "zorvalin: %s (see zorvalin --help)\n", parsed.error.c_str());
    return 2;
  }
  if (parsed.options.version) {
    std::fputs(zorvalin::gui::window_version().c_str(), stdout);
    return 0;
  }
  if (parsed.options.help) {
    std::fputs(zorvalin::gui::window_usage().c_str(), stdout);
    return 0;
  }
  return wxEntry(argc, argv);
}
