/*
 * Finds files by splitting a pattern after its last "/" and matching only the last part with
 * fnmatch(). find_files() lists the directory, while would_match() applies the same name rule to a
 * single path. Both pass the name pattern through glob_of(), so they agree on what a wildcard is.
 */
#include "platform/file_search.h"

#include <dirent.h>
#include <fnmatch.h>
#include <sys/stat.h>

#include <algorithm>

namespace zorvalin::platform {

namespace {

// ASCII lower case, independent of the locale a GUI toolkit may have set.
int lower_ascii(unsigned char c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; }

// Only "*" and "?" are wildcards: "[", "]" and "\\" stand for themselves, so a name such as
// "run[1].bin" typed in full is found. Escapes them for fnmatch.
std::string glob_of(const std::string& name_pattern) {
  std::string glob;
  glob.reserve(name_pattern.size());
  for (const char c : name_pattern) {
    // "run[1].bin" becomes "run\[1\].bin"; the "*" and "?" pass through unchanged.
    if (c == '[' || c == ']' || c == '\\') glob += '\\';
    glob += c;
  }
  return glob;
}

}  // namespace

std::string pattern_directory(const std::string& pattern) {
  const auto slash = pattern.rfind('/');
  return slash == std::string::npos ? std::string() : pattern.substr(0, slash + 1);
}

// Digits compare one by one, so "run10" comes before "run2". When one name is the start of the
// other, the shorter comes first.
int compare_names_nocase(const std::string& a, const std::string& b) {
  const std::size_t common = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < common; ++i) {
    const int ca = lower_ascii(static_cast<unsigned char>(a[i]));
    const int cb = lower_ascii(static_cast<unsigned char>(b[i]));
    if (ca != cb) return ca - cb;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

std::vector<FoundFile> find_files(const std::string& pattern) {
  std::vector<FoundFile> found;
  const std::string directory = pattern_directory(pattern);
  const std::string name_pattern = pattern.substr(directory.size());
  // A pattern such as "data/" names no file.
  if (name_pattern.empty()) return found;
  const std::string glob = glob_of(name_pattern);

  DIR* dir = opendir(directory.empty() ? "." : directory.c_str());
  if (!dir) return found;
  while (const dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (fnmatch(glob.c_str(), name.c_str(), 0) != 0) continue;
    struct stat info {};
    // stat() follows links, so a link counts as its target, and one without a target is skipped.
    // This also drops "." and "..", which "*" matches.
    if (stat((directory + name).c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
    found.push_back({name, static_cast<uint64_t>(info.st_size)});
  }
  closedir(dir);
  std::sort(found.begin(), found.end(), [](const FoundFile& a, const FoundFile& b) {
    return compare_names_nocase(a.name, b.name) < 0;
  });
  return found;
}

bool would_match(const std::string& pattern, const std::string& path) {
  const std::string pattern_dir = pattern_directory(pattern);
  const std::string path_dir = pattern_directory(path);
  const std::string name = path.substr(path_dir.size());
  if (name.empty() || fnmatch(glob_of(pattern.substr(pattern_dir.size())).c_str(), name.c_str(), 0) != 0)
    return false;
  struct stat a {}, b {};
  // Comparing device and inode makes "out/" and "./out/" the same directory. Both directories must
  // exist, otherwise the answer is false.
  return stat(pattern_dir.empty() ? "." : pattern_dir.c_str(), &a) == 0 &&
         stat(path_dir.empty() ? "." : path_dir.c_str(), &b) == 0 && a.st_dev == b.st_dev &&
         a.st_ino == b.st_ino;
}

}  // namespace zorvalin::platform
