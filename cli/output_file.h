// An output file of the runner held under an exclusive lock (flock) for the whole run, so that a
// second runner naming the same report or p-value file is refused instead of interleaving its
// output with ours. The file is opened without truncation; only the lock holder empties it.
#pragma once

#include <string>
#include <string_view>

namespace zorvalin::cli {

class LockedOutputFile {
 public:
  LockedOutputFile() = default;
  ~LockedOutputFile();
  LockedOutputFile(const LockedOutputFile&) = delete;
  LockedOutputFile& operator=(const LockedOutputFile&) = delete;

  enum class Contents { keep, empty };
  // Opens (creating it when missing) and locks `path`; with Contents::empty also truncates it.
  // False with error() when it cannot be opened or another process holds the lock.
  bool open(const std::string& path, Contents contents);

  // Writes every byte of `text` in as few system calls as the system allows. False with error().
  bool write(std::string_view text);

  // Removes the file when this object created it and nothing has been written into it since
  // (a refused run leaves no empty file behind), then releases the lock.
  void close_removing_if_unused();
  void close();

  bool is_open() const { return fd_ >= 0; }
  const std::string& error() const { return error_; }

 private:
  std::string path_;
  int fd_ = -1;
  bool created_ = false;
  std::string error_;
};

}  // namespace zorvalin::cli
