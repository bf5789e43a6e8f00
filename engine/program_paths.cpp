#include "engine/program_paths.h"

#include <cstdlib>

namespace zorvalin {
namespace fs = std::filesystem;
namespace {

bool holds_tables(const fs::path& dir) {
  std::error_code error;
  return fs::is_regular_file(dir / kDataMarker, error);
}

// $VARIABLE/zorvalin, else $HOME/FALLBACK/zorvalin, else a directory under /tmp; created.
fs::path user_directory(const char* variable, const char* fallback) {
  fs::path base;
  if (const char* value = std::getenv(variable); value && *value == '/')
    base = value;
  else if (const char* home = std::getenv("HOME"); home && *home)
    base = fs::path(home) / fallback;
  else
    base = fs::temp_directory_path();
  const fs::path dir = base / "zorvalin";
  std::error_code error;
  fs::create_directories(dir, error);
  return dir;
}

}  // namespace

ProgramPaths program_paths(const std::optional<fs::path>& chosen, const fs::path& executable_dir) {
  ProgramPaths paths;
  if (chosen) {
    paths.program_dir = *chosen;
  } else if (const char* dir = std::getenv("ZORVALIN_PROGRAM_DIR"); dir && *dir) {
    paths.program_dir = dir;
  } else if (holds_tables(executable_dir)) {
    paths.program_dir = executable_dir;
  } else if (const fs::path shared = executable_dir.parent_path() / "share" / "zorvalin"; holds_tables(shared)) {
    paths.program_dir = shared;
    paths.installed = true;
  } else {
    paths.program_dir = executable_dir;
  }
  if (!paths.installed) {
    paths.report_dir = paths.wisdom_dir = paths.settings_dir = paths.program_dir;
    return paths;
  }
  std::error_code error;
  paths.report_dir = fs::current_path(error);
  if (error) paths.report_dir = ".";
  paths.wisdom_dir = user_directory("XDG_CACHE_HOME", ".cache");
  paths.settings_dir = user_directory("XDG_CONFIG_HOME", ".config");
  return paths;
}

fs::path executable_directory() {
  std::error_code error;
  const fs::path exe = fs::read_symlink("/proc/self/exe", error);
  return error ? fs::current_path() : exe.parent_path();
}

}  // namespace zorvalin
