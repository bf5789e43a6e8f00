// An exclusive claim on a file path between processes, so that two runs never write the same
// output. The lock is an flock on a file of a private lock directory named after the path made
// absolute and canonical (so a relative and an absolute spelling, or a path through a symbolic
// link, claim the same output). Nothing is created beside the output itself: a run killed while
// it holds the claim leaves no placeholder there, and the kernel releases the lock with the
// process.
#pragma once

#include <filesystem>
#include <string>

namespace zorvalin::platform {

class PathLock {
 public:
  PathLock() = default;
  ~PathLock() { release(); }
  PathLock(PathLock&& other) noexcept;
  PathLock& operator=(PathLock&& other) noexcept;
  PathLock(const PathLock&) = delete;
  PathLock& operator=(const PathLock&) = delete;

  enum class Result { locked, held_elsewhere, failed };
  // Claims `path` without waiting. held_elsewhere: another process (or another PathLock of this
  // one) holds it; failed: the lock directory could not be used (error()).
  Result acquire(const std::filesystem::path& path);
  void release();

  bool held() const { return fd_ >= 0; }
  const std::string& error() const { return error_; }

  // The lock directory: $XDG_RUNTIME_DIR/zorvalin-locks when that can be used, else
  // /tmp/zorvalin-locks-UID; created with mode 0700 and used only when it is a directory of
  // ours that no one else may write. Empty, with `error` set, when neither can be had.
  static std::filesystem::path lock_directory(std::string& error);

 private:
  int fd_ = -1;
  std::string error_;
};

}  // namespace zorvalin::platform
