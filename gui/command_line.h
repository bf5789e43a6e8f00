// The window's command line: where the program directory is, and a run to set up (and start)
// as if typed into the control panel, so that scripts and benchmarks can drive the window.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace zorvalin::gui {

struct WindowOptions {
  std::optional<std::filesystem::path> program_dir;   // --program-dir DIR
  std::optional<std::string> source;                  // --source PATH: the source box
  std::optional<int> length;                          // --length LEN: "Seq. len." ...
  std::optional<int> length_unit;                     // ... and its unit (0 b, 1 k, 2 M)
  std::optional<int> count;                           // --count N: "Seq. to test"
  std::optional<std::vector<int>> only;               // --only KEYS: the slots left ticked
  bool start = false;                                 // --start: press Start once shown
  bool quit_when_done = false;                        // --quit-when-done: close after that run
  bool version = false;                               // --version: print it and end
  bool help = false;                                  // -h, --help: print the usage and end
};

struct WindowOptionsResult {
  WindowOptions options;
  std::string error;   // empty when the command line was understood
};

// Reads the arguments after the program name. Unknown options are refused, so that a typing
// error does not start a different run.
WindowOptionsResult parse_window_options(const std::vector<std::string>& args);

// The options' summary for a usage error and --help.
std::string window_usage();
// "zorvalin (Zorvalin_MT) 2.0.0" and a line feed, for --version.
std::string window_version();

}  // namespace zorvalin::gui
