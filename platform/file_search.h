// Wildcard file search: a path whose last component may hold "*" and "?" (glob semantics).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zorvalin::platform {

struct FoundFile {
  std::string name;     // last path component only
  uint64_t size = 0;
};

// Regular files (and links to them) in the pattern's directory whose names match its last
// component, sorted with compare_names_nocase. Directories are never returned.
std::vector<FoundFile> find_files(const std::string& pattern);

// Whether a file at `path` would be part of the series `pattern` names: it lies in the pattern's
// directory (the same directory, however spelt) and its name matches the last component. The
// file itself need not exist.
bool would_match(const std::string& pattern, const std::string& path);

// The pattern up to and including its last "/"; empty when it has none.
std::string pattern_directory(const std::string& pattern);

// Case-insensitive name order: letters compared as lower case, every other character by its
// code (unsigned). Negative, zero or positive like strcmp.
int compare_names_nocase(const std::string& a, const std::string& b);

}  // namespace zorvalin::platform
