// Checks made on the run's output files before the first sequence, so that a run never destroys
// its own input and never learns only after hours of testing that its report cannot be written.
#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <sys/types.h>

#include "platform/path_lock.h"

namespace zorvalin {

// The file of the source that `output` is, compared by device and inode (so another spelling,
// a hard link or a symbolic link of the same file is found): the source's file, one file of its
// wildcard series, or its generator library. Nothing when `output` does not exist or is none
// of them.
std::optional<std::filesystem::path> source_file_at(const std::filesystem::path& output,
                                                    const std::string& source);

// Whether `output`, not yet existing, would be created inside the wildcard series `source`
// names, so that the next run of the same series would read it as data.
bool joins_source_series(const std::filesystem::path& output, const std::string& source);

// Why `output` must not be written, given the run's source: it is one of the source's files, or
// it would join its series. Nothing when it may be written. `what` names the output in the text
// ("the report").
std::optional<std::string> output_source_conflict(const std::filesystem::path& output,
                                                  const std::string& source, const std::string& what);

// Whether two paths name the same file: the same existing file (device and inode), or the same
// path once made absolute and normal, for files that do not exist yet.
bool same_output_file(const std::filesystem::path& a, const std::filesystem::path& b);

// Why `path` must not be written through: it is a symbolic link of another user's, which in a
// shared directory (such as /tmp) someone may have planted to make the run write where they
// choose. A link of the user's own is followed. Nothing when it is no link or one of ours.
std::optional<std::string> foreign_link_problem(const std::filesystem::path& path);

// Why an output replaced at the end of a run (the report, the summary) cannot be written to
// `path`, as a short text ("the directory ... does not
// exist", "it is a directory", a system error): its directory must exist and accept a new file,
// and an existing target must be a regular file, since the report replaces it through a
// temporary file and a rename. Nothing when the report can be written.
std::optional<std::string> replaced_output_problem(const std::filesystem::path& path);

// One output of a run or a merge, named for messages ("the report", "the p-value file").
struct OutputFile {
  std::filesystem::path path;
  std::string what;
};

// Why the outputs named together cannot be written, as a usage error: an empty path, or two of
// them that are the same file (compared as same_output_file does). Nothing when they are fine.
std::optional<std::string> outputs_usage_problem(std::span<const OutputFile> outputs);

// The program's own files, which no output may be, whoever chose the name (the user, a
// generator library): in the program's directories, the data tables, the sample source, the
// presets and preferences files, the FFT wisdom, the programs and the bundled generator
// libraries; anywhere, the running executable and the files named (the presets file read).
struct ProgramFiles {
  std::vector<std::filesystem::path> directories;
  std::vector<std::filesystem::path> files;

  // Why `path` must not be an output: which of the program's files it is; nothing otherwise.
  std::optional<std::string> problem(const std::filesystem::path& path) const;
};

// The outputs a run or a merge holds for its whole length. claim() checks that an output can be
// written (replaced_output_problem) and locks its path against every other run and merge, of
// this process or another; the claims end with this object.
class OutputClaims {
 public:
  // The program's files no output of these claims may be.
  void protect(ProgramFiles files) { program_files_ = std::move(files); }
  // Why `output` cannot be claimed; nothing once it is held (also when it already was). An
  // existing file that another run holds by its identity (under another name: a hard link) is
  // refused too; its identity is not held from here, because an output that is replaced by a
  // new file frees its inode for other files, which a held identity would then lock out.
  std::optional<std::string> claim(const OutputFile& output);
  // Claims the file with this device and inode (an output written in place, once it is open,
  // which keeps its inode its own); nothing when it is held, by this object already or now.
  // With `hold` false the claim is only tried: whether another run holds it.
  std::optional<std::string> claim_file(dev_t device, ino_t inode, const OutputFile& output, bool hold = true);
  // Whether `path` is already claimed here.
  bool holds(const std::filesystem::path& path) const;

 private:
  struct Held {
    std::filesystem::path path;
    platform::PathLock lock;
  };
  struct HeldFile {
    dev_t device;
    ino_t inode;
    platform::PathLock lock;
  };
  std::vector<Held> held_;
  std::vector<HeldFile> held_files_;
  ProgramFiles program_files_;
};

}  // namespace zorvalin
