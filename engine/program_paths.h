// Where a program of this project reads and writes its files.
//
// In a build tree the data tables lie beside the executables, and that directory (the program
// directory) holds everything: tables, presets.ini, prefs.bin, FFTWwisdom_f and the default
// report. An installed program finds its tables under PREFIX/share/zorvalin, which it must not
// write into: the default report goes to the current directory, the FFT wisdom to the user's
// cache directory ($XDG_CACHE_HOME/zorvalin, else ~/.cache/zorvalin) and the window's presets and
// preferences to the user's configuration directory ($XDG_CONFIG_HOME/zorvalin, else
// ~/.config/zorvalin). --program-dir DIR or ZORVALIN_PROGRAM_DIR=DIR name a program directory that
// holds everything, as a build tree's does.
#pragma once

#include <filesystem>
#include <optional>

namespace zorvalin {

struct ProgramPaths {
  std::filesystem::path program_dir;    // the data tables (and presets.ini for the runner)
  std::filesystem::path report_dir;     // the default report
  std::filesystem::path wisdom_dir;     // FFTWwisdom_f
  std::filesystem::path settings_dir;   // the window's presets.ini and prefs.bin
  bool installed = false;               // the tables came from PREFIX/share/zorvalin
};

// The table every data directory holds; its presence tells a data directory.
inline constexpr const char* kDataMarker = "critical_values.bin";

// `chosen`: --program-dir when given. Otherwise ZORVALIN_PROGRAM_DIR when set and not empty;
// otherwise the executable's directory when it holds the tables; otherwise
// EXECUTABLE_DIR/../share/zorvalin when that holds them; otherwise the executable's directory.
// The user's directories are created when the installed layout needs them.
ProgramPaths program_paths(const std::optional<std::filesystem::path>& chosen,
                           const std::filesystem::path& executable_dir);

// The directory of the running executable (from /proc/self/exe), or the current directory when
// it cannot be read.
std::filesystem::path executable_directory();

}  // namespace zorvalin
