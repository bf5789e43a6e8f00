// An exclusive claim on an output between processes, so that two runs never write the same
// file. A claim is an flock on a file of a private lock directory, named after what it claims:
// a path, made absolute and canonical (so a relative and an absolute spelling, or a path through
// a symbolic link, are one claim), or a file's identity, its device and inode (so two names of
// one file, hard links, are one claim). Nothing is created beside the output itself: a run
// killed while it holds a claim leaves no placeholder there, and the kernel releases the lock
// with the process. A lock file is removed when its claim ends.
#pragma once

#include <sys/types.h>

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
  // one) holds it; failed: no lock directory could be used (error()).
  Result acquire(const std::filesystem::path& path);
  // Claims the file with this device and inode, however it is named.
  Result acquire_file(dev_t device, ino_t inode);
  void release();

  bool held() const { return fd_ >= 0; }
  const std::string& error() const { return error_; }

  // The lock directory: the first of $XDG_RUNTIME_DIR/zorvalin-locks, $TMPDIR (or /tmp)
  // /zorvalin-locks-UID and $XDG_CACHE_HOME/zorvalin/locks (~/.cache/zorvalin/locks) that is, or
  // can be made, a
  // directory of ours that no one else may write (someone else may have taken a name in /tmp
  // first; that only moves the locks on). Empty, with `error` set, when none can be had.
  static std::filesystem::path lock_directory(std::string& error);

 private:
  Result acquire_key(const std::string& key);

  int fd_ = -1;
  std::filesystem::path file_;   // the lock file held
  std::string error_;
};

}  // namespace zorvalin::platform
