// The p-value file, written as the run goes. Nothing touches the file until the first piece is
// appended (a run that tests nothing leaves an earlier file as it was); the first append
// creates or empties it. Each piece (a sequence's rows, the end line) goes in whole: a write
// that fails part-way (a full disk) is cut back to the end of the last whole piece, so the file
// never ends in a partial row that a reader would take for a p-value. Locking the path against
// other runs is the caller's (OutputClaims); the file itself, once open, is claimed by its
// identity through the same claims, so that a hard link of it written by another run is
// refused before anything is emptied. A symbolic link at the path is followed only when it is
// the user's own.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

#include "engine/output_paths.h"

namespace zorvalin::cli {

class AppendedOutputFile {
 public:
  AppendedOutputFile() = default;
  ~AppendedOutputFile();
  AppendedOutputFile(const AppendedOutputFile&) = delete;
  AppendedOutputFile& operator=(const AppendedOutputFile&) = delete;

  // The file to write, and the claims that hold the run's outputs; nothing is opened yet.
  void set_path(std::string path, OutputClaims* claims = nullptr) {
    path_ = std::move(path);
    claims_ = claims;
  }
  bool has_path() const { return !path_.empty(); }
  // Whether anything has been written into the file.
  bool started() const { return fd_ >= 0; }
  // --resume: the file keeps its first `offset` bytes (its head and whole sequences), the
  // pieces go after them.
  void continue_at(off_t offset) { kept_ = offset; }
  // Every later append fails with `reason`: the file stays as it is.
  void refuse(std::string reason) { refused_ = std::move(reason); }

  // Appends `piece` whole, opening the file on the first call. False with error() when it could
  // not be stored; the file then ends with the previous piece.
  bool append(std::string_view piece);

  const std::string& error() const { return error_; }

 private:
  bool open();
  bool fail(const std::string& what, int error_number);

  std::string path_;
  OutputClaims* claims_ = nullptr;
  off_t kept_ = 0;
  std::string refused_;
  int fd_ = -1;
  off_t whole_size_ = 0;   // the file's size after the last whole piece
  std::string error_;
};

}  // namespace zorvalin::cli
