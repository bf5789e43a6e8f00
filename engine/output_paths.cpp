#include "engine/output_paths.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "engine/format.h"
#include "platform/file_search.h"
#include "platform/whole_file.h"
#include "sources/bit_file_reader.h"
#include "sources/generator_library.h"

namespace zorvalin {
namespace {

std::optional<struct stat> status_of(const std::filesystem::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  return info;
}

bool same_file(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace

std::optional<std::filesystem::path> source_file_at(const std::filesystem::path& output,
                                                    const std::string& source) {
  const std::optional<struct stat> target = status_of(output);
  if (!target) return std::nullopt;
  if (source == kStandardInputPath) {
    // Standard input redirected from a file: that file is the input.
    struct stat input {};
    if (::fstat(STDIN_FILENO, &input) == 0 && S_ISREG(input.st_mode) && same_file(input, *target))
      return std::filesystem::path(kStandardInputName);
    return std::nullopt;
  }
  if (is_generator_path(source)) {
    const std::optional<struct stat> library = status_of(source);
    if (library && same_file(*library, *target)) return std::filesystem::path(source);
    return std::nullopt;
  }
  const std::optional<InputFileList> files = list_input_files(source);
  if (!files) return std::nullopt;
  for (const std::string& name : files->names) {
    const std::filesystem::path input = files->directory + name;
    const std::optional<struct stat> info = status_of(input);
    if (info && same_file(*info, *target)) return input;
  }
  return std::nullopt;
}

bool joins_source_series(const std::filesystem::path& output, const std::string& source) {
  if (is_generator_path(source) || source.find_first_of("*?") == std::string::npos) return false;
  return !status_of(output) && platform::would_match(source, output.string());
}

std::optional<std::string> output_source_conflict(const std::filesystem::path& output,
                                                  const std::string& source, const std::string& what) {
  if (const auto input = source_file_at(output, source))
    return strprintf("%s \"%s\" is the input file \"%s\": writing it would destroy the data under test",
                     what.c_str(), output.c_str(), input->c_str());
  if (joins_source_series(output, source))
    return strprintf("%s \"%s\" would be created among the input files \"%s\" and read as data by "
                     "the next run of the same series",
                     what.c_str(), output.c_str(), source.c_str());
  return std::nullopt;
}

bool same_output_file(const std::filesystem::path& a, const std::filesystem::path& b) {
  const std::optional<struct stat> first = status_of(a), second = status_of(b);
  if (first && second) return same_file(*first, *second);
  // New files: compare the absolute, normal forms, so that "r.txt" and "$PWD/r.txt" are one.
  auto normal = [](const std::filesystem::path& path) {
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(path, error);
    const std::filesystem::path canonical = std::filesystem::weakly_canonical(absolute, error);
    return error ? absolute.lexically_normal() : canonical;
  };
  return normal(a) == normal(b);
}

std::optional<std::string> foreign_link_problem(const std::filesystem::path& path) {
  struct stat link {};
  if (::lstat(path.c_str(), &link) != 0 || !S_ISLNK(link.st_mode) || link.st_uid == ::geteuid())
    return std::nullopt;
  return strprintf("it is a symbolic link of another user's (uid %u), which a run does not write "
                   "through", static_cast<unsigned>(link.st_uid));
}

std::optional<std::string> replaced_output_problem(const std::filesystem::path& path) {
  if (path.empty() || !path.has_filename()) return "it names no file";
  if (auto problem = foreign_link_problem(path)) return problem;
  if (const std::optional<struct stat> target = status_of(path)) {
    if (S_ISDIR(target->st_mode)) return "it is a directory";
    if (!S_ISREG(target->st_mode)) return "it is not a regular file";
    if (::access(path.c_str(), W_OK) != 0) return "it is not writable";
  }
  const std::filesystem::path directory = path.has_parent_path() ? path.parent_path() : ".";
  const std::optional<struct stat> parent = status_of(directory);
  if (!parent) return strprintf("the directory \"%s\" does not exist", directory.c_str());
  if (!S_ISDIR(parent->st_mode)) return strprintf("\"%s\" is not a directory", directory.c_str());
  // The report is written through a temporary file beside it: try to create one.
  AtomicFile probe(path);
  if (!probe.open()) return probe.error();
  probe.discard();
  return std::nullopt;
}

std::optional<std::string> outputs_usage_problem(std::span<const OutputFile> outputs) {
  for (const OutputFile& output : outputs)
    if (output.path.empty()) return output.what + " is an empty path";
  for (std::size_t i = 0; i < outputs.size(); ++i)
    for (std::size_t j = i + 1; j < outputs.size(); ++j)
      if (same_output_file(outputs[i].path, outputs[j].path))
        return strprintf("%s and %s are the same file \"%s\"", outputs[i].what.c_str(),
                         outputs[j].what.c_str(), outputs[j].path.c_str());
  return std::nullopt;
}

namespace {

// The names of the program's files in its directories; the bundled generator libraries are
// lib*.so.
constexpr const char* kProgramFileNames[] = {
    "critical_values.bin", "DAT_coupon.bin", "DAT_partition.bin", "DAT_RndWlk.bin",
    "DAT_collision_limits.txt", "default_source.bin", "presets.ini", "prefs.bin", "FFTWwisdom_f",
    "zorvalin", "zorvalin-cli",
};

bool is_program_file_name(const std::string& name) {
  for (const char* program_file : kProgramFileNames)
    if (name == program_file) return true;
  return name.starts_with("lib") && name.ends_with(".so");
}

}  // namespace

std::optional<std::string> ProgramFiles::problem(const std::filesystem::path& path) const {
  const std::string name = path.filename().string();
  const std::filesystem::path directory = path.has_parent_path() ? path.parent_path() : ".";
  if (is_program_file_name(name))
    for (const std::filesystem::path& program_directory : directories)
      if (!program_directory.empty() && same_output_file(directory, program_directory))
        return "it is the program's own file \"" + name + "\"";
  std::vector<std::filesystem::path> named = files;
  named.emplace_back("/proc/self/exe");
  for (const std::filesystem::path& file : named)
    if (!file.empty() && same_output_file(file, path)) return "it is the program's own file \"" + file.string() + "\"";
  return std::nullopt;
}

std::optional<std::string> OutputClaims::claim(const OutputFile& output) {
  if (holds(output.path)) return std::nullopt;
  if (const auto problem = program_files_.problem(output.path))
    return strprintf("%s cannot be written to \"%s\": %s", output.what.c_str(), output.path.c_str(),
                     problem->c_str());
  if (const auto problem = replaced_output_problem(output.path))
    return strprintf("%s cannot be written to \"%s\": %s", output.what.c_str(),
                     output.path.c_str(), problem->c_str());
  platform::PathLock lock;
  switch (lock.acquire(output.path)) {
    case platform::PathLock::Result::locked:
      break;
    case platform::PathLock::Result::held_elsewhere:
      return strprintf("\"%s\" is being written by another run (it is locked)", output.path.c_str());
    case platform::PathLock::Result::failed:
      return strprintf("%s \"%s\" cannot be locked: %s", output.what.c_str(), output.path.c_str(),
                       lock.error().c_str());
  }
  if (const std::optional<struct stat> existing = status_of(output.path))
    if (auto problem = claim_file(existing->st_dev, existing->st_ino, output, false)) return problem;
  held_.push_back({output.path, std::move(lock)});
  return std::nullopt;
}

std::optional<std::string> OutputClaims::claim_file(dev_t device, ino_t inode, const OutputFile& output,
                                                    bool hold) {
  for (const HeldFile& held : held_files_)
    if (held.device == device && held.inode == inode) return std::nullopt;
  platform::PathLock lock;
  switch (lock.acquire_file(device, inode)) {
    case platform::PathLock::Result::locked:
      if (hold) held_files_.push_back({device, inode, std::move(lock)});
      return std::nullopt;
    case platform::PathLock::Result::held_elsewhere:
      return strprintf("\"%s\" is being written by another run under another name (a hard link "
                       "of the same file)", output.path.c_str());
    case platform::PathLock::Result::failed:
      break;
  }
  return strprintf("%s \"%s\" cannot be locked: %s", output.what.c_str(), output.path.c_str(),
                   lock.error().c_str());
}

bool OutputClaims::holds(const std::filesystem::path& path) const {
  for (const Held& held : held_)
    if (same_output_file(held.path, path)) return true;
  return false;
}

}  // namespace zorvalin
